// The stick figure: its poses as joint angles, the joints they give, and its drawing.
// Exposes one global object, Stickman, that motion.js uses.
(function () {
  "use strict";

  // Angles in radians from straight down; a figure of height 1 with its feet at (0, 0).
  var POSES = {
    stand: { armL: -0.22, foreL: -0.08, armR: 0.22, foreR: 0.08, legL: -0.16, shinL: 0.0, legR: 0.16, shinR: 0.0, lean: 0 },
    waveUp: { armL: -0.22, foreL: -0.08, armR: 2.2, foreR: 0.55, legL: -0.16, shinL: 0.0, legR: 0.16, shinR: 0.0, lean: -0.04 },
    waveOut: { armL: -0.22, foreL: -0.08, armR: 2.2, foreR: 1.25, legL: -0.16, shinL: 0.0, legR: 0.16, shinR: 0.0, lean: -0.04 },
    lookUp: { armL: -0.55, foreL: -0.35, armR: 0.55, foreR: 0.35, legL: -0.2, shinL: -0.04, legR: 0.2, shinR: 0.04, lean: 0.05 }
  };

  function mix(a, b, p) {
    var out = {};
    for (var k in a) out[k] = a[k] + (b[k] - a[k]) * p;
    return out;
  }

  function limb(from, angle, length) {
    return { x: from.x + Math.sin(angle) * length, y: from.y + Math.cos(angle) * length };
  }

  // Joint positions of a pose, figure height 1, feet on y = 0 and y growing downwards.
  function joints(pose) {
    var hip = { x: 0, y: -0.47 };
    var neck = limb(hip, Math.PI + pose.lean, 0.3);
    var head = limb(neck, Math.PI + pose.lean, 0.12);
    var shoulder = limb(hip, Math.PI + pose.lean, 0.27);
    var elbowL = limb(shoulder, pose.armL, 0.17);
    var elbowR = limb(shoulder, pose.armR, 0.17);
    var kneeL = limb(hip, pose.legL, 0.24);
    var kneeR = limb(hip, pose.legR, 0.24);
    return {
      hip: hip, neck: neck, head: head, shoulder: shoulder,
      elbowL: elbowL, handL: limb(elbowL, pose.armL + pose.foreL, 0.16),
      elbowR: elbowR, handR: limb(elbowR, pose.armR + pose.foreR, 0.16),
      kneeL: kneeL, footL: limb(kneeL, pose.legL + pose.shinL, 0.24),
      kneeR: kneeR, footR: limb(kneeR, pose.legR + pose.shinR, 0.24)
    };
  }

  // The pose at a time (seconds): a wave of the right arm, then a look up at the sky.
  function poseAt(t) {
    if (t < 0.1) return mix(POSES.stand, POSES.waveUp, t / 0.1);
    if (t < 0.6) {
      var w = 0.5 - 0.5 * Math.cos((t - 0.1) / 0.25 * Math.PI * 2);
      return mix(POSES.waveUp, POSES.waveOut, w);
    }
    if (t < 0.9) return mix(POSES.waveUp, POSES.lookUp, (t - 0.6) / 0.3);
    return POSES.lookUp;
  }

  // Draws the figure with its feet at (x, y) and the given height in pixels.
  function draw(ctx, pose, x, y, height, color) {
    var j = joints(pose);
    function p(pt) { return [x + pt.x * height, y + pt.y * height]; }
    ctx.save();
    ctx.strokeStyle = color;
    ctx.lineWidth = Math.max(1, height * 0.035);
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    [["hip", "neck"], ["shoulder", "elbowL", "handL"], ["shoulder", "elbowR", "handR"],
     ["hip", "kneeL", "footL"], ["hip", "kneeR", "footR"]].forEach(function (chain) {
      var a = p(j[chain[0]]);
      ctx.moveTo(a[0], a[1]);
      for (var i = 1; i < chain.length; i++) {
        var b = p(j[chain[i]]);
        ctx.lineTo(b[0], b[1]);
      }
    });
    ctx.stroke();
    var h = p(j.head);
    ctx.beginPath();
    ctx.arc(h[0], h[1] - height * 0.02, height * 0.075, 0, Math.PI * 2);
    ctx.fillStyle = color;
    ctx.fill();
    ctx.restore();
  }

  window.Stickman = { POSES: POSES, joints: joints, poseAt: poseAt, draw: draw };
})();

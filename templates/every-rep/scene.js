// The fitness field: the moving floor of light behind every scene of the ad, drawn on a canvas
// from the time alone. It breathes with the soundtrack's beat (120 BPM).
// Exposes one global object, FitnessScene, that motion.js uses (with the seeded generator both
// share).
(function () {
  "use strict";

  var BEAT = 0.5;

  function mulberry32(seed) {
    return function () {
      seed |= 0;
      seed = (seed + 0x6d2b79f5) | 0;
      var t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  var rand = mulberry32(900);
  var sparks = [];
  for (var i = 0; i < 90; i++) {
    sparks.push({ x: rand(), z: rand(), speed: 0.15 + rand() * 0.35, size: 1 + rand() * 2.5 });
  }

  // How hard the beat hits at time t: 1 on the beat, falling off quickly after it.
  function pulse(t) {
    var phase = (t % BEAT) / BEAT;
    return Math.exp(-phase * 6);
  }

  // Draws the field over the whole canvas. `accent` is the scene's colour, `energy` (0 to 1)
  // how lively the floor is.
  function draw(ctx, t, w, h, accent, energy) {
    var beat = pulse(t) * energy;
    var g = ctx.createLinearGradient(0, 0, 0, h);
    g.addColorStop(0, "#07080a");
    g.addColorStop(1, "#101317");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);

    // A glow on the horizon that swells on every beat.
    var horizon = h * 0.62;
    var glow = ctx.createRadialGradient(w / 2, horizon, 0, w / 2, horizon, w * (0.9 + 0.15 * beat));
    glow.addColorStop(0, withAlpha(accent, 0.16 + 0.16 * beat));
    glow.addColorStop(1, "rgba(0,0,0,0)");
    ctx.fillStyle = glow;
    ctx.fillRect(0, 0, w, h);

    // The floor: lines running to a vanishing point, and cross lines that travel towards the
    // viewer, as if the floor moved under a runner.
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, horizon, w, h - horizon);
    ctx.clip();
    ctx.strokeStyle = withAlpha(accent, 0.18 + 0.25 * beat);
    ctx.lineWidth = 2;
    for (var k = -12; k <= 12; k++) {
      ctx.beginPath();
      ctx.moveTo(w / 2 + k * 18, horizon);
      ctx.lineTo(w / 2 + k * 260, h);
      ctx.stroke();
    }
    var travel = (t * 0.9) % 1;
    for (var j = 0; j < 10; j++) {
      var z = (j + travel) / 10;
      var y = horizon + (h - horizon) * z * z;
      ctx.globalAlpha = z;
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(w, y);
      ctx.stroke();
    }
    ctx.restore();

    // Sparks drifting up from the floor.
    ctx.fillStyle = accent;
    sparks.forEach(function (s) {
      var life = (s.z + t * s.speed) % 1;
      var x = (s.x * 1.2 - 0.1) * w + Math.sin((life + s.x) * 6.28) * 30;
      var y = h - life * h * 0.9;
      ctx.globalAlpha = Math.sin(life * Math.PI) * (0.25 + 0.5 * energy);
      ctx.fillRect(x, y, s.size, s.size * 3);
    });
    ctx.globalAlpha = 1;
  }

  function withAlpha(hex, a) {
    var n = parseInt(hex.slice(1), 16);
    return "rgba(" + (n >> 16) + "," + ((n >> 8) & 255) + "," + (n & 255) + "," + a.toFixed(3) + ")";
  }

  window.FitnessScene = { BEAT: BEAT, pulse: pulse, draw: draw, withAlpha: withAlpha, mulberry32: mulberry32 };
})();

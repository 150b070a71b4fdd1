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

  // The floor's lines running to a vanishing point never move, only their strength does: they
  // are drawn once per colour (full strength, below the horizon: from row `top` down) and
  // stamped at the strength of the moment.
  var rays = {};
  function raysPicture(accent, w, h, horizon) {
    var pic = rays[accent];
    if (pic) return pic;
    var top = Math.floor(horizon);
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h - top;
    var g = c.getContext("2d", { willReadFrequently: true });
    g.translate(0, -top);
    g.beginPath();
    g.rect(0, horizon, w, h - horizon);
    g.clip();
    g.strokeStyle = accent;
    g.lineWidth = 2;
    for (var k = -12; k <= 12; k++) {
      g.beginPath();
      g.moveTo(w / 2 + k * 18, horizon);
      g.lineTo(w / 2 + k * 260, h);
      g.stroke();
    }
    return (rays[accent] = { canvas: c, top: top });
  }

  // How hard the beat hits at time t: 1 on the beat, falling off quickly after it.
  function pulse(t) {
    var phase = (t % BEAT) / BEAT;
    return Math.exp(-phase * 6);
  }

  // Draws the field over the whole frame (w by h). Its light is soft, so it goes on `light`, a
  // canvas `scale` times smaller than the frame that the page stretches under the frame's own
  // canvas `ctx`, which gets the floor's lines and the sparks. `accent` is the scene's colour,
  // `energy` (0 to 1) how lively the floor is.
  function draw(ctx, light, scale, t, w, h, accent, energy) {
    var beat = pulse(t) * energy;
    light.setTransform(1 / scale, 0, 0, 1 / scale, 0, 0);
    var g = light.createLinearGradient(0, 0, 0, h);
    g.addColorStop(0, "#07080a");
    g.addColorStop(1, "#101317");
    light.fillStyle = g;
    light.fillRect(0, 0, w, h);

    // A glow on the horizon that swells on every beat.
    var horizon = h * 0.62;
    var glow = light.createRadialGradient(w / 2, horizon, 0, w / 2, horizon, w * (0.9 + 0.15 * beat));
    glow.addColorStop(0, withAlpha(accent, 0.16 + 0.16 * beat));
    glow.addColorStop(1, "rgba(0,0,0,0)");
    light.fillStyle = glow;
    light.fillRect(0, 0, w, h);

    // The floor: lines running to a vanishing point, and cross lines that travel towards the
    // viewer, as if the floor moved under a runner.
    var strength = 0.18 + 0.25 * beat;
    var r = raysPicture(accent, w, h, horizon);
    ctx.globalAlpha = Number(strength.toFixed(3));
    ctx.drawImage(r.canvas, 0, r.top);
    ctx.globalAlpha = 1;
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, horizon, w, h - horizon);
    ctx.clip();
    ctx.strokeStyle = withAlpha(accent, strength);
    ctx.lineWidth = 2;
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

// Space pullback: the camera pulls back from a stick figure on a tiny planet, past a ringed
// planet and the sun, out of the galaxy into a sky of galaxies, with shooting stars on the way.
// Every frame is drawn from the time alone; the world is laid out by a seeded generator.
(function () {
  "use strict";

  var FPS = 30;
  var FRAMES = 160;
  var DURATION = 5.333;
  var W = 1080;
  var H = 1920;
  var FONT = 'system-ui, "DejaVu Sans", sans-serif';

  // Timings, in frames: the pull starts with the swoosh (0.667 s) and settles before the end.
  var PULL_START = 20;
  var PULL_END = 146;
  var CAPTION = 122;

  var canvas = document.getElementById("stage");
  var ctx = canvas.getContext("2d");

  function mulberry32(seed) {
    return function () {
      seed |= 0;
      seed = (seed + 0x6d2b79f5) | 0;
      var t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }
  function progress(f, a, b) { return clamp((f - a) / (b - a), 0, 1); }
  function smooth(p) { return p * p * (3 - 2 * p); }
  function easeOut(p) { return 1 - Math.pow(1 - p, 3); }

  // ---- The world, in units where the stick figure is 1.8 tall.
  var PLANET_R = 8;
  var FIGURE_H = 1.8;
  var GALAXY_R = 50000;
  var GALAXY = { x: 0.35 * GALAXY_R, y: 0.42 * GALAXY_R };
  var S0 = 560 / FIGURE_H;
  var L_MAX = Math.log(S0 * GALAXY_R / 320);

  var rand = mulberry32(5333);

  var craters = [];
  for (var c = 0; c < 26; c++) {
    var a = rand() * Math.PI * 2;
    var d = Math.sqrt(rand()) * PLANET_R * 0.85;
    craters.push({ x: Math.cos(a) * d, y: Math.sin(a) * d, r: 0.25 + rand() * 1.1 });
  }

  // Star shells: each holds stars spread over a wider radius, so there are stars at every zoom.
  var shells = [];
  for (var k = 0; k < 9; k++) {
    var radius = 12 * Math.pow(4.2, k);
    var stars = [];
    for (var i = 0; i < 700; i++) {
      var sa = rand() * Math.PI * 2;
      var sd = Math.sqrt(rand()) * radius * 2;
      stars.push({ x: Math.cos(sa) * sd, y: Math.sin(sa) * sd, size: 0.8 + rand() * 2.2, tw: rand() * 6.28,
        hue: rand() < 0.2 ? "#ffd9a8" : rand() < 0.4 ? "#b9d3ff" : "#ffffff" });
    }
    shells.push({ radius: radius, stars: stars });
  }

  // Bright neighbour stars with a glow and a flare, passed on the way out of the galaxy.
  var neighbours = [];
  for (var b = 0; b < 90; b++) {
    // Spread along the camera's way from the solar system to the galaxy's centre.
    var u = Math.pow(rand(), 2.2);
    var na = rand() * Math.PI * 2;
    var nd = 200 + Math.sqrt(rand()) * (300 + 0.22 * u * GALAXY_R);
    neighbours.push({ x: GALAXY.x * u + Math.cos(na) * nd, y: GALAXY.y * u + Math.sin(na) * nd, size: 5 + rand() * 9,
      color: rand() < 0.3 ? "255,200,150" : rand() < 0.5 ? "170,200,255" : "255,245,230" });
  }

  function makeGalaxy(x, y, r, arms, tilt, angle, count, palette) {
    var g = { x: x, y: y, r: r, arms: arms, tilt: tilt, angle: angle, palette: palette, dots: [] };
    for (var i = 0; i < count; i++) {
      var arm = i % arms;
      var t = Math.pow(rand(), 0.7);
      var theta = arm * (Math.PI * 2 / arms) + t * 4.2 + (rand() - 0.5) * 0.5 * (1.2 - t);
      var rr = t * r;
      var sx = r * 0.09 * (rand() - 0.5) * (1.3 - t);
      var sy = r * 0.09 * (rand() - 0.5) * (1.3 - t);
      g.dots.push({ x: Math.cos(theta) * rr + sx, y: Math.sin(theta) * rr + sy,
        size: 0.7 + rand() * rand() * 3, warm: t < 0.25 || rand() < 0.15 });
    }
    return g;
  }

  var galaxies = [makeGalaxy(GALAXY.x, GALAXY.y, GALAXY_R, 2, 0.62, 0.4, 3200, ["#ffe3b3", "#9ec5ff"])];
  var palettes = [["#ffd1e8", "#a3b8ff"], ["#fff1c9", "#8fd3ff"], ["#ffc9a3", "#c4a3ff"], ["#e0f0ff", "#ffd6a3"]];
  for (var n = 0; n < 22; n++) {
    var ga = rand() * Math.PI * 2;
    var gd = GALAXY_R * (1.4 + rand() * 2.6);
    galaxies.push(makeGalaxy(GALAXY.x + Math.cos(ga) * gd, GALAXY.y + Math.sin(ga) * gd * 1.4,
      GALAXY_R * (0.18 + rand() * 0.55), 2 + Math.floor(rand() * 3), 0.3 + rand() * 0.7, rand() * 6.28,
      420, palettes[n % palettes.length]));
  }

  // ---- The camera: a zoom level L (the scale shrinks as e^-L) and a focus that slides from
  // the figure to the galaxy's centre once the pull is far out.
  function zoomAt(f) {
    var p = progress(f, PULL_START, PULL_END);
    var shaped = 0.55 * easeOut(p) + 0.45 * smooth(p);
    var breathe = f < PULL_START ? 0.04 * smooth(f / PULL_START) : 0.04;
    return breathe + (L_MAX - 0.04) * shaped;
  }
  function camera(f) {
    var L = zoomAt(f);
    var w = smooth(clamp((L - 5.5) / (L_MAX - 5.5), 0, 1));
    var fx = 0;
    var fy = -PLANET_R - FIGURE_H / 2;
    return {
      L: L,
      scale: S0 * Math.exp(-L),
      fx: fx + (GALAXY.x - fx) * w,
      fy: fy + (GALAXY.y - fy) * w,
      ax: W / 2,
      ay: 1150 - 250 * smooth(clamp(L / 4, 0, 1))
    };
  }
  function toScreen(cam, x, y) {
    return [cam.ax + (x - cam.fx) * cam.scale, cam.ay + (y - cam.fy) * cam.scale];
  }
  function onScreen(p, margin) {
    return p[0] > -margin && p[0] < W + margin && p[1] > -margin && p[1] < H + margin;
  }

  // ---- Drawing.
  function drawBackground(cam) {
    var g = ctx.createLinearGradient(0, 0, 0, H);
    g.addColorStop(0, "#04050d");
    g.addColorStop(0.55, "#0b0f2a");
    g.addColorStop(1, "#1a1038");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
    // Nebula glows drift slowly as the camera pulls back.
    var drift = cam.L * 40;
    [[260 + drift, 500, 700, "rgba(120,70,200,0.22)"], [860 - drift * 0.6, 1400, 800, "rgba(40,110,200,0.18)"],
     [600, 900 - drift * 0.4, 500, "rgba(220,80,140,0.10)"]].forEach(function (n) {
      var rg = ctx.createRadialGradient(n[0], n[1], 0, n[0], n[1], n[2]);
      rg.addColorStop(0, n[3]);
      rg.addColorStop(1, "rgba(0,0,0,0)");
      ctx.fillStyle = rg;
      ctx.fillRect(0, 0, W, H);
    });
  }

  function drawStars(cam, f) {
    shells.forEach(function (shell) {
      // A shell shows while its spread on screen is neither a few pixels nor far beyond it.
      var spread = shell.radius * cam.scale;
      var alpha = clamp(Math.log(spread / 150) / 1.2, 0, 1) * clamp(Math.log(6000 / spread) / 0.9, 0, 1);
      if (alpha <= 0.01) return;
      shell.stars.forEach(function (s) {
        var p = toScreen(cam, s.x, s.y);
        if (!onScreen(p, 10)) return;
        ctx.globalAlpha = alpha * (0.65 + 0.35 * Math.sin(f * 0.35 + s.tw));
        ctx.fillStyle = s.hue;
        ctx.fillRect(p[0] - s.size / 2, p[1] - s.size / 2, s.size, s.size);
      });
    });
    ctx.globalAlpha = 1;
  }

  function drawGalaxy(cam, g, f) {
    var c = toScreen(cam, g.x, g.y);
    var r = g.r * cam.scale;
    if (r < 1 || !onScreen(c, r * 1.2)) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    var cos = Math.cos(g.angle + f * 0.002);
    var sin = Math.sin(g.angle + f * 0.002);
    // Core glow, softer the closer the camera is, so a near galaxy is mostly its stars.
    var glowR = Math.max(3, r * 0.28);
    var near = clamp(1 - (r - 400) / 2500, 0.15, 1);
    var rg = ctx.createRadialGradient(c[0], c[1], 0, c[0], c[1], glowR);
    rg.addColorStop(0, "rgba(255,236,200," + 0.9 * near + ")");
    rg.addColorStop(0.3, "rgba(255,200,150," + 0.3 * near + ")");
    rg.addColorStop(1, "rgba(120,120,255,0)");
    ctx.fillStyle = rg;
    ctx.beginPath();
    ctx.ellipse(c[0], c[1], glowR, glowR * g.tilt, g.angle, 0, Math.PI * 2);
    ctx.fill();
    // The arms as wide bands of light, which carry the galaxy when the camera is close.
    if (r > 30) {
      ctx.globalAlpha = 0.035 * clamp((r - 30) / 200, 0, 1);
      ctx.strokeStyle = g.palette[1];
      ctx.lineCap = "round";
      for (var arm = 0; arm < g.arms; arm++) {
        for (var w = 0; w < 6; w++) {
          ctx.lineWidth = r * (0.02 + w * 0.03);
          ctx.beginPath();
          for (var k = 0; k <= 60; k++) {
            var tt = 0.06 + k / 60 * 0.94;
            var th = arm * (Math.PI * 2 / g.arms) + tt * 4.2;
            var ax = Math.cos(th) * tt * g.r;
            var ay = Math.sin(th) * tt * g.r;
            var sx = c[0] + (ax * cos - ay * sin) * cam.scale;
            var sy = c[1] + (ax * sin + ay * cos) * g.tilt * cam.scale;
            if (k === 0) ctx.moveTo(sx, sy);
            else ctx.lineTo(sx, sy);
          }
          ctx.stroke();
        }
      }
      ctx.globalAlpha = 1;
    }
    if (r > 6) {
      var fade = clamp((r - 6) / 40, 0, 1);
      g.dots.forEach(function (d) {
        var x = d.x * cos - d.y * sin;
        var y = (d.x * sin + d.y * cos) * g.tilt;
        var px = c[0] + x * cam.scale;
        var py = c[1] + y * cam.scale;
        if (px < -4 || px > W + 4 || py < -4 || py > H + 4) return;
        ctx.globalAlpha = 0.75 * fade;
        ctx.fillStyle = d.warm ? g.palette[0] : g.palette[1];
        var s = d.size * (r > 600 ? 1.6 : 1);
        ctx.fillRect(px - s / 2, py - s / 2, s, s);
      });
    }
    ctx.restore();
  }

  function drawNeighbours(cam, f) {
    // They show while the camera is between the solar system and the whole galaxy.
    var alpha = clamp((cam.L - 2.6) / 0.8, 0, 1) * clamp((8.6 - cam.L) / 0.8, 0, 1);
    if (alpha <= 0) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    neighbours.forEach(function (n, i) {
      var p = toScreen(cam, n.x, n.y);
      if (!onScreen(p, 60)) return;
      var twinkle = 0.8 + 0.2 * Math.sin(f * 0.4 + i);
      var r = n.size * twinkle;
      var g = ctx.createRadialGradient(p[0], p[1], 0, p[0], p[1], r * 4);
      g.addColorStop(0, "rgba(" + n.color + "," + alpha + ")");
      g.addColorStop(0.25, "rgba(" + n.color + "," + 0.35 * alpha + ")");
      g.addColorStop(1, "rgba(" + n.color + ",0)");
      ctx.fillStyle = g;
      ctx.fillRect(p[0] - r * 4, p[1] - r * 4, r * 8, r * 8);
      ctx.strokeStyle = "rgba(" + n.color + "," + 0.5 * alpha + ")";
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.moveTo(p[0] - r * 5, p[1]);
      ctx.lineTo(p[0] + r * 5, p[1]);
      ctx.moveTo(p[0], p[1] - r * 5);
      ctx.lineTo(p[0], p[1] + r * 5);
      ctx.stroke();
    });
    ctx.restore();
  }

  function drawSun(cam) {
    var p = toScreen(cam, -120, 90);
    var r = 14 * cam.scale;
    if (r < 0.5) return;
    var glow = Math.max(r * 5, 6);
    if (!onScreen(p, glow)) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    var g = ctx.createRadialGradient(p[0], p[1], 0, p[0], p[1], glow);
    g.addColorStop(0, "rgba(255,240,200,1)");
    g.addColorStop(0.2, "rgba(255,190,90,0.7)");
    g.addColorStop(1, "rgba(255,120,40,0)");
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(p[0], p[1], glow, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  }

  function drawRingedPlanet(cam, f) {
    var p = toScreen(cam, 11, -25);
    var r = 5.5 * cam.scale;
    if (r < 0.6 || !onScreen(p, r * 3)) return;
    var tilt = 0.32;
    var rot = -0.35;
    function ring(front) {
      ctx.save();
      ctx.translate(p[0], p[1]);
      ctx.rotate(rot);
      ctx.beginPath();
      ctx.ellipse(0, 0, r * 2.3, r * 2.3 * tilt, 0, front ? 0 : Math.PI, front ? Math.PI : Math.PI * 2);
      ctx.lineWidth = Math.max(1, r * 0.5);
      ctx.strokeStyle = "rgba(230,200,150,0.75)";
      ctx.stroke();
      ctx.beginPath();
      ctx.ellipse(0, 0, r * 1.75, r * 1.75 * tilt, 0, front ? 0 : Math.PI, front ? Math.PI : Math.PI * 2);
      ctx.lineWidth = Math.max(0.6, r * 0.22);
      ctx.strokeStyle = "rgba(255,230,190,0.55)";
      ctx.stroke();
      ctx.restore();
    }
    ring(false);
    ctx.save();
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.clip();
    var g = ctx.createLinearGradient(p[0] - r, p[1] - r, p[0] + r, p[1] + r);
    g.addColorStop(0, "#f3c98b");
    g.addColorStop(1, "#8a4f2a");
    ctx.fillStyle = g;
    ctx.fillRect(p[0] - r, p[1] - r, r * 2, r * 2);
    // Bands, turned with the planet's axis.
    ctx.translate(p[0], p[1]);
    ctx.rotate(rot);
    for (var b = -3; b <= 3; b++) {
      ctx.fillStyle = b % 2 ? "rgba(120,60,30,0.25)" : "rgba(255,235,200,0.18)";
      ctx.fillRect(-r, b * r * 0.26 + Math.sin(f * 0.05 + b) * r * 0.02, r * 2, r * 0.14);
    }
    ctx.restore();
    // Night side.
    var shade = ctx.createRadialGradient(p[0] - r * 0.4, p[1] - r * 0.4, r * 0.2, p[0], p[1], r * 1.1);
    shade.addColorStop(0, "rgba(0,0,0,0)");
    shade.addColorStop(1, "rgba(5,5,20,0.65)");
    ctx.fillStyle = shade;
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.fill();
    ring(true);
  }

  function drawMoon(cam) {
    var p = toScreen(cam, -13, -19);
    var r = 1.8 * cam.scale;
    if (r < 0.5 || !onScreen(p, r)) return;
    var g = ctx.createRadialGradient(p[0] - r * 0.4, p[1] - r * 0.4, r * 0.1, p[0], p[1], r);
    g.addColorStop(0, "#9fd8ff");
    g.addColorStop(1, "#1d3f7a");
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.fill();
  }

  function drawHomePlanet(cam, f) {
    var p = toScreen(cam, 0, 0);
    var r = PLANET_R * cam.scale;
    if (r < 0.5 || !onScreen(p, r * 1.3)) return;
    // Atmosphere.
    var atm = ctx.createRadialGradient(p[0], p[1], r * 0.95, p[0], p[1], r * 1.18);
    atm.addColorStop(0, "rgba(140,120,255,0.45)");
    atm.addColorStop(1, "rgba(140,120,255,0)");
    ctx.fillStyle = atm;
    ctx.beginPath();
    ctx.arc(p[0], p[1], r * 1.18, 0, Math.PI * 2);
    ctx.fill();
    ctx.save();
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.clip();
    var g = ctx.createRadialGradient(p[0] - r * 0.3, p[1] - r * 0.6, r * 0.1, p[0], p[1], r);
    g.addColorStop(0, "#7b6bd6");
    g.addColorStop(1, "#2a1f5c");
    ctx.fillStyle = g;
    ctx.fillRect(p[0] - r, p[1] - r, r * 2, r * 2);
    craters.forEach(function (c) {
      var q = toScreen(cam, c.x, c.y);
      ctx.beginPath();
      ctx.arc(q[0], q[1], c.r * cam.scale, 0, Math.PI * 2);
      ctx.fillStyle = "rgba(20,12,50,0.35)";
      ctx.fill();
      ctx.beginPath();
      ctx.arc(q[0] + c.r * cam.scale * 0.15, q[1] + c.r * cam.scale * 0.15, c.r * cam.scale * 0.8, 0, Math.PI * 2);
      ctx.fillStyle = "rgba(150,130,255,0.12)";
      ctx.fill();
    });
    ctx.restore();
    // The figure stands on top.
    var feet = toScreen(cam, 0, -PLANET_R);
    var height = FIGURE_H * cam.scale;
    if (height > 1) window.Stickman.draw(ctx, window.Stickman.poseAt(f / FPS), feet[0], feet[1], height, "#ffffff");
  }

  // Shooting stars cross the screen at set moments; each is a bright head with a fading tail.
  var METEORS = [
    { start: 34, len: 16, x0: 980, y0: 180, dx: -640, dy: 420 },
    { start: 70, len: 14, x0: 200, y0: 340, dx: 560, dy: 380 },
    { start: 104, len: 15, x0: 1060, y0: 900, dx: -700, dy: 360 },
    { start: 132, len: 14, x0: 120, y0: 1260, dx: 620, dy: 300 }
  ];
  function drawMeteors(f) {
    METEORS.forEach(function (m) {
      var p = (f - m.start) / m.len;
      if (p < 0 || p > 1) return;
      var e = easeOut(p);
      var hx = m.x0 + m.dx * e;
      var hy = m.y0 + m.dy * e;
      var tail = 0.35 * (1 - p * 0.6);
      var g = ctx.createLinearGradient(hx, hy, hx - m.dx * tail, hy - m.dy * tail);
      g.addColorStop(0, "rgba(255,255,255," + (1 - p) + ")");
      g.addColorStop(1, "rgba(160,200,255,0)");
      ctx.strokeStyle = g;
      ctx.lineWidth = 4;
      ctx.lineCap = "round";
      ctx.beginPath();
      ctx.moveTo(hx, hy);
      ctx.lineTo(hx - m.dx * tail, hy - m.dy * tail);
      ctx.stroke();
      ctx.fillStyle = "rgba(255,255,255," + (1 - p) + ")";
      ctx.beginPath();
      ctx.arc(hx, hy, 5, 0, Math.PI * 2);
      ctx.fill();
    });
  }

  function drawCaption(f) {
    var p = easeOut(progress(f, CAPTION, CAPTION + 16));
    if (p <= 0) return;
    ctx.save();
    ctx.globalAlpha = p;
    ctx.textAlign = "center";
    ctx.fillStyle = "#ffffff";
    ctx.shadowColor = "rgba(0,0,0,0.6)";
    ctx.shadowBlur = 30;
    ctx.font = "800 124px " + FONT;
    ctx.fillText("Zoom out.", W / 2, 1580 + 40 * (1 - p));
    ctx.font = "500 48px " + FONT;
    ctx.fillStyle = "rgba(220,225,255,0.9)";
    ctx.fillText("Everything looks smaller from here.", W / 2, 1670 + 40 * (1 - p));
    ctx.restore();
  }

  function drawVignette() {
    var g = ctx.createRadialGradient(W / 2, H / 2, H * 0.3, W / 2, H / 2, H * 0.75);
    g.addColorStop(0, "rgba(0,0,0,0)");
    g.addColorStop(1, "rgba(0,0,0,0.55)");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    var cam = camera(f);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    drawBackground(cam);
    drawStars(cam, f);
    galaxies.forEach(function (g) { drawGalaxy(cam, g, f); });
    drawNeighbours(cam, f);
    drawSun(cam);
    drawRingedPlanet(cam, f);
    drawMoon(cam);
    drawHomePlanet(cam, f);
    drawMeteors(f);
    drawVignette();
    drawCaption(f);
  }

  window.addEventListener("hf-seek", function (e) {
    var d = e.detail;
    draw(typeof d === "number" ? d : d && typeof d.time === "number" ? d.time : 0);
  });
  draw(0);

  // The timeline only carries the length; the drawing follows the time of every seek.
  var tl = gsap.timeline({ paused: true });
  tl.set({}, {}, DURATION);
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
})();

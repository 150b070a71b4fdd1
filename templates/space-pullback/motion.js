// Space pullback: the camera pulls back from a stick figure on a tiny planet, past a ringed
// planet and the sun, through the stars and clouds of its galaxy, out into a sky of galaxies,
// with shooting stars on the way. Every frame is drawn from the time alone; the world is laid
// out by a seeded generator and a few hand-placed things that compose the key moments.
(function () {
  "use strict";

  var FPS = 30;
  var DURATION = 5.333;
  var W = 1080;
  var H = 1920;
  var FONT = '"Inter", sans-serif';

  // The caption fades in once the galaxy has settled (frames).
  var CAPTION = 122;
  var CAPTION_IN = 16;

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
  function lerp(a, b, p) { return a + (b - a) * p; }

  // ---- Texts drawn on the canvas, with their boxes on the frame, for layout checks.
  function pushText(text, x, y, alpha, moving) {
    if (alpha <= 0.05) return;
    var m = ctx.measureText(text);
    var l = x - m.actualBoundingBoxLeft;
    var r = x + m.actualBoundingBoxRight;
    var t = y - m.actualBoundingBoxAscent;
    var b = y + m.actualBoundingBoxDescent;
    var tr = ctx.getTransform();
    var xs = [], ys = [];
    [[l, t], [r, t], [l, b], [r, b]].forEach(function (c) {
      xs.push(tr.a * c[0] + tr.c * c[1] + tr.e);
      ys.push(tr.b * c[0] + tr.d * c[1] + tr.f);
    });
    var x0 = Math.min.apply(null, xs), y0 = Math.min.apply(null, ys);
    var entry = { text: text, x: x0, y: y0, w: Math.max.apply(null, xs) - x0, h: Math.max.apply(null, ys) - y0 };
    if (moving) entry.moving = true;
    window.__canvasTexts.push(entry);
  }

  // A soft round glow whose light falls off like a bell, so it shows no rings. `rgb` is
  // "r,g,b"; the ellipse is rx by ry, turned by rot.
  var BELL = [];
  for (var bi = 0; bi <= 10; bi++) {
    var bp = bi / 10;
    BELL.push([bp, (Math.exp(-4.6 * bp * bp) - Math.exp(-4.6)) / (1 - Math.exp(-4.6))]);
  }
  function glow(x, y, rx, ry, rot, rgb, alpha) {
    if (alpha <= 0.003 || rx < 0.5) return;
    var reach = Math.max(rx, ry);
    if (x < -reach || x > W + reach || y < -reach || y > H + reach) return;
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.scale(1, ry / rx);
    var g = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
    for (var i = 0; i < BELL.length; i++) g.addColorStop(BELL[i][0], "rgba(" + rgb + "," + (alpha * BELL[i][1]).toFixed(4) + ")");
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(0, 0, rx, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  }
  // How much a thing of this size on screen (px) shows: it fades in as it grows past `from`
  // and out again as it grows beyond `to`, where it would only be a tint over the whole frame.
  function sizeFade(px, from, to) {
    return clamp(Math.log(px / from) / 0.8, 0, 1) * clamp(Math.log(to / px) / 0.9, 0, 1);
  }

  // Stars are round: a bright core in a soft rim, stamped from a small picture made once per
  // colour ("#rrggbb"), so thousands of them a frame cost little. `size` is the core's width.
  var starSprites = {};
  function starSprite(color) {
    var sprite = starSprites[color];
    if (sprite) return sprite;
    var rgb = [1, 3, 5].map(function (i) { return parseInt(color.slice(i, i + 2), 16); }).join(",");
    sprite = document.createElement("canvas");
    sprite.width = sprite.height = 32;
    var g = sprite.getContext("2d");
    var grad = g.createRadialGradient(16, 16, 0, 16, 16, 16);
    grad.addColorStop(0, "rgba(255,255,255,1)");
    grad.addColorStop(0.18, "rgba(" + rgb + ",1)");
    grad.addColorStop(0.42, "rgba(" + rgb + ",0.55)");
    grad.addColorStop(0.7, "rgba(" + rgb + ",0.12)");
    grad.addColorStop(1, "rgba(" + rgb + ",0)");
    g.fillStyle = grad;
    g.fillRect(0, 0, 32, 32);
    starSprites[color] = sprite;
    return sprite;
  }
  function star(x, y, size, color, alpha) {
    if (alpha <= 0.01) return;
    var r = size * 1.1;
    ctx.globalAlpha = Math.min(1, alpha);
    ctx.drawImage(starSprite(color), x - r, y - r, 2 * r, 2 * r);
  }

  // ---- The world, in units where the stick figure is 1.8 tall and the home planet 8 wide.
  var PLANET_R = 8;
  var FIGURE_H = 1.8;
  var S0 = 560 / FIGURE_H;
  var GALAXY_R = 50000;
  var GALAXY = { x: 0.35 * GALAXY_R, y: 0.42 * GALAXY_R };
  var GALAXY_END_R = 400;
  var L_END = Math.log(S0 * GALAXY_R / GALAXY_END_R);
  var SUN = { x: 60, y: -105, r: 9 };
  var RINGED = { x: -6.5, y: -20, r: 3.2 };
  var MOON = { x: 14, y: -12, r: 1.6 };

  var rand = mulberry32(5333);

  var craters = [];
  for (var c = 0; c < 22; c++) {
    var a = rand() * Math.PI * 2;
    var d = Math.sqrt(rand()) * PLANET_R * 0.88;
    craters.push({ x: Math.cos(a) * d, y: Math.sin(a) * d, r: 0.25 + rand() * rand() * 1.4 });
  }

  // Stars fixed to the frame: the far sky, there at every moment.
  var skyStars = [];
  for (var s0 = 0; s0 < 420; s0++) {
    skyStars.push({ x: rand() * W, y: rand() * H, size: 0.8 + rand() * rand() * 2.2, a: 0.25 + rand() * 0.5, tw: rand() * 6.28 });
  }

  // A galaxy: stars along its spiral arms, in short spurs between them and in a disc thinning
  // out from the core; soft light over the arms with pink knots of young stars along them; a
  // round, bright bulge. `phase` turns the arms so that a chosen point lies on one.
  // How far the arms wind from the core to the rim, in radians: a little over a turn, so they
  // read as a spiral rather than as one stroke through the core.
  var WIND = 7.2;
  function makeGalaxy(o) {
    var g = { x: o.x, y: o.y, r: o.r, arms: o.arms, tilt: o.tilt, angle: o.angle, phase: o.phase || 0,
      spin: o.spin || 0, palette: o.palette, dots: [], blobs: [], knots: [] };
    var step = Math.PI * 2 / o.arms;
    for (var i = 0; i < o.count; i++) {
      var kind = i % 10;
      var x, y, t;
      if (kind < 3) {
        var da = rand() * Math.PI * 2;
        t = Math.min(1.05, -Math.log(1 - rand() * 0.985) * 0.24);
        x = Math.cos(da) * t * o.r;
        y = Math.sin(da) * t * o.r;
      } else {
        // Tight near the core, wider and looser towards the rim.
        var spur = kind === 3;
        t = spur ? 0.3 + rand() * 0.55 : 0.06 + Math.pow(rand(), 0.85) * 0.98;
        var theta = g.phase + (i % o.arms) * step + (spur ? step / 2 + 0.6 : 0) + t * WIND + (rand() - 0.5) * 0.16;
        var width = o.r * (0.014 + 0.05 * t) * (spur ? 1.5 : 1);
        var sAng = rand() * Math.PI * 2;
        var sR = width * Math.sqrt(-2 * Math.log(1 - rand() * 0.99));
        x = Math.cos(theta) * t * o.r + Math.cos(sAng) * sR;
        y = Math.sin(theta) * t * o.r + Math.sin(sAng) * sR;
      }
      var bright = rand() < 0.025;
      var warm = t < 0.2 || rand() < 0.1;
      // The arms thin out towards their tips rather than stopping.
      var tip = 1 - 0.65 * smooth(clamp((t - 0.72) / 0.33, 0, 1));
      g.dots.push({ x: x, y: y, size: bright ? 2.2 + rand() * 1.3 : 0.6 + rand() * rand() * 1.8,
        color: warm ? o.palette[0] : o.palette[1], a: (bright ? 0.95 : kind < 3 ? 0.38 : 0.62) * tip });
    }
    var per = o.blobs || 0;
    for (var a2 = 0; a2 < o.arms; a2++) {
      for (var j = 0; j < per; j++) {
        var tb = 0.16 + (j / per) * 0.86;
        var th = g.phase + a2 * step + tb * WIND;
        g.blobs.push({ x: Math.cos(th) * tb * o.r, y: Math.sin(th) * tb * o.r, r: o.r * (0.03 + 0.06 * tb), t: tb });
      }
      for (var k = 0; k < Math.round(per / 3); k++) {
        var tk = 0.3 + rand() * 0.65;
        var thk = g.phase + a2 * step + tk * WIND + (rand() - 0.5) * 0.12;
        g.knots.push({ x: Math.cos(thk) * tk * o.r, y: Math.sin(thk) * tk * o.r, r: o.r * (0.006 + rand() * 0.01) });
      }
    }
    return g;
  }

  // The home galaxy, turned so that the home planet sits on one of its arms.
  var MAIN_TILT = 0.68;
  var MAIN_ANGLE = 0.5;
  var mainHome = (function () {
    var hx = -GALAXY.x;
    var hy = -GALAXY.y / MAIN_TILT;
    var lx = hx * Math.cos(-MAIN_ANGLE) - hy * Math.sin(-MAIN_ANGLE);
    var ly = hx * Math.sin(-MAIN_ANGLE) + hy * Math.cos(-MAIN_ANGLE);
    var t = Math.sqrt(lx * lx + ly * ly) / GALAXY_R;
    return { phase: Math.atan2(ly, lx) - t * WIND, t: t };
  })();
  var END_SCALE = GALAXY_END_R / GALAXY_R;
  var END_OFFSET = [0, 80 / END_SCALE];

  // ---- The camera: a zoom level L (the scale is S0 * e^-L), timed by keys and eased between
  // them without a jolt; and a focus that slides over the things in view at each zoom.
  var ZOOM_KEYS = [[0, 0], [20, 0.08], [38, 1.4], [52, 2.45], [64, 3.0], [76, 4.3], [90, 6.2], [106, 8.3], [126, 10.0],
    [146, L_END - 0.02], [160, L_END + 0.02]];
  var zoomSlopes = (function () {
    var n = ZOOM_KEYS.length;
    var d = [];
    for (var i = 0; i < n - 1; i++) d.push((ZOOM_KEYS[i + 1][1] - ZOOM_KEYS[i][1]) / (ZOOM_KEYS[i + 1][0] - ZOOM_KEYS[i][0]));
    var m = [d[0]];
    for (var j = 1; j < n - 1; j++) m.push(d[j - 1] * d[j] <= 0 ? 0 : 2 / (1 / d[j - 1] + 1 / d[j]));
    m.push(d[n - 2]);
    return m;
  })();
  function zoomAt(f) {
    var K = ZOOM_KEYS;
    if (f <= K[0][0]) return K[0][1];
    for (var i = 0; i < K.length - 1; i++) {
      if (f <= K[i + 1][0]) {
        var h = K[i + 1][0] - K[i][0];
        var t = (f - K[i][0]) / h;
        var t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * K[i][1] + (t3 - 2 * t2 + t) * h * zoomSlopes[i] +
          (-2 * t3 + 3 * t2) * K[i + 1][1] + (t3 - t2) * h * zoomSlopes[i + 1];
      }
    }
    return K[K.length - 1][1];
  }
  // Focus points by zoom level: the figure; the little world with its ringed neighbour; the
  // planets with the sun; the home star's neighbourhood on its arm of the galaxy; and last the
  // galaxy's centre, which is only panned to once it is a screen or two away, so the pan never
  // races across the frame.
  var FOCUS_KEYS = [[0.6, 0, -8.75], [2.45, -2.4, -12.4], [3.0, -2.4, -12.4], [4.3, 21, -51], [8.2, 21, -51],
    [L_END, GALAXY.x + END_OFFSET[0], GALAXY.y + END_OFFSET[1]]];
  function focusAt(L) {
    var K = FOCUS_KEYS;
    if (L <= K[0][0]) return [K[0][1], K[0][2]];
    for (var i = 0; i < K.length - 1; i++) {
      if (L <= K[i + 1][0]) {
        var p = smooth((L - K[i][0]) / (K[i + 1][0] - K[i][0]));
        return [lerp(K[i][1], K[i + 1][1], p), lerp(K[i][2], K[i + 1][2], p)];
      }
    }
    return [K[K.length - 1][1], K[K.length - 1][2]];
  }
  function camera(f) {
    var L = zoomAt(f);
    var fo = focusAt(L);
    return { L: L, scale: S0 * Math.exp(-L), fx: fo[0], fy: fo[1], ax: W / 2, ay: 960 };
  }
  function toScreen(cam, x, y) {
    return [cam.ax + (x - cam.fx) * cam.scale, cam.ay + (y - cam.fy) * cam.scale];
  }
  function onScreen(p, margin) {
    return p[0] > -margin && p[0] < W + margin && p[1] > -margin && p[1] < H + margin;
  }

  // Everything between the planets and the whole galaxy is scattered around the camera's way
  // out: a thing made for zoom level L sits near where the camera looks at L and is sized for
  // the frame there, so every moment of the pull has something to show.
  function scatterNear(L, reachPx) {
    var fo = focusAt(L);
    var s = S0 * Math.exp(-L);
    return [fo[0] + (rand() - 0.5) * 2 * reachPx / s, fo[1] + (rand() - 0.5) * 2 * reachPx * 1.5 / s, s];
  }

  // Star shells: each holds stars spread over a wider radius, so there are stars at every zoom.
  var shells = [];
  for (var k = 0; k < 12; k++) {
    var radius = 12 * Math.pow(2.5, k);
    var centre = focusAt(Math.log(S0 * radius / 1000));
    var stars = [];
    for (var i = 0; i < 1400; i++) {
      var sa = rand() * Math.PI * 2;
      var sd = Math.sqrt(rand()) * radius * 2;
      var hue = rand();
      stars.push({ x: centre[0] + Math.cos(sa) * sd, y: centre[1] + Math.sin(sa) * sd, size: 1 + rand() * rand() * 2.6,
        tw: rand() * 6.28, hue: hue < 0.2 ? "#ffd9a8" : hue < 0.45 ? "#b9d3ff" : "#ffffff" });
    }
    shells.push({ radius: radius, stars: stars });
  }

  // Clouds of gas, each a few overlapping puffs of two colours.
  var NEBULA_RGB = ["150,80,220", "60,130,230", "220,80,160", "70,190,200", "240,140,90"];
  var nebulae = [];
  for (var nb = 0; nb < 44; nb++) {
    var nL = 1.2 + (nb / 44) * 8.6 + rand() * 0.2;
    var np = scatterNear(nL, 700);
    var size = (500 + rand() * 600) / np[2];
    var c1 = NEBULA_RGB[Math.floor(rand() * NEBULA_RGB.length)];
    var c2 = NEBULA_RGB[Math.floor(rand() * NEBULA_RGB.length)];
    for (var pf = 0; pf < 4; pf++) {
      nebulae.push({ x: np[0] + (rand() - 0.5) * size * 1.1, y: np[1] + (rand() - 0.5) * size * 0.8,
        r: size * (0.35 + rand() * 0.6), squash: 0.35 + rand() * 0.5, rot: rand() * Math.PI, rgb: pf % 2 ? c2 : c1,
        a: 0.09 + rand() * 0.11 });
    }
  }

  // Star clusters: tight knots of stars at the scales between the sun and the galaxy.
  var clusters = [];
  for (var cl = 0; cl < 36; cl++) {
    var cp = scatterNear(4.6 + (cl / 36) * 4.2, 600);
    var cr0 = (30 + rand() * rand() * 160) / cp[2];
    var members = [];
    for (var m = 0; m < 70; m++) {
      var ma = rand() * Math.PI * 2;
      var md = cr0 * Math.sqrt(-2 * Math.log(1 - rand() * 0.995)) * 0.5;
      members.push({ x: Math.cos(ma) * md, y: Math.sin(ma) * md, size: 1 + rand() * rand() * 2.6, warm: rand() < 0.3 });
    }
    clusters.push({ x: cp[0], y: cp[1], r: cr0, stars: members });
  }

  // Bright neighbour stars with a glow and a flare, passed on the way out of the galaxy.
  var neighbours = [];
  for (var b = 0; b < 120; b++) {
    var bL = 3.6 + (b / 120) * 5;
    var bp = scatterNear(bL, 650);
    var hueN = rand();
    neighbours.push({ x: bp[0], y: bp[1], L: bL, size: 4 + rand() * 8,
      rgb: hueN < 0.3 ? "255,200,150" : hueN < 0.6 ? "170,200,255" : "255,245,230" });
  }

  var mainGalaxy = makeGalaxy({ x: GALAXY.x, y: GALAXY.y, r: GALAXY_R, arms: 2, tilt: MAIN_TILT, angle: MAIN_ANGLE,
    phase: mainHome.phase, count: 12000, blobs: 46, palette: ["#ffe3b3", "#a9c8ff"] });

  // Neighbouring galaxies, placed by where they sit in the last frame (offsets in pixels from
  // the home galaxy's centre there) so the closing shot is composed and the caption's band
  // below the home galaxy stays clear.
  var PALETTES = [["#ffd1e8", "#a3b8ff"], ["#fff1c9", "#8fd3ff"], ["#ffc9a3", "#c4a3ff"], ["#e0f0ff", "#ffd6a3"]];
  var COMPANIONS = [
    [-300, -640, 110, 3, 0.5, 2.2], [320, -700, 70, 2, 0.8, 0.9], [380, -330, 40, 2, 0.45, 2.8],
    [-360, 420, 52, 3, 0.55, 1.4], [380, 400, 34, 2, 0.7, 0.3], [-110, -790, 26, 2, 0.6, 1.1],
    [170, -470, 16, 2, 0.5, 0.2], [-430, -160, 22, 2, 0.8, 2.5], [455, 110, 24, 3, 0.6, 1.9]
  ];
  var companions = COMPANIONS.map(function (cdef, n) {
    return makeGalaxy({ x: GALAXY.x + cdef[0] / END_SCALE, y: GALAXY.y + cdef[1] / END_SCALE, r: cdef[2] / END_SCALE,
      arms: cdef[3], tilt: cdef[4], angle: cdef[5], spin: 0.0015, count: 260 + cdef[2] * 6, blobs: 10,
      palette: PALETTES[n % PALETTES.length] });
  });
  // Far galaxies: small smudges of light all over the closing sky, outside the caption's band.
  var farGalaxies = [];
  while (farGalaxies.length < 46) {
    var fx = (rand() - 0.5) * 1080;
    var fy = (rand() - 0.5) * 1920 - 80;
    var sy2 = 880 + fy;
    if (sy2 > 1400 && sy2 < 1760) continue;
    if (Math.abs(fx) < 430 && Math.abs(fy) < 300) continue;
    farGalaxies.push({ x: GALAXY.x + fx / END_SCALE, y: GALAXY.y + fy / END_SCALE, r: (3 + rand() * rand() * 9) / END_SCALE,
      squash: 0.3 + rand() * 0.6, rot: rand() * Math.PI, rgb: rand() < 0.5 ? "255,225,190" : "190,210,255" });
  }

  // ---- Drawing.
  function drawBackground(cam) {
    var g = ctx.createLinearGradient(0, 0, 0, H);
    g.addColorStop(0, "#03040c");
    g.addColorStop(0.55, "#090c24");
    g.addColorStop(1, "#150d30");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
    var drift = cam.L * 30;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    glow(260 + drift, 520, 760, 620, 0.3, "110,60,190", 0.2);
    glow(860 - drift * 0.6, 1400, 820, 700, -0.4, "40,100,200", 0.16);
    glow(600, 900 - drift * 0.4, 560, 480, 0, "200,70,140", 0.08);
    ctx.restore();
  }

  function drawSky(f) {
    skyStars.forEach(function (s) {
      star(s.x, s.y, s.size, "#ffffff", s.a * (0.75 + 0.25 * Math.sin(f * 0.3 + s.tw)));
    });
    ctx.globalAlpha = 1;
  }

  function drawNebulae(cam) {
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    nebulae.forEach(function (n) {
      var r = n.r * cam.scale;
      var alpha = n.a * sizeFade(r, 220, 2600) * clamp((10 - cam.L) / 0.9, 0, 1);
      if (alpha <= 0.003) return;
      var p = toScreen(cam, n.x, n.y);
      glow(p[0], p[1], r, r * n.squash, n.rot, n.rgb, alpha);
    });
    ctx.restore();
  }

  function drawStars(cam, f) {
    shells.forEach(function (shell) {
      var spread = shell.radius * cam.scale;
      var alpha = clamp(Math.log(spread / 150) / 1.2, 0, 1) * clamp(Math.log(6000 / spread) / 0.9, 0, 1);
      if (alpha <= 0.01) return;
      shell.stars.forEach(function (s) {
        var p = toScreen(cam, s.x, s.y);
        if (!onScreen(p, 10)) return;
        star(p[0], p[1], s.size, s.hue, alpha * (0.65 + 0.35 * Math.sin(f * 0.35 + s.tw)));
      });
    });
    ctx.globalAlpha = 1;
  }

  function drawClusters(cam) {
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    clusters.forEach(function (cl) {
      var r = cl.r * cam.scale;
      var alpha = sizeFade(r, 12, 900);
      if (alpha <= 0.01) return;
      var c = toScreen(cam, cl.x, cl.y);
      if (!onScreen(c, r * 2.5)) return;
      glow(c[0], c[1], r * 1.6, r * 1.6, 0, "200,215,255", 0.16 * alpha);
      cl.stars.forEach(function (s) {
        star(c[0] + s.x * cam.scale, c[1] + s.y * cam.scale, s.size, s.warm ? "#ffe2b8" : "#dfe9ff", 0.85 * alpha);
      });
    });
    ctx.restore();
  }

  function drawGalaxy(cam, g, f) {
    var c = toScreen(cam, g.x, g.y);
    var r = g.r * cam.scale;
    if (r < 1.5 || !onScreen(c, r * 1.3)) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    var ang = g.angle + f * g.spin;
    var cos = Math.cos(ang);
    var sin = Math.sin(ang);
    function place(x, y) {
      return [c[0] + (x * cos - y * sin) * cam.scale, c[1] + (x * sin + y * cos) * g.tilt * cam.scale];
    }
    // Light over the arms, fading in away from the bulge; from inside the galaxy it is only a
    // faint milky band.
    var armAlpha = 0.16 * clamp((r - 20) / 120, 0, 1) * clamp(Math.log(30000 / r) / 1.2, 0.5, 1);
    if (armAlpha > 0.003) {
      g.blobs.forEach(function (bl) {
        var p = place(bl.x, bl.y);
        var br = bl.r * cam.scale;
        glow(p[0], p[1], br * 1.5, br * 1.5 * g.tilt, 0, bl.t < 0.3 ? "255,220,180" : "140,170,255",
          armAlpha * smooth(clamp((bl.t - 0.14) / 0.2, 0, 1)) * (1 - 0.7 * smooth(clamp((bl.t - 0.75) / 0.27, 0, 1))));
      });
      g.knots.forEach(function (kn) {
        var kr = kn.r * cam.scale;
        if (kr < 0.8) return;
        var p = place(kn.x, kn.y);
        glow(p[0], p[1], kr * 2.2, kr * 2.2 * g.tilt, 0, "255,110,180", armAlpha * 3);
      });
    }
    // The disc under the arms, and the bulge: round, warm, with a bright nucleus.
    var disc = clamp((r - 20) / 120, 0, 1) * clamp(Math.log(20000 / r), 0, 1);
    glow(c[0], c[1], r * 1.08, r * 1.08 * g.tilt, ang, "130,140,230", 0.14 * disc);
    glow(c[0], c[1], r * 0.6, r * 0.6 * g.tilt, ang, "190,185,240", 0.12 * disc);
    var coreR = Math.max(4, r * 0.24);
    var near = clamp(1 - (r - 500) / 3000, 0.12, 1);
    glow(c[0], c[1], coreR * 1.6, coreR * 1.6 * g.tilt, ang, "255,200,150", 0.35 * near);
    glow(c[0], c[1], coreR, coreR * g.tilt, ang, "255,225,185", 0.75 * near);
    glow(c[0], c[1], coreR * 0.3, coreR * 0.3 * g.tilt, ang, "255,248,232", 0.95 * near);
    // The stars.
    if (r > 8) {
      var fade = clamp((r - 8) / 40, 0, 1);
      var big = r > 700 ? 1.5 : r > 250 ? 1.15 : 1;
      for (var i = 0; i < g.dots.length; i++) {
        var d = g.dots[i];
        var px = c[0] + (d.x * cos - d.y * sin) * cam.scale;
        var py = c[1] + (d.x * sin + d.y * cos) * g.tilt * cam.scale;
        if (px < -6 || px > W + 6 || py < -6 || py > H + 6) continue;
        star(px, py, d.size * big, d.color, d.a * fade);
      }
    }
    ctx.restore();
  }

  function drawFarGalaxies(cam) {
    var show = clamp((cam.L - 8.6) / 1.2, 0, 1);
    if (show <= 0) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    farGalaxies.forEach(function (g) {
      var p = toScreen(cam, g.x, g.y);
      var r = g.r * cam.scale;
      glow(p[0], p[1], r * 2.2, r * 2.2 * g.squash, g.rot, g.rgb, 0.35 * show);
      glow(p[0], p[1], r * 0.6, r * 0.6 * g.squash, g.rot, "255,245,230", 0.7 * show);
    });
    ctx.restore();
  }

  function drawNeighbours(cam, f) {
    var alpha = clamp((cam.L - 3.4) / 0.8, 0, 1) * clamp((8.8 - cam.L) / 0.8, 0, 1);
    if (alpha <= 0) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    neighbours.forEach(function (n, i) {
      // Each is seen for a stretch of the pull around the zoom it was placed for; beyond it, it
      // would crowd into the middle of the frame with the others.
      var seen = alpha * clamp((n.L + 1.4 - cam.L) / 0.6, 0, 1);
      if (seen <= 0.01) return;
      var p = toScreen(cam, n.x, n.y);
      if (!onScreen(p, 60)) return;
      var r = n.size * (0.85 + 0.15 * Math.sin(f * 0.4 + i));
      glow(p[0], p[1], r * 4, r * 4, 0, n.rgb, seen);
      ctx.strokeStyle = "rgba(" + n.rgb + "," + (0.45 * seen).toFixed(3) + ")";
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

  // The sun is far beyond the planets: while the camera is close to them it hangs in the sky
  // where the frame shows it whole, hardly moving, as a far light does while the camera pulls
  // back from near things; once the planets have shrunk to its scale it takes its place
  // among them.
  var SUN_SKY = { x: 800, y: 420, r: 40 };
  function sunOnScreen(cam) {
    var p = toScreen(cam, SUN.x, SUN.y);
    var w = smooth(clamp((cam.L - 3.0) / 1.8, 0, 1));
    return { x: lerp(SUN_SKY.x, p[0], w), y: lerp(SUN_SKY.y, p[1], w), r: lerp(SUN_SKY.r, SUN.r * cam.scale, w) };
  }

  function drawSun(cam) {
    var s = sunOnScreen(cam);
    var p = [s.x, s.y];
    var r = s.r;
    var reach = Math.max(r * 6, 10);
    if (!onScreen(p, reach)) return;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    glow(p[0], p[1], reach, reach, 0, "255,150,60", 0.55);
    glow(p[0], p[1], Math.max(r * 2.2, 5), Math.max(r * 2.2, 5), 0, "255,215,140", 0.9);
    ctx.restore();
    if (r > 1) {
      var g = ctx.createRadialGradient(p[0], p[1], 0, p[0], p[1], r);
      g.addColorStop(0, "#fffdf2");
      g.addColorStop(0.8, "#ffe6a8");
      g.addColorStop(1, "#ffc46b");
      ctx.fillStyle = g;
      ctx.beginPath();
      ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  // The direction the sunlight comes from, seen from a body (unit vector).
  function sunDir(x, y) {
    var dx = SUN.x - x;
    var dy = SUN.y - y;
    var l = Math.sqrt(dx * dx + dy * dy);
    return [dx / l, dy / l];
  }

  // A lit sphere: its colours from the lit side to the night side.
  function shadeBody(p, r, light, lit, dark) {
    var g = ctx.createRadialGradient(p[0] + light[0] * r * 0.45, p[1] + light[1] * r * 0.45, r * 0.05, p[0], p[1], r * 1.25);
    g.addColorStop(0, lit);
    g.addColorStop(0.55, dark[0]);
    g.addColorStop(1, dark[1]);
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.fill();
  }

  function drawRingedPlanet(cam, f) {
    var p = toScreen(cam, RINGED.x, RINGED.y);
    var r = RINGED.r * cam.scale;
    if (r < 0.6 || !onScreen(p, r * 2.6)) return;
    var tilt = 0.3;
    var rot = -0.32;
    // The rings are opaque paint: the front half is painted again over the planet, on top of
    // the same pixels, so where the halves meet there is no seam.
    var BANDS = [[1.42, 1.62, "#8c7557"], [1.66, 1.98, "#d9bf8f"], [2.04, 2.12, "#5e4c3a"], [2.14, 2.42, "#c9a97a"]];
    function rings() {
      ctx.save();
      ctx.translate(p[0], p[1]);
      ctx.rotate(rot);
      ctx.scale(1, tilt);
      BANDS.forEach(function (bd) {
        ctx.beginPath();
        ctx.arc(0, 0, r * bd[1], 0, Math.PI * 2);
        ctx.arc(0, 0, r * bd[0], 0, Math.PI * 2, true);
        ctx.fillStyle = bd[2];
        ctx.fill();
      });
      ctx.restore();
    }
    rings();
    var light = sunDir(RINGED.x, RINGED.y);
    shadeBody(p, r, light, "#f6d49a", ["#b0733f", "#2a160c"]);
    ctx.save();
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.clip();
    ctx.translate(p[0], p[1]);
    ctx.rotate(rot);
    for (var b = -3; b <= 3; b++) {
      ctx.fillStyle = b % 2 ? "rgba(110,55,25,0.22)" : "rgba(255,235,200,0.14)";
      ctx.fillRect(-r, b * r * 0.27 + Math.sin(f * 0.05 + b) * r * 0.02 - r * 0.06, r * 2, r * 0.13);
    }
    // The rings' shadow on the planet.
    ctx.scale(1, tilt);
    ctx.beginPath();
    ctx.arc(0, -r * 0.25 / tilt, r * 1.9, 0, Math.PI * 2);
    ctx.arc(0, -r * 0.25 / tilt, r * 1.5, 0, Math.PI * 2, true);
    ctx.fillStyle = "rgba(20,10,5,0.3)";
    ctx.fill();
    ctx.restore();
    // The front half of the rings, in front of the planet.
    ctx.save();
    ctx.translate(p[0], p[1]);
    ctx.rotate(rot);
    ctx.beginPath();
    ctx.rect(-r * 3, 0, r * 6, r * 3);
    ctx.restore();
    ctx.save();
    ctx.clip();
    rings();
    ctx.restore();
  }

  function drawMoon(cam) {
    var p = toScreen(cam, MOON.x, MOON.y);
    var r = MOON.r * cam.scale;
    if (r < 0.5 || !onScreen(p, r)) return;
    shadeBody(p, r, sunDir(MOON.x, MOON.y), "#b9e4ff", ["#3d6db0", "#0c1836"]);
  }

  function drawHomePlanet(cam, f) {
    var p = toScreen(cam, 0, 0);
    var r = PLANET_R * cam.scale;
    if (r < 0.5 || !onScreen(p, r * 1.3)) return;
    var light = sunDir(0, 0);
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    var atm = ctx.createRadialGradient(p[0], p[1], r * 0.96, p[0], p[1], r * 1.16);
    atm.addColorStop(0, "rgba(140,120,255,0.5)");
    atm.addColorStop(0.5, "rgba(120,110,255,0.16)");
    atm.addColorStop(1, "rgba(120,110,255,0)");
    ctx.fillStyle = atm;
    ctx.beginPath();
    ctx.arc(p[0], p[1], r * 1.16, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
    shadeBody(p, r, light, "#8d7ee6", ["#4a3a9c", "#160f38"]);
    ctx.save();
    ctx.beginPath();
    ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
    ctx.clip();
    craters.forEach(function (cr) {
      var q = toScreen(cam, cr.x, cr.y);
      var cr2 = cr.r * cam.scale;
      if (cr2 < 0.6) return;
      ctx.beginPath();
      ctx.arc(q[0], q[1], cr2, 0, Math.PI * 2);
      ctx.fillStyle = "rgba(18,10,48,0.32)";
      ctx.fill();
      // The rim catches the light on the side away from the sun inside the bowl.
      ctx.beginPath();
      ctx.arc(q[0] - light[0] * cr2 * 0.18, q[1] - light[1] * cr2 * 0.18, cr2 * 0.82, 0, Math.PI * 2);
      ctx.fillStyle = "rgba(170,150,255,0.13)";
      ctx.fill();
    });
    ctx.restore();
    // The figure stands on top; once small it keeps a soft glow so the eye can follow it.
    var feet = toScreen(cam, 0, -PLANET_R);
    var height = FIGURE_H * cam.scale;
    var beacon = clamp((90 - height) / 60, 0, 1) * clamp((height - 1.2) / 3, 0, 1);
    if (beacon > 0) {
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      glow(feet[0], feet[1] - height * 0.55, 26 + height * 0.6, 26 + height * 0.6, 0, "255,250,230", 0.55 * beacon);
      ctx.restore();
    }
    if (height > 1) window.Stickman.draw(ctx, window.Stickman.poseAt(f / FPS), feet[0], feet[1], Math.max(height, 3), "#ffffff");
  }

  // Shooting stars cross the upper sky at set moments; each is a bright head with a fading tail.
  var METEORS = [
    { start: 30, len: 16, x0: 990, y0: 160, dx: -620, dy: 380 },
    { start: 64, len: 14, x0: 140, y0: 300, dx: 560, dy: 330 },
    { start: 98, len: 15, x0: 1040, y0: 760, dx: -640, dy: 300 },
    { start: 134, len: 14, x0: 90, y0: 190, dx: 520, dy: 230 }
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
      g.addColorStop(0, "rgba(255,255,255," + (1 - p).toFixed(3) + ")");
      g.addColorStop(1, "rgba(160,200,255,0)");
      ctx.strokeStyle = g;
      ctx.lineWidth = 4;
      ctx.lineCap = "round";
      ctx.beginPath();
      ctx.moveTo(hx, hy);
      ctx.lineTo(hx - m.dx * tail, hy - m.dy * tail);
      ctx.stroke();
      ctx.fillStyle = "rgba(255,255,255," + (1 - p).toFixed(3) + ")";
      ctx.beginPath();
      ctx.arc(hx, hy, 5, 0, Math.PI * 2);
      ctx.fill();
    });
  }

  function drawCaption(f) {
    var raw = progress(f, CAPTION, CAPTION + CAPTION_IN);
    var p = easeOut(raw);
    if (p <= 0) return;
    var moving = raw < 1;
    // A dark band under the caption keeps it clear of the sky behind.
    var band = ctx.createLinearGradient(0, 1380, 0, 1820);
    band.addColorStop(0, "rgba(2,3,10,0)");
    band.addColorStop(0.5, "rgba(2,3,10," + (0.45 * p).toFixed(3) + ")");
    band.addColorStop(1, "rgba(2,3,10,0)");
    ctx.fillStyle = band;
    ctx.fillRect(0, 1380, W, 440);
    ctx.save();
    ctx.globalAlpha = p;
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    ctx.fillStyle = "#ffffff";
    ctx.shadowColor = "rgba(0,0,0,0.6)";
    ctx.shadowBlur = 30;
    ctx.font = "800 124px " + FONT;
    var y1 = 1580 + 40 * (1 - p);
    ctx.fillText("Zoom out.", W / 2, y1);
    pushText("Zoom out.", W / 2, y1, p, moving);
    ctx.font = "500 48px " + FONT;
    ctx.fillStyle = "rgba(220,225,255,0.9)";
    var y2 = 1670 + 40 * (1 - p);
    ctx.fillText("Everything looks smaller from here.", W / 2, y2);
    pushText("Everything looks smaller from here.", W / 2, y2, p, moving);
    ctx.restore();
  }

  function drawVignette() {
    var g = ctx.createRadialGradient(W / 2, H / 2, H * 0.3, W / 2, H / 2, H * 0.75);
    g.addColorStop(0, "rgba(0,0,0,0)");
    g.addColorStop(1, "rgba(0,0,0,0.5)");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
  }

  // A fixed, faint grain over the frame: it breaks the 8-bit steps of the wide soft glows.
  var grain = document.createElement("canvas");
  grain.width = W;
  grain.height = H;
  (function () {
    var gctx = grain.getContext("2d");
    var img = gctx.createImageData(W, H);
    var gr = mulberry32(77);
    for (var i = 0; i < W * H; i++) {
      var v = gr() < 0.5 ? 255 : 0;
      img.data[i * 4] = img.data[i * 4 + 1] = img.data[i * 4 + 2] = v;
      img.data[i * 4 + 3] = Math.floor(gr() * 4);
    }
    gctx.putImageData(img, 0, 0);
  })();

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    var cam = camera(f);
    window.__canvasTexts = [];
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    drawBackground(cam);
    drawSky(f);
    drawNebulae(cam);
    drawStars(cam, f);
    drawClusters(cam);
    drawFarGalaxies(cam);
    companions.forEach(function (g) { drawGalaxy(cam, g, f); });
    drawGalaxy(cam, mainGalaxy, f);
    drawNeighbours(cam, f);
    drawSun(cam);
    drawRingedPlanet(cam, f);
    drawMoon(cam);
    drawHomePlanet(cam, f);
    drawMeteors(f);
    drawVignette();
    ctx.drawImage(grain, 0, 0);
    drawCaption(f);
  }

  var current = 0;
  window.addEventListener("hf-seek", function (e) {
    var d = e.detail;
    current = typeof d === "number" ? d : d && typeof d.time === "number" ? d.time : 0;
    draw(current);
  });
  draw(0);
  // Canvas text does not load a font by itself: ask for it and draw again once it is there.
  if (document.fonts && document.fonts.load) {
    document.fonts.load("800 124px " + FONT).then(function () { draw(current); }, function () {});
  }

  // The timeline only carries the length; the drawing follows the time of every seek.
  var tl = gsap.timeline({ paused: true });
  tl.set({}, {}, DURATION);
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
})();

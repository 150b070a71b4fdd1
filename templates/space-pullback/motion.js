// Space pullback: the camera pulls back from a stick figure on a tiny planet, past a ringed
// planet and the sun, through the stars and clouds of its galaxy, out into a sky of galaxies,
// with shooting stars on the way. Every frame is drawn from the time alone; the world is laid
// out by a seeded generator and a few hand-placed things that compose the key moments.
(async function () {
  "use strict";

  // The pictures made at load (the galaxies' stars above all) take most of a second on a slow
  // machine, and a player's frame shares its thread with the page around it: there the work is
  // cut in slices, done in the same order, and the page gets its turn between two of them (a
  // message's task, unlike a timer's, is not held back a few milliseconds). Only then does the
  // film answer seeks and give out its timeline. A page of its own (a render's), a hidden one or
  // one under the engine's virtual clock awaits nothing: all of it is done before this returns.
  var slicing = inPlayer();
  function yieldToPage() {
    return new Promise(function (resolve) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  // How many stars a slice draws or stamps.
  var SLICE_STARS = 1500;

  var FPS = 30;
  var DURATION = 5.333;
  var W = 1080;
  var H = 1920;
  var FONT = '"Inter", sans-serif';

  // The caption fades in once the galaxy has settled (frames).
  var CAPTION = 122;
  var CAPTION_IN = 16;

  var canvas = document.getElementById("stage");
  var ctx = context(canvas);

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

  function newCanvas(w, h) {
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  }
  // Every canvas is drawn by the CPU: on a software GL, WebKit's accelerated canvas copies the
  // whole frame on every change, which costs more than all of this drawing.
  function context(c) {
    return c.getContext("2d", { willReadFrequently: true });
  }

  // The frame is one canvas, the stage: each layer the page composes costs on every frame.
  // The sky behind everything sharp is soft light only (the backdrop, clouds of gas, the light
  // of clusters and galaxies), so it is drawn on a canvas of its own at a sixth of the frame's
  // size, a thirty-sixth of the pixels to fill, and the stage starts each frame from it
  // stretched. Then the stage gets everything sharp, the veil (vignette and grain, drawn once)
  // and the caption. Each frame is drawn in two passes: "sky" fills the sky, "main" the stage.
  var SKY_SCALE = 6;
  var skyCanvas = newCanvas(W / SKY_SCALE, H / SKY_SCALE);
  var skyCtx = context(skyCanvas);
  // Stretching the sky smoothly to the frame's size costs more than the rest of the stage's
  // drawing. While the sky holds only gentle slopes of light it is stretched smoothly to a
  // third of the frame's size (`skyUp`) and from there copied three times larger pixel by
  // pixel, for a third of the cost: where light changes by at most SKY_STEP_MAX of a shade a
  // pixel, a step every 3 px is lost under the grain. A frame whose sky has a steeper slope
  // (the sun hanging in it, a bright bulge, the home planet's rim of air) is stretched
  // smoothly all the way. `skySteep` is the steepest slope drawn on the sky this frame, as a
  // glow's strength over its width in px.
  var SKY_UP = 3;
  var SKY_STEP_MAX = 1;
  var skyUp = newCanvas(W / SKY_UP, H / SKY_UP);
  var skyUpCtx = context(skyUp);
  var skySteep = 0;
  // A bell of strength a and width w falls by at most 1.84 * 255 * a / w shades a pixel.
  function gentle(steep) {
    return 1.84 * 255 * steep <= SKY_STEP_MAX;
  }
  function gentleSky() {
    return gentle(skySteep);
  }
  // A glow too steep for the sky is drawn on the stage instead while its box (px^2 over 4)
  // is this small, unless the sky of this frame is steep anyway (`steepToStage`).
  var STEEP_ON_STAGE = 90000;
  var steepToStage = true;
  // Paints the sky of this frame on `c` over its whole size (`c` is the stage, or clipped to
  // a part of it), the same way for the whole frame.
  function paintSky(c) {
    if (!gentleSky()) {
      c.drawImage(skyCanvas, 0, 0, W, H);
      return;
    }
    c.imageSmoothingEnabled = false;
    c.drawImage(skyUp, 0, 0, W, H);
    c.imageSmoothingEnabled = true;
  }
  // The widest glows (clouds of gas, the backdrop's) are softer still: they are drawn on a
  // haze at a fifteenth of the frame's size, stretched onto the sky.
  var HAZE_SCALE = 15;
  var haze = newCanvas(W / HAZE_SCALE, H / HAZE_SCALE);
  var hazeCtx = context(haze);
  // A glow is soft enough for the sky, or the haze, when it is at least this wide (px):
  // stretched, it cannot be told from drawing it in place.
  var SKY_GLOW_MIN = 64;
  var HAZE_GLOW_MIN = 120;
  var pass = "main";

  // A soft round glow whose light falls off like a bell, so it shows no rings. `rgb` is
  // "r,g,b"; the ellipse is rx by ry, turned by rot. Glows add their light to what is under
  // them, so a glow of the backdrop (`deep`) that is wide enough is drawn on the sky.
  var BELL = [];
  for (var bi = 0; bi <= 10; bi++) {
    var bp = bi / 10;
    BELL.push([bp, (Math.exp(-4.6 * bp * bp) - Math.exp(-4.6)) / (1 - Math.exp(-4.6))]);
  }
  // A glow is stamped from a picture of the bell made at the glow's own strength, so it adds
  // the light a gradient of that strength would: a picture at full strength stamped at a low
  // opacity rounds every pixel it touches up, and many faint glows on each other would show
  // it. Strengths come in steps of GLOW_STEP (a step of 3% is not seen), so a few pictures
  // per colour serve every glow.
  var GLOW_PX = 32;
  var GLOW_STEP = Math.log(1.03);
  var glowPictures = {};
  function glowPicture(rgb, alpha) {
    var level = Math.round(Math.log(Math.min(1, alpha)) / GLOW_STEP);
    var key = rgb + "/" + level;
    var pic = glowPictures[key];
    if (pic) return pic;
    var strength = Math.exp(level * GLOW_STEP);
    var c = newCanvas(GLOW_PX, GLOW_PX);
    var g = context(c);
    var grad = g.createRadialGradient(GLOW_PX / 2, GLOW_PX / 2, 0, GLOW_PX / 2, GLOW_PX / 2, GLOW_PX / 2);
    for (var i = 0; i < BELL.length; i++) {
      grad.addColorStop(BELL[i][0], "rgba(" + rgb + "," + (strength * BELL[i][1]).toFixed(4) + ")");
    }
    g.fillStyle = grad;
    g.fillRect(0, 0, GLOW_PX, GLOW_PX);
    return (glowPictures[key] = c);
  }
  function glow(x, y, rx, ry, rot, rgb, alpha, deep) {
    if (alpha <= 0.003 || rx < 0.5) return;
    var reach = Math.max(rx, ry);
    if (x < -reach || x > W + reach || y < -reach || y > H + reach) return;
    var width = Math.min(rx, ry);
    var onSky = !!deep && width >= SKY_GLOW_MIN;
    // A steep glow that is cheap to draw in place is drawn on the stage, so that the sky can
    // stay gentle.
    var steep = Math.min(1, alpha) / width;
    if (onSky && steepToStage && !gentle(steep) && rx * ry <= STEEP_ON_STAGE) onSky = false;
    if (onSky !== (pass === "sky")) return;
    if (onSky) skySteep = Math.max(skySteep, steep);
    if (onSky && width >= HAZE_GLOW_MIN) {
      stampGlow(hazeCtx, x, y, rx, ry, rot, rgb, alpha, 1 / HAZE_SCALE);
    } else if (onSky) {
      stampGlow(skyCtx, x, y, rx, ry, rot, rgb, alpha, 1 / SKY_SCALE);
    } else {
      stampGlow(ctx, x, y, rx, ry, rot, rgb, alpha, 1);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    }
  }
  // Draws a glow on `c` (which adds light: "lighter"), whose pixels are `k` of the frame's.
  // Each call to a canvas costs more than most of what it draws here, so a glow is two.
  function stampGlow(c, x, y, rx, ry, rot, rgb, alpha, k) {
    var cos = Math.cos(rot);
    var sin = Math.sin(rot);
    var sy = (k * ry) / rx;
    c.setTransform(k * cos, k * sin, -sy * sin, sy * cos, x * k, y * k);
    c.drawImage(glowPicture(rgb, alpha), -rx, -rx, 2 * rx, 2 * rx);
  }
  // How much a thing of this size on screen (px) shows: it fades in as it grows past `from`
  // and out again as it grows beyond `to`, where it would only be a tint over the whole frame.
  function sizeFade(px, from, to) {
    return clamp(Math.log(px / from) / 0.8, 0, 1) * clamp(Math.log(to / px) / 0.9, 0, 1);
  }

  // Stars are round: a bright core in a soft rim, stamped from a small picture made once per
  // colour ("#rrggbb"), so thousands of them a frame cost little. `size` is the core's width.
  var STAR_PX = 32;
  var starSprites = {};
  function starSprite(color) {
    var sprite = starSprites[color];
    if (sprite) return sprite;
    var rgb = [1, 3, 5].map(function (i) { return parseInt(color.slice(i, i + 2), 16); }).join(",");
    sprite = newCanvas(STAR_PX, STAR_PX);
    var g = context(sprite);
    var grad = g.createRadialGradient(16, 16, 0, 16, 16, 16);
    grad.addColorStop(0, "rgba(255,255,255,1)");
    grad.addColorStop(0.18, "rgba(" + rgb + ",1)");
    grad.addColorStop(0.42, "rgba(" + rgb + ",0.55)");
    grad.addColorStop(0.7, "rgba(" + rgb + ",0.12)");
    grad.addColorStop(1, "rgba(" + rgb + ",0)");
    g.fillStyle = grad;
    g.fillRect(0, 0, STAR_PX, STAR_PX);
    return (starSprites[color] = sprite);
  }
  // A star costs half as much to stamp when the stamp is copied unscaled onto whole pixels. So
  // each star size (its radius to a tenth of a pixel) has a picture of the star at every one of
  // STAR_LEVELS opacities (columns) and at every offset of STAR_SUB to a pixel (rows), and a
  // star is copied whole to its place, at most a quarter of a pixel from where it lies.
  var STAR_LEVELS = 48;
  var STAR_SUB = 2;
  var starStamps = {};
  function starStamp(color, tenths) {
    var key = color + "/" + tenths;
    var st = starStamps[key];
    if (st) return st;
    var r = tenths / 10;
    var pad = Math.ceil(r) + 1;
    var box = 2 * pad + 1;
    var c = newCanvas(box * STAR_LEVELS, box * STAR_SUB * STAR_SUB);
    var g = context(c);
    var sprite = starSprite(color);
    for (var sub = 0; sub < STAR_SUB * STAR_SUB; sub++) {
      var ox = pad + (sub % STAR_SUB) / STAR_SUB - r;
      var oy = sub * box + pad + Math.floor(sub / STAR_SUB) / STAR_SUB - r;
      for (var l = 1; l <= STAR_LEVELS; l++) {
        g.globalAlpha = l / STAR_LEVELS;
        g.drawImage(sprite, (l - 1) * box + ox, oy, 2 * r, 2 * r);
      }
    }
    return (starStamps[key] = { pic: c, box: box, pad: pad });
  }
  // The radius of a star of this size, in tenths of a pixel.
  function starTenths(size) {
    return Math.round(size * 11);
  }
  // The stamps of a star of this size and colour; each star keeps its own, found at load.
  function stampFor(color, size) {
    return starStamp(color, starTenths(size));
  }
  // Draws a star from its stamps `st` on the stage, which adds light ("lighter") with no
  // transform and full opacity.
  function star(x, y, st, alpha) {
    if (alpha <= 0.01) return;
    var level = Math.max(1, Math.min(STAR_LEVELS, Math.round(alpha * STAR_LEVELS)));
    var qx = Math.round(x * STAR_SUB);
    var qy = Math.round(y * STAR_SUB);
    var ix = Math.floor(qx / STAR_SUB);
    var iy = Math.floor(qy / STAR_SUB);
    var sub = qx - ix * STAR_SUB + (qy - iy * STAR_SUB) * STAR_SUB;
    ctx.drawImage(st.pic, (level - 1) * st.box, sub * st.box, st.box, st.box, ix - st.pad, iy - st.pad, st.box, st.box);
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
  var SKY_STAR = "#ffffff";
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
  function clusterColor(s) {
    return s.warm ? "#ffe2b8" : "#dfe9ff";
  }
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
  var backdrop = (function () {
    var c = newCanvas(W / SKY_SCALE, H / SKY_SCALE);
    var g = context(c);
    var grad = g.createLinearGradient(0, 0, 0, c.height);
    grad.addColorStop(0, "#03040c");
    grad.addColorStop(0.55, "#090c24");
    grad.addColorStop(1, "#150d30");
    g.fillStyle = grad;
    g.fillRect(0, 0, c.width, c.height);
    return c;
  })();
  // The sky starts from the backdrop: a gradient and three broad glows drifting apart. All
  // the sky's and the haze's glows add their light; the haze is added to the sky at the end.
  function drawBackground(cam) {
    skyCtx.setTransform(1, 0, 0, 1, 0, 0);
    skyCtx.globalAlpha = 1;
    skyCtx.globalCompositeOperation = "source-over";
    skyCtx.drawImage(backdrop, 0, 0);
    skyCtx.globalCompositeOperation = "lighter";
    hazeCtx.setTransform(1, 0, 0, 1, 0, 0);
    hazeCtx.clearRect(0, 0, haze.width, haze.height);
    hazeCtx.globalCompositeOperation = "lighter";
    var drift = cam.L * 30;
    glow(260 + drift, 520, 760, 620, 0.3, "110,60,190", 0.2, true);
    glow(860 - drift * 0.6, 1400, 820, 700, -0.4, "40,100,200", 0.16, true);
    glow(600, 900 - drift * 0.4, 560, 480, 0, "200,70,140", 0.08, true);
  }

  function drawSky(f) {
    skyStars.forEach(function (s) {
      star(s.x, s.y, s.stamp, s.a * (0.75 + 0.25 * Math.sin(f * 0.3 + s.tw)));
    });
  }

  function drawNebulae(cam) {
    nebulae.forEach(function (n) {
      var r = n.r * cam.scale;
      var alpha = n.a * sizeFade(r, 220, 2600) * clamp((10 - cam.L) / 0.9, 0, 1);
      if (alpha <= 0.003) return;
      var p = toScreen(cam, n.x, n.y);
      glow(p[0], p[1], r, r * n.squash, n.rot, n.rgb, alpha, true);
    });
  }

  function drawStars(cam, f) {
    shells.forEach(function (shell) {
      var spread = shell.radius * cam.scale;
      var alpha = clamp(Math.log(spread / 150) / 1.2, 0, 1) * clamp(Math.log(6000 / spread) / 0.9, 0, 1);
      if (alpha <= 0.01) return;
      var ax = cam.ax - cam.fx * cam.scale;
      var ay = cam.ay - cam.fy * cam.scale;
      shell.stars.forEach(function (s) {
        var x = ax + s.x * cam.scale;
        var y = ay + s.y * cam.scale;
        if (x < -10 || x > W + 10 || y < -10 || y > H + 10) return;
        star(x, y, s.stamp, alpha * (0.65 + 0.35 * Math.sin(f * 0.35 + s.tw)));
      });
    });
  }

  function drawClusters(cam) {
    clusters.forEach(function (cl) {
      var r = cl.r * cam.scale;
      var alpha = sizeFade(r, 12, 900);
      if (alpha <= 0.01) return;
      var c = toScreen(cam, cl.x, cl.y);
      if (!onScreen(c, r * 2.5)) return;
      glow(c[0], c[1], r * 1.6, r * 1.6, 0, "200,215,255", 0.16 * alpha, true);
      if (pass === "sky") return;
      cl.stars.forEach(function (s) {
        star(c[0] + s.x * cam.scale, c[1] + s.y * cam.scale, s.stamp, 0.85 * alpha);
      });
    });
  }

  // A galaxy's light, centred on (cx, cy) at `r` px, turned by `ang` and drawn by `light`
  // (x, y, rx, ry, rot, rgb, alpha). Light over the arms, fading in away from the bulge (from
  // inside the galaxy it is only a faint milky band), and the disc under the arms. Until the
  // galaxy is LIGHT_GROWN px it all grows in strength with its size, by lightGrowth(r), and
  // `grown` draws it at full strength.
  var LIGHT_GROWN = 140;
  function lightGrowth(r) {
    return clamp((r - 20) / (LIGHT_GROWN - 20), 0, 1);
  }
  function galaxyLight(g, cx, cy, r, ang, light, grown) {
    var s = r / g.r;
    var cos = Math.cos(ang);
    var sin = Math.sin(ang);
    function place(x, y) {
      return [cx + (x * cos - y * sin) * s, cy + (x * sin + y * cos) * g.tilt * s];
    }
    var growth = grown ? 1 : lightGrowth(r);
    var armAlpha = 0.16 * growth * clamp(Math.log(30000 / r) / 1.2, 0.5, 1);
    if (armAlpha > 0.003) {
      g.blobs.forEach(function (bl) {
        var p = place(bl.x, bl.y);
        var br = bl.r * s;
        light(p[0], p[1], br * 1.5, br * 1.5 * g.tilt, 0, bl.t < 0.3 ? "255,220,180" : "140,170,255",
          armAlpha * smooth(clamp((bl.t - 0.14) / 0.2, 0, 1)) * (1 - 0.7 * smooth(clamp((bl.t - 0.75) / 0.27, 0, 1))));
      });
      g.knots.forEach(function (kn) {
        var kr = kn.r * s;
        if (kr < 0.8) return;
        var p = place(kn.x, kn.y);
        light(p[0], p[1], kr * 2.2, kr * 2.2 * g.tilt, 0, "255,110,180", armAlpha * 3);
      });
    }
    var disc = growth * clamp(Math.log(20000 / r), 0, 1);
    light(cx, cy, r * 1.08, r * 1.08 * g.tilt, ang, "130,140,230", 0.14 * disc);
    light(cx, cy, r * 0.6, r * 0.6 * g.tilt, ang, "190,185,240", 0.12 * disc);
  }
  function drawGalaxy(cam, g, f) {
    var c = toScreen(cam, g.x, g.y);
    var r = g.r * cam.scale;
    if (r < 1.5 || !onScreen(c, r * 1.3)) return;
    var ang = g.angle + f * g.spin;
    // Near the end the galaxy's stars come from a picture (see makeGalaxyShots). Its stars add
    // to the galaxy's light, so that light is drawn on the stage with them, not on the sky.
    var shot = r > 8 ? galaxyShot(g, r) : null;
    if (!shot) {
      galaxyLight(g, c[0], c[1], r, ang, function (x, y, rx, ry, rot, rgb, alpha) {
        glow(x, y, rx, ry, rot, rgb, alpha, true);
      });
    }
    // The bulge: round, warm, with a bright nucleus.
    var coreR = Math.max(4, r * 0.24);
    var near = clamp(1 - (r - 500) / 3000, 0.12, 1);
    glow(c[0], c[1], coreR * 1.6, coreR * 1.6 * g.tilt, ang, "255,200,150", 0.35 * near, !shot);
    glow(c[0], c[1], coreR, coreR * g.tilt, ang, "255,225,185", 0.75 * near, !shot);
    glow(c[0], c[1], coreR * 0.3, coreR * 0.3 * g.tilt, ang, "255,248,232", 0.95 * near, !shot);
    // The stars.
    if (r <= 8 || pass !== "main") return;
    var fade = clamp((r - 8) / 40, 0, 1);
    if (shot) {
      // The picture nearest this size, scaled to it and turned by how far the galaxy has spun
      // since it was made: the turn happens in the galaxy's tilted plane.
      var lambda = r / shot.r;
      var turn = ang - shot.ang;
      var a = lambda * Math.cos(turn);
      var b = lambda * Math.sin(turn) * g.tilt;
      var cc = (-lambda * Math.sin(turn)) / g.tilt;
      var dd = a;
      ctx.setTransform(a, b, cc, dd, c[0] - a * shot.ox - cc * shot.oy, c[1] - b * shot.ox - dd * shot.oy);
      var growth = lightGrowth(r);
      if (shot.light && growth > 0) {
        ctx.globalAlpha = growth;
        ctx.drawImage(shot.light, 0, 0);
      }
      ctx.globalAlpha = fade;
      ctx.drawImage(shot.pic, 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
    } else {
      var big = starScale(r);
      var s = cam.scale;
      var cos = Math.cos(ang);
      var sin = Math.sin(ang);
      for (var i = 0; i < g.dots.length; i++) {
        var d = g.dots[i];
        var px = c[0] + (d.x * cos - d.y * sin) * s;
        var py = c[1] + (d.x * sin + d.y * cos) * g.tilt * s;
        if (px < -6 || px > W + 6 || py < -6 || py > H + 6) continue;
        if (d.big !== big) {
          d.big = big;
          d.stamp = stampFor(d.color, d.size * big);
        }
        star(px, py, d.stamp, d.a * fade);
      }
    }
  }

  // Stars of a galaxy are drawn larger once it is large on screen.
  function starScale(r) {
    return r > 700 ? 1.5 : r > 250 ? 1.15 : 1;
  }

  // Once the galaxies are whole in the frame (the last second and a half, as the camera
  // settles) every star of theirs would be drawn each frame, tens of thousands. Instead each
  // galaxy's stars are drawn at load into pictures a step of SHOT_STEP in size apart (from its
  // size in the last frame up to SHOT_MAX px), and each frame stamps the nearest one, scaled
  // by at most half a step: a star is drawn at most an eighth larger or smaller than in place.
  // The galaxy's arms and disc are drawn into pictures too, with the stars where their light
  // only scales with the galaxy, apart at full strength where it also grows (and stamped at
  // the strength of the moment). A picture holds only the part of the galaxy that the frames
  // using it show.
  var SHOT_STEP = 1.25;
  var SHOT_MAX = 2400;
  function galaxyView(g, f) {
    var cam = camera(f);
    return { c: toScreen(cam, g.x, g.y), r: g.r * cam.scale, ang: g.angle + f * g.spin };
  }
  function shotLevel(g, r) {
    if (r > SHOT_MAX || r <= 8) return -1;
    var best = -1;
    for (var k = 0; k < g.shotSizes.length; k++) {
      var R = g.shotSizes[k];
      if (starScale(R) !== starScale(r)) continue;
      if (best < 0 || Math.abs(Math.log(r / R)) < Math.abs(Math.log(r / g.shotSizes[best]))) best = k;
    }
    return best;
  }
  function galaxyShot(g, r) {
    var k = shotLevel(g, r);
    return k < 0 ? null : g.shots[k];
  }
  async function makeGalaxyShots(g) {
    g.shotSizes = [];
    g.shots = [];
    var rEnd = galaxyView(g, DURATION * FPS).r;
    for (var R = rEnd; R <= SHOT_MAX * Math.sqrt(SHOT_STEP); R *= SHOT_STEP) g.shotSizes.push(R);
    // The frames that use each picture, sampled finely: the part of the picture they show (in
    // picture pixels from the galaxy's centre) and the galaxy's turn over them.
    var spans = g.shotSizes.map(function () {
      return { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity, a0: Infinity, a1: -Infinity };
    });
    var edge = 12;
    for (var f = 0; f <= DURATION * FPS; f += 0.125) {
      var v = galaxyView(g, f);
      var k = shotLevel(g, v.r);
      if (k < 0 || !onScreen(v.c, v.r * 1.3)) continue;
      var sp = spans[k];
      sp.a0 = Math.min(sp.a0, v.ang);
      sp.a1 = Math.max(sp.a1, v.ang);
      var zoom = g.shotSizes[k] / v.r;
      sp.x0 = Math.min(sp.x0, (-edge - v.c[0]) * zoom);
      sp.x1 = Math.max(sp.x1, (W + edge - v.c[0]) * zoom);
      sp.y0 = Math.min(sp.y0, (-edge - v.c[1]) * zoom);
      sp.y1 = Math.max(sp.y1, (H + edge - v.c[1]) * zoom);
    }
    for (var k = 0; k < g.shotSizes.length; k++) {
      var R = g.shotSizes[k];
      var sp = spans[k];
      if (sp.x0 === Infinity) {
        g.shots.push(null);
        continue;
      }
      var ang = (sp.a0 + sp.a1) / 2;
      var cos = Math.cos(ang);
      var sin = Math.sin(ang);
      var s = R / g.r;
      var big = starScale(R);
      // Never larger than the galaxy and its light.
      var reach = 1.2 * R + edge;
      var x0 = Math.floor(Math.max(sp.x0, -reach));
      var y0 = Math.floor(Math.max(sp.y0, -reach));
      var x1 = Math.ceil(Math.min(sp.x1, reach));
      var y1 = Math.ceil(Math.min(sp.y1, reach));
      var c = newCanvas(x1 - x0, y1 - y0);
      var pc = context(c);
      pc.globalCompositeOperation = "lighter";
      function drawLight(lc) {
        galaxyLight(g, -x0, -y0, R, ang, function (x, y, rx, ry, rot, rgb, alpha) {
          if (alpha <= 0.003 || rx < 0.5) return;
          stampGlow(lc, x, y, rx, ry, rot, rgb, alpha, 1);
        }, true);
        lc.setTransform(1, 0, 0, 1, 0, 0);
      }
      var light = null;
      if (R / Math.sqrt(SHOT_STEP) >= LIGHT_GROWN) {
        drawLight(pc);
      } else {
        var lc = newCanvas(c.width, c.height);
        var lctx = context(lc);
        lctx.globalCompositeOperation = "lighter";
        drawLight(lctx);
        light = lc;
      }
      for (var i = 0; i < g.dots.length; i++) {
        if (slicing && i % SLICE_STARS === 0) await yieldToPage();
        var d = g.dots[i];
        var px = (d.x * cos - d.y * sin) * s - x0;
        var py = (d.x * sin + d.y * cos) * g.tilt * s - y0;
        if (px < -6 || px > c.width + 6 || py < -6 || py > c.height + 6 || d.a <= 0.01) continue;
        var rr = d.size * big * 1.1;
        pc.globalAlpha = Math.min(1, d.a);
        pc.drawImage(starSprite(d.color), px - rr, py - rr, 2 * rr, 2 * rr);
      }
      g.shots.push({ r: R, ang: ang, ox: -x0, oy: -y0, light: light, pic: c });
    }
  }
  var galaxies = companions.concat([mainGalaxy]);
  for (var gi = 0; gi < galaxies.length; gi++) {
    // Where nothing is awaited it is all done before the call returns.
    var made = makeGalaxyShots(galaxies[gi]);
    if (slicing) await made;
  }

  // The stamps of the stars drawn one by one, made at load so that no frame waits for them
  // (the home galaxy's are drawn one by one while it is larger than its largest picture).
  var stamping = [function (s) { s.stamp = stampFor(SKY_STAR, s.size); }];
  var stamped = [skyStars];
  shells.forEach(function (shell) {
    stamping.push(function (s) { s.stamp = stampFor(s.hue, s.size); });
    stamped.push(shell.stars);
  });
  clusters.forEach(function (cl) {
    stamping.push(function (s) { s.stamp = stampFor(clusterColor(s), s.size); });
    stamped.push(cl.stars);
  });
  stamping.push(function (d) {
    d.big = starScale(SHOT_MAX);
    d.stamp = stampFor(d.color, d.size * d.big);
  });
  stamped.push(mainGalaxy.dots);
  var stamps = 0;
  for (var si = 0; si < stamped.length; si++) {
    for (var sj = 0; sj < stamped[si].length; sj++) {
      if (slicing && ++stamps % SLICE_STARS === 0) await yieldToPage();
      stamping[si](stamped[si][sj]);
    }
  }

  function drawFarGalaxies(cam) {
    var show = clamp((cam.L - 8.6) / 1.2, 0, 1);
    if (show <= 0) return;
    farGalaxies.forEach(function (g) {
      var p = toScreen(cam, g.x, g.y);
      var r = g.r * cam.scale;
      glow(p[0], p[1], r * 2.2, r * 2.2 * g.squash, g.rot, g.rgb, 0.35 * show);
      glow(p[0], p[1], r * 0.6, r * 0.6 * g.squash, g.rot, "255,245,230", 0.7 * show);
    });
  }

  function drawNeighbours(cam, f) {
    var alpha = clamp((cam.L - 3.4) / 0.8, 0, 1) * clamp((8.8 - cam.L) / 0.8, 0, 1);
    if (alpha <= 0) return;
    ctx.lineWidth = 1.5;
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
      ctx.beginPath();
      ctx.moveTo(p[0] - r * 5, p[1]);
      ctx.lineTo(p[0] + r * 5, p[1]);
      ctx.moveTo(p[0], p[1] - r * 5);
      ctx.lineTo(p[0], p[1] + r * 5);
      ctx.stroke();
    });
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
    glow(p[0], p[1], reach, reach, 0, "255,150,60", 0.55, true);
    glow(p[0], p[1], Math.max(r * 2.2, 5), Math.max(r * 2.2, 5), 0, "255,215,140", 0.9, true);
    if (r > 1 && pass === "main") {
      ctx.save();
      ctx.globalCompositeOperation = "source-over";
      var g = ctx.createRadialGradient(p[0], p[1], 0, p[0], p[1], r);
      g.addColorStop(0, "#fffdf2");
      g.addColorStop(0.8, "#ffe6a8");
      g.addColorStop(1, "#ffc46b");
      ctx.fillStyle = g;
      ctx.beginPath();
      ctx.arc(p[0], p[1], r, 0, Math.PI * 2);
      ctx.fill();
      ctx.restore();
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
  // Paints the body between the radii `inner` and `outer` (by default all of it).
  function shadeBody(p, r, light, lit, dark, c, inner, outer) {
    c = c || ctx;
    var g = c.createRadialGradient(p[0] + light[0] * r * 0.45, p[1] + light[1] * r * 0.45, r * 0.05, p[0], p[1], r * 1.25);
    g.addColorStop(0, lit);
    g.addColorStop(0.55, dark[0]);
    g.addColorStop(1, dark[1]);
    c.fillStyle = g;
    c.beginPath();
    c.arc(p[0], p[1], outer || r, 0, Math.PI * 2);
    if (inner > 0) c.arc(p[0], p[1], inner, 0, Math.PI * 2, true);
    c.fill();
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

  // The home planet, with its atmosphere. Large on screen (from PLANET_ON_SKY px), its smooth
  // shading is painted on the sky, last, and the stage only paints a ring at its edge, where the
  // sky's stretched pixels would blur it (PLANET_RIM px wide, the sky's planet PLANET_RIM / 2
  // smaller), after showing the sky again over what the stage holds inside it; the craters go
  // on the stage.
  var PLANET_ON_SKY = 200;
  var PLANET_RIM = 16;
  var PLANET_LIT = ["#8d7ee6", ["#4a3a9c", "#160f38"]];
  function planetAtmosphere(c, p, r) {
    c.save();
    c.globalCompositeOperation = "lighter";
    var atm = c.createRadialGradient(p[0], p[1], r * 0.96, p[0], p[1], r * 1.16);
    atm.addColorStop(0, "rgba(140,120,255,0.5)");
    atm.addColorStop(0.5, "rgba(120,110,255,0.16)");
    atm.addColorStop(1, "rgba(120,110,255,0)");
    c.fillStyle = atm;
    // Only the ring outside the planet shows: the planet is opaque.
    c.beginPath();
    c.arc(p[0], p[1], r * 1.16, 0, Math.PI * 2);
    c.arc(p[0], p[1], Math.max(0, r - PLANET_RIM), 0, Math.PI * 2, true);
    c.fill();
    c.restore();
  }
  // Shows the sky again on the stage inside the circle of radius `inner` around (cx, cy), and
  // nowhere beyond the circle of radius `outer`, through bands of whole rectangles: clipping
  // to the circle's own shape, thousands of pixels wide, costs several times as much.
  function skyInDisc(cx, cy, inner, outer) {
    var y = Math.max(0, Math.floor(cy - inner));
    var end = Math.min(H, Math.ceil(cy + inner));
    ctx.save();
    ctx.beginPath();
    while (y < end) {
      // A band may be as wide as the outer circle is at its row farthest from the centre, and
      // must be as wide as the inner circle is at its row nearest the centre.
      for (var h = Math.min(256, end - y); ; h = Math.ceil(h / 2)) {
        var far = Math.max(Math.abs(y - cy), Math.abs(y + h - cy));
        var near = y <= cy && cy <= y + h ? 0 : Math.min(Math.abs(y - cy), Math.abs(y + h - cy));
        var wOut = far < outer ? Math.sqrt(outer * outer - far * far) : 0;
        var wIn = near < inner ? Math.sqrt(inner * inner - near * near) : 0;
        if (wOut >= wIn || h === 1) break;
      }
      if (wIn > 0) ctx.rect(cx - wOut, y, 2 * wOut, h);
      y += h;
    }
    ctx.clip();
    ctx.globalCompositeOperation = "source-over";
    paintSky(ctx);
    ctx.restore();
  }
  // How steep the home planet makes the sky (see gentle): its rim of air, painted on the sky
  // while the planet is large, brightens by some 870 / r shades a pixel.
  function planetSteep(cam) {
    var r = PLANET_R * cam.scale;
    if (r < PLANET_ON_SKY || !onScreen(toScreen(cam, 0, 0), r * 1.3)) return 0;
    return 870 / (1.84 * 255 * r);
  }
  function drawHomePlanet(cam, f) {
    var p = toScreen(cam, 0, 0);
    var r = PLANET_R * cam.scale;
    if (r < 0.5 || !onScreen(p, r * 1.3)) return;
    var light = sunDir(0, 0);
    var onSky = r >= PLANET_ON_SKY;
    if (pass === "sky") {
      if (!onSky) return;
      skyCtx.save();
      skyCtx.setTransform(1 / SKY_SCALE, 0, 0, 1 / SKY_SCALE, 0, 0);
      planetAtmosphere(skyCtx, p, r);
      skyCtx.globalCompositeOperation = "source-over";
      shadeBody(p, r, light, PLANET_LIT[0], PLANET_LIT[1], skyCtx, 0, r - PLANET_RIM / 2);
      skyCtx.restore();
      return;
    }
    if (onSky) {
      skyInDisc(p[0], p[1], r - PLANET_RIM + 1, r - 1);
      shadeBody(p, r, light, PLANET_LIT[0], PLANET_LIT[1], ctx, r - PLANET_RIM);
    } else {
      planetAtmosphere(ctx, p, r);
      shadeBody(p, r, light, PLANET_LIT[0], PLANET_LIT[1]);
    }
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

  // The caption, over the veil from y = CAPTION_TOP down: a dark band under it keeps it clear
  // of the sky behind; it rises into place as it fades in.
  var CAPTION_TOP = 1380;
  var CAPTION_LINES = [
    { text: "Zoom out.", font: "800 124px " + FONT, color: "#ffffff", y: 1580 },
    { text: "Everything looks smaller from here.", font: "500 48px " + FONT, color: "rgba(220,225,255,0.9)", y: 1670 }
  ];
  var CAPTION_H = 440;
  // The band and the lines are drawn once, at full strength, and stamped at the caption's
  // opacity; the lines' soft shadow is the costly part. The lines need their font: until it
  // is there they are drawn in place.
  var captionBand = (function () {
    var c = newCanvas(W, CAPTION_H);
    var g = context(c);
    var band = g.createLinearGradient(0, 0, 0, CAPTION_H);
    band.addColorStop(0, "rgba(2,3,10,0)");
    band.addColorStop(0.5, "rgba(2,3,10,0.45)");
    band.addColorStop(1, "rgba(2,3,10,0)");
    g.fillStyle = band;
    g.fillRect(0, 0, W, CAPTION_H);
    return c;
  })();
  var captionLines = null;
  function paintCaptionLines(g, dy) {
    g.save();
    g.textAlign = "center";
    g.textBaseline = "alphabetic";
    g.shadowColor = "rgba(0,0,0,0.6)";
    g.shadowBlur = 30;
    CAPTION_LINES.forEach(function (line) {
      g.font = line.font;
      g.fillStyle = line.color;
      g.fillText(line.text, W / 2, line.y - CAPTION_TOP + dy);
    });
    g.restore();
  }
  function drawCaption(f) {
    var raw = progress(f, CAPTION, CAPTION + CAPTION_IN);
    var p = easeOut(raw);
    if (p <= 0) return;
    var dy = 40 * (1 - p);
    ctx.setTransform(1, 0, 0, 1, 0, CAPTION_TOP);
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = p;
    ctx.drawImage(captionBand, 0, 0);
    if (document.fonts && document.fonts.check(CAPTION_LINES[0].font)) {
      if (!captionLines) {
        captionLines = newCanvas(W, CAPTION_H);
        paintCaptionLines(context(captionLines), 0);
      }
      ctx.drawImage(captionLines, 0, dy);
    } else {
      paintCaptionLines(ctx, dy);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.save();
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    CAPTION_LINES.forEach(function (line) {
      ctx.font = line.font;
      pushText(line.text, W / 2, line.y + dy, p, raw < 1);
    });
    ctx.restore();
  }

  // The veil over the whole frame never changes: a vignette, and a fixed, faint grain that
  // breaks the 8-bit steps of the wide soft glows.
  var veil = newCanvas(W, H);
  var veiled = paintVeil(veil);
  if (slicing) await veiled;
  async function paintVeil(c) {
    var g = context(c);
    var v = g.createRadialGradient(W / 2, H / 2, H * 0.3, W / 2, H / 2, H * 0.75);
    v.addColorStop(0, "rgba(0,0,0,0)");
    v.addColorStop(1, "rgba(0,0,0,0.5)");
    g.fillStyle = v;
    g.fillRect(0, 0, W, H);
    var grain = newCanvas(W, H);
    var gctx = context(grain);
    var img = gctx.createImageData(W, H);
    var gr = mulberry32(77);
    for (var i = 0; i < W * H; i++) {
      if (slicing && i % (W * 240) === 0) await yieldToPage();
      var value = gr() < 0.5 ? 255 : 0;
      img.data[i * 4] = img.data[i * 4 + 1] = img.data[i * 4 + 2] = value;
      img.data[i * 4 + 3] = Math.floor(gr() * 4);
    }
    gctx.putImageData(img, 0, 0);
    g.drawImage(grain, 0, 0);
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    var cam = camera(f);
    window.__canvasTexts = [];
    pass = "sky";
    skySteep = planetSteep(cam);
    steepToStage = gentleSky();
    drawBackground(cam);
    drawNebulae(cam);
    drawClusters(cam);
    companions.forEach(function (g) { drawGalaxy(cam, g, f); });
    drawGalaxy(cam, mainGalaxy, f);
    drawSun(cam);
    hazeCtx.setTransform(1, 0, 0, 1, 0, 0);
    skyCtx.setTransform(1, 0, 0, 1, 0, 0);
    skyCtx.drawImage(haze, 0, 0, skyCanvas.width, skyCanvas.height);
    // The home planet covers all of the sky's light behind it.
    drawHomePlanet(cam, f);
    pass = "main";
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "lighter";
    // The stage starts from the sky, stretched to the frame's size, so that light adds to the
    // sky's as it would on one canvas.
    if (gentleSky()) {
      skyUpCtx.globalCompositeOperation = "copy";
      skyUpCtx.drawImage(skyCanvas, 0, 0, skyUp.width, skyUp.height);
    }
    ctx.globalCompositeOperation = "copy";
    paintSky(ctx);
    ctx.globalCompositeOperation = "lighter";
    // The stars and all light add to what is under them; on the clear stage that is the same
    // as painting them over it.
    drawSky(f);
    drawNebulae(cam);
    drawStars(cam, f);
    drawClusters(cam);
    drawFarGalaxies(cam);
    companions.forEach(function (g) { drawGalaxy(cam, g, f); });
    drawGalaxy(cam, mainGalaxy, f);
    drawNeighbours(cam, f);
    drawSun(cam);
    // Solid things are painted over.
    ctx.globalCompositeOperation = "source-over";
    drawRingedPlanet(cam, f);
    drawMoon(cam);
    drawHomePlanet(cam, f);
    drawMeteors(f);
    // The veil over all of it (painting it over the stage, which lies over the sky, is the
    // same as laying it over both; as a layer of its own it costs more to compose).
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.drawImage(veil, 0, 0);
    drawCaption(f);
  }

  // A player seeks more often than the page paints (its clock and the runtime's both ask, often
  // twice between two paints), and each drawing costs a good part of a frame on a software GL: in a
  // player's frame a seek only notes its time, and a task of its own draws the latest time once for
  // all the seeks before it. Whoever waits for a seek to finish (through the runtime's waitUntil)
  // waits for that task. A page of its own (a render's), a hidden one (whose timers the browser
  // slows down) or one under the engine's virtual clock (whose timers run when the engine says)
  // draws each seek at once.
  var current = 0;
  var pending = null;
  function inPlayer() {
    return window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;
  }
  function seekTo(time) {
    current = time;
    if (!inPlayer()) {
      draw(time);
      return null;
    }
    if (!pending) {
      pending = {};
      pending.done = new Promise(function (resolve) { pending.resolve = resolve; });
      setTimeout(function () {
        var done = pending;
        pending = null;
        draw(current);
        done.resolve();
      }, 0);
    }
    return pending.done;
  }
  window.addEventListener("hf-seek", function (e) {
    var d = e.detail;
    var done = seekTo(typeof d === "number" ? d : d && typeof d.time === "number" ? d.time : 0);
    if (done && d && typeof d.waitUntil === "function") d.waitUntil(done);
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

// Three paths: a diagram grows from idea to build to launch, then splits into three paths,
// while the camera glides over it. Every frame is drawn from the time alone: what never changes
// (the cards, their shadows and texts, the sketched places, the beads, the pencil marks) is
// drawn once into images at load, and a frame places those images under the camera.
(function () {
  "use strict";

  var FPS = 30;
  var FRAMES = 375;
  var DURATION = FRAMES / FPS;
  var W = 1080;
  var H = 1920;
  var FONT = '"Plus Jakarta Sans", sans-serif';

  var canvas = document.getElementById("stage");
  // A canvas kept in memory rather than on the GPU: a frame is mostly copies of ready images,
  // which the CPU makes faster than a software GL rasteriser does (what WebKitGTK draws with
  // when it does not trust the graphics card), and on a real GPU it costs one upload a frame.
  var ctx = canvas.getContext("2d", { willReadFrequently: true });

  var INK = "#1b1b22";
  var MUTED = "#6b6670";
  var PAPER = "#f4efe6";
  var LINE = "#2a2a33";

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
  function easeInOut(p) { return p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2; }
  function easeOut(p) { return 1 - Math.pow(1 - p, 3); }
  function smooth(p) { return p * p * (3 - 2 * p); }
  function easeBack(p) { var c = 1.7; return 1 + (c + 1) * Math.pow(p - 1, 3) + c * Math.pow(p - 1, 2); }

  // ---- The diagram, in world pixels. It is laid out for the upright frame: the stacked cards
  // sit close, and the three paths fan out only as wide as the whole map can be shown at the
  // end (the middle path drops lower, between the other two).
  var NODES = {
    idea: { x: 1200, y: 600, title: "Idea", sub: "A problem worth solving", icon: "bulb", color: "#f2b705", at: -4 },
    build: { x: 1200, y: 1100, title: "Build", sub: "Ship a first version", icon: "code", color: "#7048e8", at: 84 },
    launch: { x: 1200, y: 1600, title: "Launch", sub: "Put it in front of people", icon: "rocket", color: "#e8590c", at: 170 },
    boot: { x: 780, y: 2300, title: "Bootstrap", sub: "Grow on revenue", icon: "seed", color: "#2b8a3e", at: 282, tag: "Own 100 %" },
    raise: { x: 1200, y: 2700, title: "Raise", sub: "Fund fast growth", icon: "chart", color: "#1c7ed6", at: 290, tag: "Grow 10×" },
    sell: { x: 1620, y: 2300, title: "Sell", sub: "Exit to a buyer", icon: "tag", color: "#c2255c", at: 298, tag: "Cash out" }
  };
  var NODE_LIST = Object.keys(NODES).map(function (k) { return NODES[k]; });
  // The heading is written on the map above the first card, so the camera leaves it behind.
  // Set large and well above the card, so the two fill the opening frame between them.
  var HEADING = [
    { str: "THE STARTUP MAP", x: 1200, y: 156, size: 28, weight: 800, color: "#e8590c", align: "center" },
    { str: "Every company starts", x: 1200, y: 240, size: 54, weight: 800, color: INK, align: "center" },
    { str: "the same way", x: 1200, y: 306, size: 54, weight: 800, color: INK, align: "center" }
  ];
  var CARD_W = 600;
  var CARD_H = 230;

  // Connectors: from the bottom of one card to the top of the next, drawn over [start, end].
  var LINKS = [
    { from: "idea", to: "build", start: 46, end: 82 },
    { from: "build", to: "launch", start: 140, end: 168 },
    { from: "launch", to: "boot", start: 244, end: 282 },
    { from: "launch", to: "raise", start: 250, end: 290 },
    { from: "launch", to: "sell", start: 256, end: 298 }
  ];

  // Camera keys: frame, centre x, centre y, zoom. The camera glides between them.
  // Every key frames whole cards from the top of the frame to its foot: the heading over the
  // idea and the sketched place of the build; idea, build and launch; the split (build to the
  // three paths, clear of the banner); and the whole map.
  var CAMERA = [
    [0, 1200, 657, 1.5],
    [40, 1200, 667, 1.5],
    [100, 1200, 1100, 1.4],
    [222, 1200, 1115, 1.4],
    [268, 1200, 2120, 0.68],
    [336, 1200, 2140, 0.685],
    [366, 1200, 1935, 0.6],
    [375, 1200, 1930, 0.6]
  ];

  function camera(f) {
    for (var i = 0; i < CAMERA.length - 1; i++) {
      var a = CAMERA[i];
      var b = CAMERA[i + 1];
      if (f <= b[0]) {
        var p = easeInOut(progress(f, a[0], b[0]));
        // Zoom is eased in log space, so a pull back feels even.
        return { x: a[1] + (b[1] - a[1]) * p, y: a[2] + (b[2] - a[2]) * p,
          z: Math.exp(Math.log(a[3]) + (Math.log(b[3]) - Math.log(a[3])) * p) };
      }
    }
    var last = CAMERA[CAMERA.length - 1];
    return { x: last[1], y: last[2], z: last[3] };
  }

  function roundRect(g, x, y, w, h, r) {
    g.beginPath();
    g.moveTo(x + r, y);
    g.arcTo(x + w, y, x + w, y + h, r);
    g.arcTo(x + w, y + h, x, y + h, r);
    g.arcTo(x, y + h, x, y, r);
    g.arcTo(x, y, x + w, y, r);
    g.closePath();
  }

  // ---- Images made once. A picture of world things is kept at two sharpnesses, for the close
  // camera (zoom about 1.4 to 1.5, and a card's pop a little over) and for the wide one (about
  // 0.6 to 0.7), and drawn from the one that never has to be enlarged much.
  var SHARP = 1.6;
  var SOFT = 0.8;
  // The zoom each is mostly seen at: where a picture holds something set in frame pixels (a
  // shadow), it is set for that zoom.
  var TYPICAL_ZOOM = { sharp: 1.45, soft: 0.64 };
  // A canvas of w × h px, in memory like the frame's, so copying it is a plain copy.
  function offscreen(w, h) {
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  }
  function context(c) { return c.getContext("2d", { willReadFrequently: true }); }
  // An image of the world box [x, y, w, h] (its own units), painted by paint(g, scale) in
  // those units.
  function picture(box, scale, paint) {
    var c = offscreen(Math.ceil(box[2] * scale), Math.ceil(box[3] * scale));
    var g = context(c);
    g.setTransform(scale, 0, 0, scale, -box[0] * scale, -box[1] * scale);
    paint(g, scale);
    return { canvas: c, x: box[0], y: box[1], w: c.width / scale, h: c.height / scale };
  }
  function pictures(box, paint) {
    return { sharp: picture(box, SHARP, paint), soft: picture(box, SOFT, paint) };
  }
  // Draws a picture at its place in the current transform, which shows it `scale` times its size.
  function put(pics, scale) {
    var p = scale > SOFT * 1.05 ? pics.sharp : pics.soft;
    ctx.drawImage(p.canvas, p.x, p.y, p.w, p.h);
  }

  // Texts painted into a picture, each with its box in the picture's units (from the font's
  // measures, as they are painted), so a frame can list where they land.
  function paintText(g, list, t) {
    g.font = t.weight + " " + t.size + "px " + FONT;
    g.fillStyle = t.color;
    g.textAlign = t.align || "left";
    g.fillText(t.str, t.x, t.y);
    var m = g.measureText(t.str);
    list.push({ str: t.str, x0: t.x - m.actualBoundingBoxLeft, y0: t.y - m.actualBoundingBoxAscent,
      x1: t.x + m.actualBoundingBoxRight, y1: t.y + m.actualBoundingBoxDescent });
  }

  // Every text drawn in a frame is listed in window.__canvasTexts with its box on the frame
  // (after the camera and card transforms), so a layout check can see canvas text as it sees
  // page text. `moving` marks text that is entering or leaving: popping or fading in or out,
  // or carried across the frame's edge by the camera while it glides.
  var drawnTexts = [];
  var cameraMoving = false;
  var MARGIN = 24;
  function noteBox(str, x0, y0, x1, y1, moving) {
    if (ctx.globalAlpha <= 0.05) return;
    var t = ctx.getTransform();
    var xs = [x0, x1];
    var ys = [y0, y1];
    var a = Infinity, b = Infinity, c = -Infinity, d = -Infinity;
    for (var i = 0; i < 2; i++) {
      for (var j = 0; j < 2; j++) {
        var px = t.a * xs[i] + t.c * ys[j] + t.e;
        var py = t.b * xs[i] + t.d * ys[j] + t.f;
        a = Math.min(a, px); c = Math.max(c, px);
        b = Math.min(b, py); d = Math.max(d, py);
      }
    }
    if (c <= 0 || d <= 0 || a >= W || b >= H) return;
    var crossing = a < MARGIN || b < MARGIN || c > W - MARGIN || d > H - MARGIN;
    var entry = { text: str, x: a, y: b, w: c - a, h: d - b };
    if (moving || (crossing && cameraMoving)) entry.moving = true;
    drawnTexts.push(entry);
  }
  function noteTexts(list, moving) {
    list.forEach(function (t) { noteBox(t.str, t.x0, t.y0, t.x1, t.y1, moving); });
  }
  // A text drawn in the frame itself (one that changes as it plays).
  function text(str, x, y, size, weight, color, align, moving) {
    ctx.font = weight + " " + size + "px " + FONT;
    ctx.fillStyle = color;
    ctx.textAlign = align || "left";
    ctx.fillText(str, x, y);
    var m = ctx.measureText(str);
    noteBox(str, x - m.actualBoundingBoxLeft, y - m.actualBoundingBoxAscent, x + m.actualBoundingBoxRight, y + m.actualBoundingBoxDescent, moving);
  }

  // ---- Background: a dot grid with a few seeded pencil marks, in world space. The dots are
  // drawn in each frame (their size follows the zoom); the marks are one path made at load.
  var marks = (function () {
    var rand = mulberry32(375);
    var path = new Path2D();
    for (var i = 0; i < 60; i++) {
      var x = rand() * 2600 - 100, y = rand() * 3900, kind = Math.floor(rand() * 3), r = 10 + rand() * 16, rot = rand() * 6.28;
      var cos = Math.cos(rot), sin = Math.sin(rot);
      var at = function (u, v) { return [x + u * cos - v * sin, y + u * sin + v * cos]; };
      var line = function (pts) {
        pts.forEach(function (q, k) {
          var p = at(q[0], q[1]);
          if (k) path.lineTo(p[0], p[1]); else path.moveTo(p[0], p[1]);
        });
      };
      if (kind === 0) { line([[-r, 0], [r, 0]]); line([[0, -r], [0, r]]); }
      else if (kind === 1) { path.moveTo(x + r * 0.6, y); path.arc(x, y, r * 0.6, 0, Math.PI * 2); }
      else line([[-r, -r * 0.4], [0, r * 0.4], [r, -r * 0.4]]);
    }
    return path;
  })();

  function drawGrid(cam) {
    ctx.fillStyle = PAPER;
    ctx.fillRect(-1e5, -1e5, 2e5, 2e5);
    var step = 64;
    var x0 = Math.floor((cam.x - W / 2 / cam.z) / step) * step;
    var x1 = cam.x + W / 2 / cam.z;
    var y0 = Math.floor((cam.y - H / 2 / cam.z) / step) * step;
    var y1 = cam.y + H / 2 / cam.z;
    ctx.fillStyle = "rgba(40,35,30,0.16)";
    var dot = 2.4 / Math.sqrt(cam.z);
    for (var x = x0; x <= x1; x += step) {
      for (var y = y0; y <= y1; y += step) ctx.fillRect(x - dot, y - dot, dot * 2, dot * 2);
    }
    ctx.strokeStyle = "rgba(40,35,30,0.12)";
    ctx.lineWidth = 3;
    ctx.stroke(marks);
  }

  // ---- Icons, drawn in a circle of radius 60 around (0, 0); the bulb's rays pulse, so they
  // are drawn in each frame (bulbRays), the rest once with its card.
  function icon(g, kind) {
    g.save();
    g.strokeStyle = "#ffffff";
    g.fillStyle = "#ffffff";
    g.lineWidth = 7;
    g.lineCap = "round";
    g.lineJoin = "round";
    g.beginPath();
    if (kind === "bulb") {
      g.arc(0, -8, 24, Math.PI * 0.8, Math.PI * 2.2);
      g.lineTo(10, 24);
      g.lineTo(-10, 24);
      g.closePath();
      g.stroke();
      g.beginPath();
      g.moveTo(-9, 34); g.lineTo(9, 34);
      g.stroke();
    } else if (kind === "code") {
      g.moveTo(-14, -18); g.lineTo(-32, 0); g.lineTo(-14, 18);
      g.moveTo(14, -18); g.lineTo(32, 0); g.lineTo(14, 18);
      g.moveTo(6, -24); g.lineTo(-6, 24);
      g.stroke();
    } else if (kind === "rocket") {
      g.moveTo(0, -36);
      g.quadraticCurveTo(20, -16, 14, 18);
      g.lineTo(-14, 18);
      g.quadraticCurveTo(-20, -16, 0, -36);
      g.stroke();
      g.beginPath();
      g.arc(0, -8, 6, 0, Math.PI * 2);
      g.fill();
      g.beginPath();
      g.moveTo(-14, 8); g.lineTo(-26, 26); g.lineTo(-12, 20);
      g.moveTo(14, 8); g.lineTo(26, 26); g.lineTo(12, 20);
      g.stroke();
    } else if (kind === "seed") {
      g.moveTo(0, 30); g.lineTo(0, -6);
      g.stroke();
      g.beginPath();
      g.ellipse(-14, -14, 16, 8, -0.6, 0, Math.PI * 2);
      g.ellipse(14, -20, 16, 8, 0.6, 0, Math.PI * 2);
      g.fill();
    } else if (kind === "chart") {
      g.moveTo(-30, 26); g.lineTo(-30, -28);
      g.moveTo(-30, 26); g.lineTo(30, 26);
      g.moveTo(-20, 12); g.lineTo(-4, -4); g.lineTo(8, 6); g.lineTo(26, -18);
      g.moveTo(14, -18); g.lineTo(26, -18); g.lineTo(26, -6);
      g.stroke();
    } else if (kind === "tag") {
      g.moveTo(-28, -10); g.lineTo(-10, -28); g.lineTo(28, -28); g.lineTo(28, 10); g.lineTo(10, 28);
      g.closePath();
      g.stroke();
      g.beginPath();
      g.arc(14, -14, 5, 0, Math.PI * 2);
      g.fill();
    }
    g.restore();
  }
  function bulbRays(f) {
    ctx.save();
    ctx.strokeStyle = "#ffffff";
    ctx.lineWidth = 7;
    ctx.lineCap = "round";
    var glow = 0.5 + 0.5 * Math.sin(f * 0.25);
    ctx.globalAlpha = 0.4 + 0.6 * glow;
    ctx.beginPath();
    [-2.4, -1.57, -0.74].forEach(function (a) {
      ctx.moveTo(Math.cos(a) * 36, -8 + Math.sin(a) * 36);
      ctx.lineTo(Math.cos(a) * 46, -8 + Math.sin(a) * 46);
    });
    ctx.stroke();
    ctx.restore();
  }

  // ---- The pictures of a card (around its centre): its face, its tag, the finished build bar,
  // and the dashed outline that marks its place before it lands. Texts need their font, so
  // these are made again once it has loaded.
  var CARD_BOX = [-CARD_W / 2 - 4, -CARD_H / 2 - 4, CARD_W + 8, CARD_H + 8];
  var TAG_BOX = [-124, CARD_H / 2 + 26, 248, 78];
  var BAR_BOX = [-CARD_W / 2 + 36, CARD_H / 2 + 30, CARD_W - 72, 100];
  function cardFace(n) {
    var texts = [];
    var pics = pictures(CARD_BOX, function (g) {
      texts = [];
      roundRect(g, -CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H, 40);
      g.fillStyle = "#ffffff";
      g.fill();
      g.lineWidth = 4;
      g.strokeStyle = LINE;
      g.stroke();
      g.save();
      g.translate(-CARD_W / 2 + 110, 0);
      g.beginPath();
      g.arc(0, 0, 66, 0, Math.PI * 2);
      g.fillStyle = n.color;
      g.fill();
      icon(g, n.icon);
      g.restore();
      paintText(g, texts, { str: n.title, x: -CARD_W / 2 + 210, y: -8, size: 62, weight: 800, color: INK });
      paintText(g, texts, { str: n.sub, x: -CARD_W / 2 + 212, y: 48, size: 30, weight: 600, color: MUTED });
    });
    pics.texts = texts;
    return pics;
  }
  function cardTag(n) {
    var texts = [];
    var pics = pictures(TAG_BOX, function (g) {
      texts = [];
      roundRect(g, -120, CARD_H / 2 + 30, 240, 70, 35);
      g.fillStyle = n.color;
      g.fill();
      paintText(g, texts, { str: n.tag, x: 0, y: CARD_H / 2 + 78, size: 32, weight: 800, color: "#ffffff", align: "center" });
    });
    pics.texts = texts;
    return pics;
  }
  // The bar under the build card: empty grey with the filled part of its colour.
  function buildBar(g, share, color) {
    roundRect(g, -CARD_W / 2 + 40, CARD_H / 2 + 34, CARD_W - 80, 22, 11);
    g.fillStyle = "rgba(0,0,0,0.08)";
    g.fill();
    roundRect(g, -CARD_W / 2 + 40, CARD_H / 2 + 34, Math.max(22, (CARD_W - 80) * share), 22, 11);
    g.fillStyle = color;
    g.fill();
  }
  function shippedBar(n) {
    var texts = [];
    var pics = pictures(BAR_BOX, function (g) {
      texts = [];
      buildBar(g, 1, n.color);
      paintText(g, texts, { str: "v1.0 shipped", x: 0, y: CARD_H / 2 + 100, size: 28, weight: 700, color: MUTED, align: "center" });
    });
    pics.texts = texts;
    return pics;
  }
  var PLACE = pictures([-CARD_W / 2 - 4, -CARD_H / 2 - 4, CARD_W + 8, CARD_H + 8], function (g) {
    roundRect(g, -CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H, 40);
    g.fillStyle = "rgba(255,255,255,0.35)";
    g.fill();
    g.setLineDash([22, 16]);
    g.lineWidth = 5;
    g.strokeStyle = "rgba(42,42,51,0.35)";
    g.stroke();
    g.setLineDash([]);
    g.beginPath();
    g.arc(-CARD_W / 2 + 110, 0, 66, 0, Math.PI * 2);
    g.fillStyle = "rgba(42,42,51,0.07)";
    g.fill();
  });

  // A card's drop shadow is as soft and as far down on the frame whatever the zoom (a canvas
  // shadow does not scale), so it is one blurred rounded square cut in nine: corners as they
  // are, edges and middle stretched to the card's size on the frame.
  var SHADOW_BLUR = 40;
  var SHADOW_DROP = 18;
  var SHADOW_REACH = 60; // how far the blur spreads past the shape
  function shadowPiece(radius) {
    var half = SHADOW_REACH + radius + 1;
    var c = offscreen(2 * half, 2 * half);
    var g = context(c);
    // The shape lies off the canvas and only its shadow falls on it.
    g.shadowColor = "rgba(30,20,10,0.18)";
    g.shadowBlur = SHADOW_BLUR;
    g.shadowOffsetX = 4 * half;
    roundRect(g, SHADOW_REACH - 4 * half, SHADOW_REACH, 2 * (radius + 1), 2 * (radius + 1), radius);
    g.fillStyle = "#000000";
    g.fill();
    return { canvas: c, half: half, radius: radius };
  }
  var SHADOWS = { sharp: shadowPiece(40 * TYPICAL_ZOOM.sharp), soft: shadowPiece(40 * TYPICAL_ZOOM.soft) };
  // The shadow of a shape of w × h on the frame whose top left corner is at (x, y), of a card
  // shown `scale` times its size. The middle piece lies wholly under the card, inside its
  // rounded corners, so it is left out where the card is `opaque`: it is the largest piece.
  function drawShadow(x, y, w, h, scale, opaque) {
    var s = scale > 1 ? SHADOWS.sharp : SHADOWS.soft;
    var k = s.half - 1; // a corner's size in the piece; the 2 px between the corners stretch
    var x0 = x - SHADOW_REACH, y0 = y - SHADOW_REACH + SHADOW_DROP;
    var w0 = w + 2 * SHADOW_REACH, h0 = h + 2 * SHADOW_REACH;
    // A shape smaller than the corners (a card just starting to pop) takes smaller corners.
    var cx = Math.min(k, w0 / 2), cy = Math.min(k, h0 / 2);
    var cols = [[0, k, x0, cx], [k, 2, x0 + cx, w0 - 2 * cx], [k + 2, k, x0 + w0 - cx, cx]];
    var rows = [[0, k, y0, cy], [k, 2, y0 + cy, h0 - 2 * cy], [k + 2, k, y0 + h0 - cy, cy]];
    rows.forEach(function (r) {
      if (r[3] <= 0) return;
      cols.forEach(function (c) {
        if (opaque && r[0] === k && c[0] === k) return;
        if (c[3] > 0) ctx.drawImage(s.canvas, c[0], r[0], c[1], r[1], c[2], r[2], c[3], r[3]);
      });
    });
  }

  // The beads that travel a finished road: white with a ring of the road's colour and a soft
  // shadow, so they read apart from the dashes. The shadow is set on the frame's pixels, so each
  // picture has it as it looks at the zoom that picture is for.
  function bead(ink) {
    return pictures([-30, -30, 60, 64], function (g, scale) {
      var k = scale / (scale === SHARP ? TYPICAL_ZOOM.sharp : TYPICAL_ZOOM.soft);
      g.shadowColor = "rgba(30,20,10,0.25)";
      g.shadowBlur = 10 * k;
      g.shadowOffsetY = 4 * k;
      g.beginPath();
      g.arc(0, 0, 15, 0, Math.PI * 2);
      g.fillStyle = "#ffffff";
      g.fill();
      g.shadowColor = "transparent";
      g.lineWidth = 7;
      g.strokeStyle = ink;
      g.stroke();
      g.beginPath();
      g.arc(0, 0, 4.5, 0, Math.PI * 2);
      g.fillStyle = ink;
      g.fill();
    });
  }
  function inkOf(link) { return link.from === "launch" ? NODES[link.to].color : LINE; }
  var BEADS = {};
  LINKS.forEach(function (link) { var ink = inkOf(link); if (!BEADS[ink]) BEADS[ink] = bead(ink); });

  // The pictures with words in them, made at load and again once the font is in.
  var heading = null;
  function makeTexts() {
    NODE_LIST.forEach(function (n) {
      n.face = cardFace(n);
      if (n.tag) n.tagPics = cardTag(n);
      if (n.icon === "code") n.shipped = shippedBar(n);
    });
    var texts = [];
    heading = pictures([700, 100, 1000, 240], function (g) {
      texts = [];
      HEADING.forEach(function (h) { paintText(g, texts, h); });
    });
    heading.texts = texts;
    TITLES.forEach(function (t) {
      var list = [];
      t.pic = picture(t.box, 1, function (g) { paintText(g, list, t); });
      t.texts = list;
    });
  }

  // Where a card is about to appear, its place is sketched as a dashed outline as soon as the
  // card before it has landed, so the frame shows where the pen is heading.
  function drawPlace(n, f, cam) {
    var link = LINKS.filter(function (l) { return NODES[l.to] === n; })[0];
    if (!link) return;
    var from = NODES[link.from].at + 14;
    var a = easeOut(progress(f, from, from + 10)) * (1 - progress(f, n.at + 6, n.at + 14));
    if (a <= 0) return;
    ctx.save();
    ctx.globalAlpha = a;
    ctx.translate(n.x, n.y);
    put(PLACE, cam.z);
    ctx.restore();
  }

  function drawCard(n, f, cam) {
    var p = progress(f, n.at, n.at + 14);
    if (p <= 0) return;
    var s = easeBack(p);
    var scale = cam.z * s;
    ctx.save();
    ctx.globalAlpha = clamp(p * 2, 0, 1);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    var sx = W / 2 + (n.x - cam.x) * cam.z, sy = H / 2 + (n.y - cam.y) * cam.z;
    drawShadow(sx - CARD_W / 2 * scale, sy - CARD_H / 2 * scale, CARD_W * scale, CARD_H * scale, scale, ctx.globalAlpha >= 1);
    ctx.setTransform(scale, 0, 0, scale, sx, sy);
    put(n.face, scale);
    if (n.icon === "bulb") {
      ctx.translate(-CARD_W / 2 + 110, 0);
      bulbRays(f);
      ctx.translate(CARD_W / 2 - 110, 0);
    }
    var popping = p < 1;
    noteTexts(n.face.texts, popping);
    if (n.tag) {
      var tp = easeOut(progress(f, n.at + 16, n.at + 28));
      if (tp > 0) {
        ctx.globalAlpha = tp;
        put(n.tagPics, scale);
        noteTexts(n.tagPics.texts, tp < 1);
      }
    }
    // Building: a progress bar fills under the build card.
    if (n.icon === "code") {
      var bp = easeInOut(progress(f, 100, 140));
      if (bp >= 1) {
        put(n.shipped, scale);
        noteTexts(n.shipped.texts, popping);
      } else {
        buildBar(ctx, bp, n.color);
        text("Building… " + Math.round(bp * 100) + " %", 0, CARD_H / 2 + 100, 28, 700, MUTED, "center", popping);
      }
    }
    ctx.restore();
  }

  // A link's curve: straight down between stacked cards, an S-curve where the road splits.
  function curve(link) {
    var a = NODES[link.from];
    var b = NODES[link.to];
    var x0 = a.x;
    var y0 = a.y + CARD_H / 2 + (link.from === "build" ? 130 : 14);
    var x3 = b.x;
    var y3 = b.y - CARD_H / 2 - 14;
    var my = (y0 + y3) / 2;
    return [x0, y0, x0, my, x3, my, x3, y3];
  }
  function bezier(c, t) {
    var u = 1 - t;
    return [u * u * u * c[0] + 3 * u * u * t * c[2] + 3 * u * t * t * c[4] + t * t * t * c[6],
      u * u * u * c[1] + 3 * u * u * t * c[3] + 3 * u * t * t * c[5] + t * t * t * c[7]];
  }

  var STEPS = 48;
  // Each road as the pen draws it: the corners of its line (48 steps along the curve) and the
  // length along the line at each, so a frame finds its dashes without measuring the curve.
  LINKS.forEach(function (link) {
    link.curve = curve(link);
    link.ink = inkOf(link);
    link.points = [];
    link.lengths = [];
    var total = 0;
    for (var i = 0; i <= STEPS; i++) {
      var q = bezier(link.curve, i / STEPS);
      if (i) total += Math.hypot(q[0] - link.points[i - 1][0], q[1] - link.points[i - 1][1]);
      link.points.push(q);
      link.lengths.push(total);
    }
  });
  // The road's line drawn up to curve parameter p: its corners, the last one at p.
  function roadLine(link, p) {
    var n = Math.floor(STEPS * p);
    var pts = link.points.slice(0, n + 1);
    var lens = link.lengths.slice(0, n + 1);
    var end = bezier(link.curve, p);
    var last = pts[pts.length - 1];
    pts.push(end);
    lens.push(lens[lens.length - 1] + Math.hypot(end[0] - last[0], end[1] - last[1]));
    return { pts: pts, lens: lens };
  }
  // The point at length s along a line.
  function along(line, s) {
    var i = 1;
    while (i < line.lens.length - 1 && line.lens[i] < s) i++;
    var a = line.pts[i - 1], b = line.pts[i];
    var seg = line.lens[i] - line.lens[i - 1];
    var t = seg > 0 ? clamp((s - line.lens[i - 1]) / seg, 0, 1) : 0;
    return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
  }

  // Dashes of 26 with gaps of 22 that march 3 px a frame along the road, round at both ends:
  // laid out here along the line and stroked in one path, each dash through the corners it
  // spans.
  var DASH = 26;
  var GAP = 22;
  function dashes(line, f) {
    var total = line.lens[line.lens.length - 1];
    var period = DASH + GAP;
    var first = ((3 * f) % period) - period;
    ctx.beginPath();
    for (var s0 = first; s0 < total; s0 += period) {
      var a = Math.max(0, s0), b = Math.min(total, s0 + DASH);
      if (b <= a) continue;
      var p = along(line, a);
      ctx.moveTo(p[0], p[1]);
      for (var i = 1; i < line.lens.length - 1; i++) {
        if (line.lens[i] > a && line.lens[i] < b) ctx.lineTo(line.pts[i][0], line.pts[i][1]);
      }
      var q = along(line, b);
      ctx.lineTo(q[0], q[1]);
    }
    ctx.stroke();
  }

  function drawLinks(f, cam) {
    LINKS.forEach(function (link) {
      var p = easeInOut(progress(f, link.start, link.end));
      if (p <= 0) return;
      var line = roadLine(link, p);
      ctx.save();
      ctx.lineWidth = 12;
      ctx.lineCap = "round";
      ctx.lineJoin = "miter";
      ctx.strokeStyle = link.ink;
      dashes(line, f);
      // The pen's tip while drawing; once the road is there, beads travel along it.
      if (p < 1) {
        var end = line.pts[line.pts.length - 1];
        ctx.fillStyle = link.ink;
        ctx.beginPath();
        ctx.arc(end[0], end[1], 16, 0, Math.PI * 2);
        ctx.fill();
      } else {
        for (var k = 0; k < 2; k++) {
          var t = ((f - link.end) / 40 + k / 2) % 1;
          var at = bezier(link.curve, t);
          ctx.globalAlpha = clamp(Math.sin(t * Math.PI) * 2.5, 0, 1);
          ctx.translate(at[0], at[1]);
          put(BEADS[link.ink], cam.z);
          ctx.translate(-at[0], -at[1]);
        }
      }
      ctx.restore();
    });
  }

  // The rocket leaves the launch card with a flame and a trail of smoke puffs. It climbs high
  // enough to leave the frame through its top before it is gone: out of its card's top first,
  // then veering right between the launch and build cards (over `veer`, px of its climb), so
  // that it and its smoke rise past the cards above in the room beside them, never over their
  // edges, and clear of the frame's edge while the camera is still close.
  var ROCKET = { x: NODES.launch.x + CARD_W / 2 - 60, y: NODES.launch.y - 40, climb: 1600, right: 104, veer: [80, 290] };
  // Where the rocket is at p (0 to 1 of its flight), and how far it leans from upright.
  function rocketAt(p) {
    var rise = ROCKET.climb * p * p;
    var span = ROCKET.veer[1] - ROCKET.veer[0];
    var u = clamp((rise - ROCKET.veer[0]) / span, 0, 1);
    return { x: ROCKET.x + ROCKET.right * smooth(u), y: ROCKET.y - rise, angle: Math.atan(ROCKET.right * 6 * u * (1 - u) / span) };
  }
  function drawLaunch(f) {
    var p = progress(f, 184, 236);
    if (p <= 0 || p >= 1) return;
    var n = NODES.launch;
    var at = rocketAt(p);
    ctx.save();
    ctx.translate(at.x, at.y);
    ctx.rotate(at.angle);
    ctx.fillStyle = "#ffb703";
    ctx.beginPath();
    ctx.moveTo(-14, 30);
    ctx.lineTo(0, 30 + 50 + 20 * Math.sin(f * 1.7));
    ctx.lineTo(14, 30);
    ctx.fill();
    ctx.fillStyle = n.color;
    ctx.beginPath();
    ctx.moveTo(0, -50);
    ctx.quadraticCurveTo(28, -20, 20, 30);
    ctx.lineTo(-20, 30);
    ctx.quadraticCurveTo(-28, -20, 0, -50);
    ctx.fill();
    ctx.restore();
    for (var i = 1; i < 8; i++) {
      var q = p - i * 0.035;
      if (q <= 0) continue;
      // where its flame was then, behind it as it leaned
      var puff = rocketAt(q);
      ctx.globalAlpha = 0.35 * (1 - i / 8);
      ctx.fillStyle = "#9a948a";
      ctx.beginPath();
      ctx.arc(puff.x - 70 * Math.sin(puff.angle), puff.y + 70 * Math.cos(puff.angle), 14 + i * 3, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }

  // The heading on the map: there from the first frame, it fades out as the camera carries it
  // up, gone while its capitals are still HEADING_GONE px below the frame's top edge, so it
  // never scrolls through that edge (and the last pull back does not bring back a piece of it).
  var HEADING_GONE = 60;
  function drawHeading(f, cam) {
    if (f > 120) return;
    var top = H / 2 + (HEADING[0].y - HEADING[0].size * 0.75 - cam.y) * cam.z;
    var a = smooth(progress(top, HEADING_GONE, HEADING_GONE + 90));
    if (a <= 0) return;
    ctx.globalAlpha = a;
    put(heading, cam.z);
    noteTexts(heading.texts, a < 1);
    ctx.globalAlpha = 1;
  }

  // ---- The screen-space banner: it comes up as the road splits and stays to the end, so the
  // foot of the frame is never bare; its pill grows into the closing question's, the first
  // line gone before the question comes in. Its lines are pictures on the frame's own pixels.
  var TITLES = [
    { str: "Then the road splits", x: W / 2, y: 1722, size: 62, weight: 800, color: "#ffffff", align: "center", box: [140, 1650, 800, 100] },
    { str: "Which path is yours?", x: W / 2, y: 1688, size: 64, weight: 800, color: "#ffffff", align: "center", box: [140, 1616, 800, 100] },
    { str: "There is no wrong one.", x: W / 2, y: 1750, size: 34, weight: 600, color: "#c9c2b8", align: "center", box: [240, 1712, 600, 60] }
  ];
  function title(t, dy, moving) {
    ctx.drawImage(t.pic.canvas, t.box[0], t.box[1] + dy);
    ctx.translate(0, dy);
    noteTexts(t.texts, moving);
    ctx.translate(0, -dy);
  }
  // It comes up once the camera's pull back has carried the raise card's place above it.
  function drawTitles(f) {
    var b = easeOut(progress(f, 252, 270));
    if (b <= 0) return;
    var m = easeInOut(progress(f, 320, 336));
    var x = 150 - 30 * m;
    var y = 1640 - 40 * m;
    ctx.globalAlpha = b;
    roundRect(ctx, x, y, W - 2 * x, 120 + 76 * m, 60 - 16 * m);
    ctx.fillStyle = INK;
    ctx.fill();
    var first = 1 - progress(f, 333, 341);
    if (first > 0) {
      ctx.globalAlpha = b * first;
      title(TITLES[0], 0, b < 1 || first < 1);
    }
    var c = easeOut(progress(f, 341, 355));
    if (c > 0) {
      var dy = 24 * (1 - c);
      ctx.globalAlpha = c;
      title(TITLES[1], dy, c < 1);
      title(TITLES[2], dy, c < 1);
    }
    ctx.globalAlpha = 1;
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    var cam = camera(f);
    var before = camera(f - 0.5);
    var after = camera(f + 0.5);
    cameraMoving = Math.abs(after.x - before.x) + Math.abs(after.y - before.y) > 0.01 || Math.abs(after.z - before.z) > 1e-5;
    drawnTexts = [];
    window.__canvasTexts = drawnTexts;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.setTransform(cam.z, 0, 0, cam.z, W / 2 - cam.x * cam.z, H / 2 - cam.y * cam.z);
    drawGrid(cam);
    drawHeading(f, cam);
    NODE_LIST.forEach(function (n) { drawPlace(n, f, cam); });
    drawLinks(f, cam);
    NODE_LIST.forEach(function (n) { drawCard(n, f, cam); });
    drawLaunch(f);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    drawTitles(f);
  }

  makeTexts();
  var current = 0;
  window.addEventListener("hf-seek", function (e) {
    var d = e.detail;
    current = typeof d === "number" ? d : d && typeof d.time === "number" ? d.time : 0;
    draw(current);
  });
  draw(0);
  // Canvas text does not load a font by itself: ask for it, then paint the pictures with words
  // again and draw the frame again once it is there.
  if (document.fonts && document.fonts.load) {
    document.fonts.load('800 60px "Plus Jakarta Sans"').then(function () { makeTexts(); draw(current); }, function () {});
  }

  // The timeline only carries the length; the drawing follows the time of every seek.
  var tl = gsap.timeline({ paused: true });
  tl.set({}, {}, DURATION);
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
})();

// Three paths: a diagram grows from idea to build to launch, then splits into three paths,
// while the camera glides over it. Every frame is drawn from the time alone.
(function () {
  "use strict";

  var FPS = 30;
  var FRAMES = 375;
  var DURATION = FRAMES / FPS;
  var W = 1080;
  var H = 1920;
  var FONT = '"Plus Jakarta Sans", sans-serif';

  var canvas = document.getElementById("stage");
  var ctx = canvas.getContext("2d");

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
  // The heading is written on the map above the first card, so the camera leaves it behind.
  // Set large and well above the card, so the two fill the opening frame between them.
  var HEADING = [
    { str: "THE STARTUP MAP", y: 156, size: 28, color: "#e8590c" },
    { str: "Every company starts", y: 240, size: 54, color: INK },
    { str: "the same way", y: 306, size: 54, color: INK }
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

  function roundRect(x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }
  // Every text drawn in a frame is listed in window.__canvasTexts with its box on the frame
  // (after the camera and card transforms), so a layout check can see canvas text as it sees
  // page text. `moving` marks text that is entering or leaving: popping or fading in or out,
  // or carried across the frame's edge by the camera while it glides.
  var drawnTexts = [];
  var cameraMoving = false;
  var MARGIN = 24;
  function noteText(str, x, y, moving) {
    if (ctx.globalAlpha <= 0.05) return;
    var m = ctx.measureText(str);
    var t = ctx.getTransform();
    var xs = [x - m.actualBoundingBoxLeft, x + m.actualBoundingBoxRight];
    var ys = [y - m.actualBoundingBoxAscent, y + m.actualBoundingBoxDescent];
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (var i = 0; i < 2; i++) {
      for (var j = 0; j < 2; j++) {
        var px = t.a * xs[i] + t.c * ys[j] + t.e;
        var py = t.b * xs[i] + t.d * ys[j] + t.f;
        x0 = Math.min(x0, px); x1 = Math.max(x1, px);
        y0 = Math.min(y0, py); y1 = Math.max(y1, py);
      }
    }
    if (x1 <= 0 || y1 <= 0 || x0 >= W || y0 >= H) return;
    var crossing = x0 < MARGIN || y0 < MARGIN || x1 > W - MARGIN || y1 > H - MARGIN;
    var entry = { text: str, x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    if (moving || (crossing && cameraMoving)) entry.moving = true;
    drawnTexts.push(entry);
  }

  function text(str, x, y, size, weight, color, align, moving) {
    ctx.font = weight + " " + size + "px " + FONT;
    ctx.fillStyle = color;
    ctx.textAlign = align || "left";
    ctx.fillText(str, x, y);
    noteText(str, x, y, moving);
  }

  // ---- Background: a dot grid with a few seeded pencil marks, in world space.
  var marks = (function () {
    var rand = mulberry32(375);
    var out = [];
    for (var i = 0; i < 60; i++) {
      out.push({ x: rand() * 2600 - 100, y: rand() * 3900, kind: Math.floor(rand() * 3), r: 10 + rand() * 16, rot: rand() * 6.28 });
    }
    return out;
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
    marks.forEach(function (m) {
      ctx.save();
      ctx.translate(m.x, m.y);
      ctx.rotate(m.rot);
      ctx.beginPath();
      if (m.kind === 0) { ctx.moveTo(-m.r, 0); ctx.lineTo(m.r, 0); ctx.moveTo(0, -m.r); ctx.lineTo(0, m.r); }
      else if (m.kind === 1) ctx.arc(0, 0, m.r * 0.6, 0, Math.PI * 2);
      else { ctx.moveTo(-m.r, -m.r * 0.4); ctx.lineTo(0, m.r * 0.4); ctx.lineTo(m.r, -m.r * 0.4); }
      ctx.stroke();
      ctx.restore();
    });
  }

  // ---- Icons, drawn in a circle of radius 60 around (0, 0).
  function icon(kind, f, color) {
    ctx.save();
    ctx.strokeStyle = "#ffffff";
    ctx.fillStyle = "#ffffff";
    ctx.lineWidth = 7;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    if (kind === "bulb") {
      ctx.arc(0, -8, 24, Math.PI * 0.8, Math.PI * 2.2);
      ctx.lineTo(10, 24);
      ctx.lineTo(-10, 24);
      ctx.closePath();
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-9, 34); ctx.lineTo(9, 34);
      ctx.stroke();
      // Rays that pulse.
      var glow = 0.5 + 0.5 * Math.sin(f * 0.25);
      ctx.globalAlpha = 0.4 + 0.6 * glow;
      [-2.4, -1.57, -0.74].forEach(function (a) {
        ctx.beginPath();
        ctx.moveTo(Math.cos(a) * 36, -8 + Math.sin(a) * 36);
        ctx.lineTo(Math.cos(a) * 46, -8 + Math.sin(a) * 46);
        ctx.stroke();
      });
    } else if (kind === "code") {
      ctx.moveTo(-14, -18); ctx.lineTo(-32, 0); ctx.lineTo(-14, 18);
      ctx.moveTo(14, -18); ctx.lineTo(32, 0); ctx.lineTo(14, 18);
      ctx.moveTo(6, -24); ctx.lineTo(-6, 24);
      ctx.stroke();
    } else if (kind === "rocket") {
      ctx.moveTo(0, -36);
      ctx.quadraticCurveTo(20, -16, 14, 18);
      ctx.lineTo(-14, 18);
      ctx.quadraticCurveTo(-20, -16, 0, -36);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(0, -8, 6, 0, Math.PI * 2);
      ctx.fill();
      ctx.beginPath();
      ctx.moveTo(-14, 8); ctx.lineTo(-26, 26); ctx.lineTo(-12, 20);
      ctx.moveTo(14, 8); ctx.lineTo(26, 26); ctx.lineTo(12, 20);
      ctx.stroke();
    } else if (kind === "seed") {
      ctx.moveTo(0, 30); ctx.lineTo(0, -6);
      ctx.stroke();
      ctx.beginPath();
      ctx.ellipse(-14, -14, 16, 8, -0.6, 0, Math.PI * 2);
      ctx.ellipse(14, -20, 16, 8, 0.6, 0, Math.PI * 2);
      ctx.fill();
    } else if (kind === "chart") {
      ctx.moveTo(-30, 26); ctx.lineTo(-30, -28);
      ctx.moveTo(-30, 26); ctx.lineTo(30, 26);
      ctx.moveTo(-20, 12); ctx.lineTo(-4, -4); ctx.lineTo(8, 6); ctx.lineTo(26, -18);
      ctx.moveTo(14, -18); ctx.lineTo(26, -18); ctx.lineTo(26, -6);
      ctx.stroke();
    } else if (kind === "tag") {
      ctx.moveTo(-28, -10); ctx.lineTo(-10, -28); ctx.lineTo(28, -28); ctx.lineTo(28, 10); ctx.lineTo(10, 28);
      ctx.closePath();
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(14, -14, 5, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.restore();
  }

  // Where a card is about to appear, its place is sketched as a dashed outline as soon as the
  // card before it has landed, so the frame shows where the pen is heading.
  function drawPlace(n, f) {
    var link = LINKS.filter(function (l) { return NODES[l.to] === n; })[0];
    if (!link) return;
    var from = NODES[link.from].at + 14;
    var a = easeOut(progress(f, from, from + 10)) * (1 - progress(f, n.at + 6, n.at + 14));
    if (a <= 0) return;
    ctx.save();
    ctx.globalAlpha = a;
    ctx.translate(n.x, n.y);
    roundRect(-CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H, 40);
    ctx.fillStyle = "rgba(255,255,255,0.35)";
    ctx.fill();
    ctx.setLineDash([22, 16]);
    ctx.lineWidth = 5;
    ctx.strokeStyle = "rgba(42,42,51,0.35)";
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.beginPath();
    ctx.arc(-CARD_W / 2 + 110, 0, 66, 0, Math.PI * 2);
    ctx.fillStyle = "rgba(42,42,51,0.07)";
    ctx.fill();
    ctx.restore();
  }

  function drawCard(n, f) {
    var p = progress(f, n.at, n.at + 14);
    if (p <= 0) return;
    var s = easeBack(p);
    ctx.save();
    ctx.translate(n.x, n.y);
    ctx.scale(s, s);
    ctx.globalAlpha = clamp(p * 2, 0, 1);
    ctx.shadowColor = "rgba(30,20,10,0.18)";
    ctx.shadowBlur = 40;
    ctx.shadowOffsetY = 18;
    roundRect(-CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H, 40);
    ctx.fillStyle = "#ffffff";
    ctx.fill();
    ctx.shadowColor = "transparent";
    ctx.lineWidth = 4;
    ctx.strokeStyle = LINE;
    ctx.stroke();
    // Icon badge.
    ctx.save();
    ctx.translate(-CARD_W / 2 + 110, 0);
    ctx.beginPath();
    ctx.arc(0, 0, 66, 0, Math.PI * 2);
    ctx.fillStyle = n.color;
    ctx.fill();
    icon(n.icon, f, n.color);
    ctx.restore();
    var popping = p < 1;
    text(n.title, -CARD_W / 2 + 210, -8, 62, 800, INK, "left", popping);
    text(n.sub, -CARD_W / 2 + 212, 48, 30, 600, MUTED, "left", popping);
    if (n.tag) {
      var tp = easeOut(progress(f, n.at + 16, n.at + 28));
      if (tp > 0) {
        ctx.globalAlpha = tp;
        roundRect(-120, CARD_H / 2 + 30, 240, 70, 35);
        ctx.fillStyle = n.color;
        ctx.fill();
        text(n.tag, 0, CARD_H / 2 + 78, 32, 800, "#ffffff", "center", tp < 1);
      }
    }
    // Building: a progress bar fills under the build card.
    if (n.icon === "code") {
      var bp = easeInOut(progress(f, 100, 140));
      roundRect(-CARD_W / 2 + 40, CARD_H / 2 + 34, CARD_W - 80, 22, 11);
      ctx.fillStyle = "rgba(0,0,0,0.08)";
      ctx.fill();
      roundRect(-CARD_W / 2 + 40, CARD_H / 2 + 34, Math.max(22, (CARD_W - 80) * bp), 22, 11);
      ctx.fillStyle = n.color;
      ctx.fill();
      text(bp >= 1 ? "v1.0 shipped" : "Building… " + Math.round(bp * 100) + " %", 0, CARD_H / 2 + 100, 28, 700, MUTED, "center", popping);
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

  function drawLinks(f) {
    LINKS.forEach(function (link) {
      var p = easeInOut(progress(f, link.start, link.end));
      if (p <= 0) return;
      var c = curve(link);
      var color = NODES[link.to].color;
      ctx.save();
      ctx.lineWidth = 12;
      ctx.lineCap = "round";
      ctx.strokeStyle = link.from === "launch" ? color : LINE;
      ctx.setLineDash([26, 22]);
      ctx.lineDashOffset = -f * 3;
      ctx.beginPath();
      var steps = 48;
      for (var i = 0; i <= steps * p; i++) {
        var q = bezier(c, Math.min(p, i / steps));
        if (i === 0) ctx.moveTo(q[0], q[1]);
        else ctx.lineTo(q[0], q[1]);
      }
      var end = bezier(c, p);
      ctx.lineTo(end[0], end[1]);
      ctx.stroke();
      ctx.setLineDash([]);
      // The pen's tip while drawing; once the road is there, beads travel along it: white
      // with a ring of the road's colour and a soft shadow, so they read apart from the dashes.
      var ink = link.from === "launch" ? color : LINE;
      ctx.fillStyle = ink;
      if (p < 1) {
        ctx.beginPath();
        ctx.arc(end[0], end[1], 16, 0, Math.PI * 2);
        ctx.fill();
      } else {
        for (var k = 0; k < 2; k++) {
          var t = ((f - link.end) / 40 + k / 2) % 1;
          var s = bezier(c, t);
          ctx.globalAlpha = clamp(Math.sin(t * Math.PI) * 2.5, 0, 1);
          ctx.shadowColor = "rgba(30,20,10,0.25)";
          ctx.shadowBlur = 10;
          ctx.shadowOffsetY = 4;
          ctx.beginPath();
          ctx.arc(s[0], s[1], 15, 0, Math.PI * 2);
          ctx.fillStyle = "#ffffff";
          ctx.fill();
          ctx.shadowColor = "transparent";
          ctx.lineWidth = 7;
          ctx.strokeStyle = ink;
          ctx.stroke();
          ctx.beginPath();
          ctx.arc(s[0], s[1], 4.5, 0, Math.PI * 2);
          ctx.fillStyle = ink;
          ctx.fill();
        }
      }
      ctx.restore();
    });
  }

  // The rocket leaves the launch card with a flame and a trail of smoke puffs.
  function drawLaunch(f) {
    var p = progress(f, 184, 236);
    if (p <= 0 || p >= 1) return;
    var n = NODES.launch;
    // High enough to leave the frame through its top before it is gone.
    var y = n.y - 40 - 1600 * Math.pow(p, 2);
    var x = n.x + CARD_W / 2 - 60 + 40 * p;
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(0.1);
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
      ctx.globalAlpha = 0.35 * (1 - i / 8);
      ctx.fillStyle = "#9a948a";
      ctx.beginPath();
      ctx.arc(n.x + CARD_W / 2 - 60 + 40 * q, n.y - 40 - 1600 * q * q + 70, 14 + i * 4, 0, Math.PI * 2);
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
    HEADING.forEach(function (h) {
      text(h.str, 1200, h.y, h.size, 800, h.color, "center", a < 1);
    });
    ctx.globalAlpha = 1;
  }

  // ---- The screen-space banner: it comes up as the road splits and stays to the end, so the
  // foot of the frame is never bare; its pill grows into the closing question's, the first
  // line gone before the question comes in.
  function drawTitles(f) {
    var b = easeOut(progress(f, 244, 262));
    if (b <= 0) return;
    var m = easeInOut(progress(f, 320, 336));
    var x = 150 - 30 * m;
    var y = 1640 - 40 * m;
    ctx.globalAlpha = b;
    roundRect(x, y, W - 2 * x, 120 + 76 * m, 60 - 16 * m);
    ctx.fillStyle = INK;
    ctx.fill();
    var first = 1 - progress(f, 333, 341);
    if (first > 0) {
      ctx.globalAlpha = b * first;
      text("Then the road splits", W / 2, 1722, 62, 800, "#ffffff", "center", b < 1 || first < 1);
    }
    var c = easeOut(progress(f, 341, 355));
    if (c > 0) {
      var dy = 24 * (1 - c);
      ctx.globalAlpha = c;
      text("Which path is yours?", W / 2, 1688 + dy, 64, 800, "#ffffff", "center", c < 1);
      text("There is no wrong one.", W / 2, 1750 + dy, 34, 600, "#c9c2b8", "center", c < 1);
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
    Object.keys(NODES).forEach(function (k) { drawPlace(NODES[k], f); });
    drawLinks(f);
    Object.keys(NODES).forEach(function (k) { drawCard(NODES[k], f); });
    drawLaunch(f);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    drawTitles(f);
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
    document.fonts.load('800 60px "Plus Jakarta Sans"').then(function () { draw(current); }, function () {});
  }

  // The timeline only carries the length; the drawing follows the time of every seek.
  var tl = gsap.timeline({ paused: true });
  tl.set({}, {}, DURATION);
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
})();

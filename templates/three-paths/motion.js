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
  function easeBack(p) { var c = 1.7; return 1 + (c + 1) * Math.pow(p - 1, 3) + c * Math.pow(p - 1, 2); }

  // ---- The diagram, in world pixels.
  var NODES = {
    idea: { x: 1200, y: 600, title: "Idea", sub: "A problem worth solving", icon: "bulb", color: "#f2b705", at: 4 },
    build: { x: 1200, y: 1300, title: "Build", sub: "Ship a first version", icon: "code", color: "#7048e8", at: 92 },
    launch: { x: 1200, y: 2000, title: "Launch", sub: "Put it in front of people", icon: "rocket", color: "#e8590c", at: 172 },
    boot: { x: 520, y: 3000, title: "Bootstrap", sub: "Grow on revenue", icon: "seed", color: "#2b8a3e", at: 282, tag: "Own 100 %" },
    raise: { x: 1200, y: 3200, title: "Raise", sub: "Fund fast growth", icon: "chart", color: "#1c7ed6", at: 290, tag: "Grow 10×" },
    sell: { x: 1880, y: 3000, title: "Sell", sub: "Exit to a buyer", icon: "tag", color: "#c2255c", at: 298, tag: "Cash out" }
  };
  var CARD_W = 600;
  var CARD_H = 230;

  // Connectors: from the bottom of one card to the top of the next, drawn over [start, end].
  var LINKS = [
    { from: "idea", to: "build", start: 56, end: 90 },
    { from: "build", to: "launch", start: 140, end: 172 },
    { from: "launch", to: "boot", start: 244, end: 282 },
    { from: "launch", to: "raise", start: 250, end: 290 },
    { from: "launch", to: "sell", start: 256, end: 298 }
  ];

  // Camera keys: frame, centre x, centre y, zoom. The camera glides between them.
  var CAMERA = [
    [0, 1200, 560, 1.55],
    [40, 1200, 640, 1.5],
    [96, 1200, 1300, 1.5],
    [136, 1200, 1330, 1.45],
    [176, 1200, 2000, 1.45],
    [216, 1200, 2040, 1.35],
    [262, 1200, 2520, 0.66],
    [300, 760, 2950, 0.95],
    [326, 1640, 2950, 0.95],
    [356, 1200, 2290, 0.55],
    [375, 1200, 2270, 0.545]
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
  function text(str, x, y, size, weight, color, align) {
    ctx.font = weight + " " + size + "px " + FONT;
    ctx.fillStyle = color;
    ctx.textAlign = align || "left";
    ctx.fillText(str, x, y);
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
    text(n.title, -CARD_W / 2 + 210, -8, 62, 800, INK);
    text(n.sub, -CARD_W / 2 + 212, 48, 30, 600, MUTED);
    if (n.tag) {
      var tp = easeOut(progress(f, n.at + 16, n.at + 28));
      ctx.globalAlpha = tp;
      roundRect(-120, CARD_H / 2 + 30, 240, 70, 35);
      ctx.fillStyle = n.color;
      ctx.fill();
      text(n.tag, 0, CARD_H / 2 + 78, 32, 800, "#ffffff", "center");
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
      text(bp >= 1 ? "v1.0 shipped" : "Building… " + Math.round(bp * 100) + " %", 0, CARD_H / 2 + 100, 28, 700, MUTED, "center");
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
      // The pen's tip while drawing; travelling sparks once the road is there.
      ctx.fillStyle = link.from === "launch" ? color : LINE;
      if (p < 1) {
        ctx.beginPath();
        ctx.arc(end[0], end[1], 16, 0, Math.PI * 2);
        ctx.fill();
      } else {
        for (var k = 0; k < 2; k++) {
          var t = ((f - link.end) / 40 + k / 2) % 1;
          var s = bezier(c, t);
          ctx.globalAlpha = Math.sin(t * Math.PI);
          ctx.beginPath();
          ctx.arc(s[0], s[1], 12, 0, Math.PI * 2);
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
    var y = n.y - 40 - 900 * Math.pow(p, 2);
    var x = n.x + CARD_W / 2 - 40 + 80 * p;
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
      ctx.arc(n.x + CARD_W / 2 - 40 + 80 * q, n.y - 40 - 900 * q * q + 70, 14 + i * 4, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }

  // ---- Screen-space titles.
  function drawTitles(f) {
    var a = easeOut(progress(f, 0, 14)) * (1 - easeOut(progress(f, 70, 90)));
    if (a > 0) {
      ctx.globalAlpha = a;
      text("THE STARTUP MAP", W / 2, 180, 34, 800, "#e8590c", "center");
      text("Every company starts", W / 2, 260, 64, 800, INK, "center");
      text("the same way", W / 2, 336, 64, 800, INK, "center");
    }
    var b = easeOut(progress(f, 226, 244)) * (1 - easeOut(progress(f, 296, 310)));
    if (b > 0) {
      ctx.globalAlpha = b;
      roundRect(150, 1640, W - 300, 120, 60);
      ctx.fillStyle = INK;
      ctx.fill();
      text("Then the road splits", W / 2, 1722, 62, 800, "#ffffff", "center");
    }
    var c = easeOut(progress(f, 338, 356));
    if (c > 0) {
      ctx.globalAlpha = c;
      roundRect(120, 1560 + 40 * (1 - c), W - 240, 200, 44);
      ctx.fillStyle = INK;
      ctx.fill();
      text("Which path is yours?", W / 2, 1650 + 40 * (1 - c), 64, 800, "#ffffff", "center");
      text("There is no wrong one.", W / 2, 1712 + 40 * (1 - c), 34, 600, "#c9c2b8", "center");
    }
    ctx.globalAlpha = 1;
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    var cam = camera(f);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.setTransform(cam.z, 0, 0, cam.z, W / 2 - cam.x * cam.z, H / 2 - cam.y * cam.z);
    drawGrid(cam);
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

// Find 100 users: a crowd of 100 fills up with a counter, then a slot machine spins through
// the social networks and lands on Reddit. Every frame is drawn from the time alone.
(function () {
  "use strict";

  var FPS = 30;
  var FRAMES = 390;
  var DURATION = FRAMES / FPS;
  var W = 1080;
  var H = 1920;
  var FONT = '"Plus Jakarta Sans", sans-serif';

  var canvas = document.getElementById("stage");
  var ctx = canvas.getContext("2d");

  // Timings, in frames.
  var T = {
    titleIn: 0,
    fillStart: 36,
    fillEnd: 186,
    crowdOut: 206,
    machineIn: 218,
    lever: 246,
    spinStart: 252,
    stops: [292, 312, 332],
    win: 334,
    end: FRAMES
  };

  var COLORS = {
    bg: "#0b1020",
    ink: "#f8fafc",
    muted: "#94a3b8",
    dim: "#1e293b",
    accent: "#ff5a1f",
    gold: "#ffc247"
  };

  var NETWORKS = [
    { name: "TikTok", letter: "T", color: "#111827", edge: "#25f4ee" },
    { name: "Instagram", letter: "I", color: "#d62976", edge: "#feda75" },
    { name: "LinkedIn", letter: "in", color: "#0a66c2", edge: "#7fb5ee" },
    { name: "YouTube", letter: "Y", color: "#e62117", edge: "#ff9d96" },
    { name: "Reddit", letter: "r/", color: "#ff4500", edge: "#ffb199" },
    { name: "Facebook", letter: "f", color: "#1877f2", edge: "#9cc3ff" },
    { name: "X", letter: "X", color: "#0f0f0f", edge: "#9ca3af" },
    { name: "Threads", letter: "@", color: "#262626", edge: "#d4d4d4" },
    { name: "Pinterest", letter: "P", color: "#bd081c", edge: "#ff8c99" }
  ];
  var REDDIT = 4;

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
  function easeOut(p) { return 1 - Math.pow(1 - p, 3); }
  function easeInOut(p) { return p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2; }
  function easeBack(p) { var c = 1.9; return 1 + (c + 1) * Math.pow(p - 1, 3) + c * Math.pow(p - 1, 2); }
  function lerp(a, b, p) { return a + (b - a) * p; }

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
    ctx.textAlign = align || "center";
    ctx.textBaseline = "alphabetic";
    ctx.fillText(str, x, y);
  }

  // The crowd: 100 people on a 10 × 10 grid, each with its own shirt colour and the moment
  // it arrives (a seeded shuffle, so the crowd gathers from everywhere at once).
  var crowd = (function () {
    var rand = mulberry32(100);
    var shirts = ["#60a5fa", "#f472b6", "#34d399", "#fbbf24", "#a78bfa", "#fb7185", "#22d3ee", "#f97316"];
    var skins = ["#f5d0b5", "#e0ac8a", "#c68863", "#8d5a3b", "#f1c7a5"];
    var order = [];
    var i;
    for (i = 0; i < 100; i++) order.push(i);
    for (i = 99; i > 0; i--) {
      var j = Math.floor(rand() * (i + 1));
      var s = order[i]; order[i] = order[j]; order[j] = s;
    }
    var people = [];
    for (i = 0; i < 100; i++) {
      people.push({
        col: i % 10,
        row: Math.floor(i / 10),
        shirt: shirts[Math.floor(rand() * shirts.length)],
        skin: skins[Math.floor(rand() * skins.length)],
        rank: order[i],
        hair: rand() < 0.55
      });
    }
    return people;
  })();

  // How many people have arrived at frame f (eased, so the count speeds up and settles).
  function arrived(f) {
    return 100 * easeInOut(progress(f, T.fillStart, T.fillEnd));
  }

  function drawPerson(p, cx, cy, size, pop, alive) {
    var s = size * pop;
    if (s <= 0.5) return;
    ctx.save();
    ctx.translate(cx, cy);
    if (!alive) {
      ctx.strokeStyle = "#27324a";
      ctx.lineWidth = 3;
      ctx.beginPath();
      ctx.arc(0, -s * 0.22, s * 0.17, 0, Math.PI * 2);
      ctx.stroke();
      ctx.beginPath();
      ctx.ellipse(0, s * 0.32, s * 0.3, s * 0.22, 0, Math.PI, 0);
      ctx.closePath();
      ctx.stroke();
      ctx.restore();
      return;
    }
    ctx.fillStyle = p.shirt;
    ctx.beginPath();
    ctx.ellipse(0, s * 0.34, s * 0.32, s * 0.25, 0, Math.PI, 0);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = p.skin;
    ctx.beginPath();
    ctx.arc(0, -s * 0.2, s * 0.18, 0, Math.PI * 2);
    ctx.fill();
    if (p.hair) {
      ctx.fillStyle = "#2b1d14";
      ctx.beginPath();
      ctx.arc(0, -s * 0.24, s * 0.185, Math.PI * 1.05, Math.PI * 1.95);
      ctx.closePath();
      ctx.fill();
    }
    ctx.restore();
  }

  function drawCrowd(f) {
    var out = easeInOut(progress(f, T.crowdOut, T.crowdOut + 20));
    if (out >= 1) return;
    var count = arrived(f);
    var cell = 88;
    var gridX = (W - cell * 10) / 2 + cell / 2;
    var gridY = 700;
    var done = progress(f, T.fillEnd, T.fillEnd + 10);
    // A pulse goes through the full crowd once it is complete.
    var pulse = f >= T.fillEnd ? Math.sin(progress(f, T.fillEnd, T.fillEnd + 18) * Math.PI) : 0;

    ctx.save();
    ctx.globalAlpha = 1 - out;
    ctx.translate(W / 2, gridY + cell * 5);
    ctx.scale(1 - 0.25 * out, 1 - 0.25 * out);
    ctx.translate(-W / 2, -(gridY + cell * 5) + 260 * out);
    crowd.forEach(function (p) {
      var x = gridX + p.col * cell;
      var y = gridY + p.row * cell + cell / 2;
      var local = count - p.rank;
      var alive = local > 0;
      var pop = alive ? easeBack(clamp(local / 2.2, 0, 1)) : 1;
      var wave = pulse * Math.max(0, 1 - Math.abs(p.row - 9 * progress(f, T.fillEnd, T.fillEnd + 18)) / 2);
      drawPerson(p, x, y - wave * 18, cell * 0.92, pop, alive);
    });

    // The counter.
    var n = Math.floor(count + 1e-6);
    var appear = easeOut(progress(f, T.fillStart - 10, T.fillStart + 8));
    ctx.globalAlpha = (1 - out) * appear;
    var big = 220 + 30 * Math.sin(done * Math.PI);
    text(String(n), W / 2, 600, big, 800, n >= 100 ? COLORS.accent : COLORS.ink);
    text(n >= 100 ? "users. You did it." : "users and counting", W / 2, 1700, 52, 600, COLORS.muted);

    // Progress bar under the crowd.
    var barW = 760;
    roundRect((W - barW) / 2, 1600, barW, 18, 9);
    ctx.fillStyle = COLORS.dim;
    ctx.fill();
    roundRect((W - barW) / 2, 1600, Math.max(18, barW * count / 100), 18, 9);
    ctx.fillStyle = COLORS.accent;
    ctx.fill();
    ctx.restore();
  }

  function drawTitle(f) {
    var inP = easeOut(progress(f, T.titleIn, T.titleIn + 18));
    var out = easeInOut(progress(f, T.crowdOut, T.crowdOut + 20));
    var alpha = inP * (1 - out);
    if (alpha <= 0) return;
    ctx.save();
    ctx.globalAlpha = alpha;
    var y = 200 - 40 * (1 - inP);
    text("STEP ONE", W / 2, y, 34, 700, COLORS.accent);
    text("Find your first 100", W / 2, y + 96, 78, 800, COLORS.ink);
    ctx.restore();
  }

  // The slot machine.
  var REEL_ITEM = 250;
  var reelOrder = (function () {
    // Each reel shows the networks in its own seeded order.
    var rand = mulberry32(7);
    return [0, 1, 2].map(function () {
      var list = NETWORKS.map(function (_, i) { return i; });
      for (var i = list.length - 1; i > 0; i--) {
        var j = Math.floor(rand() * (i + 1));
        var s = list[i]; list[i] = list[j]; list[j] = s;
      }
      return list;
    });
  })();

  // Position of a reel in items at frame f: it spins up, runs, and eases out onto Reddit
  // with a little overshoot.
  function reelPosition(r, f) {
    var list = reelOrder[r];
    var target = list.indexOf(REDDIT) + list.length * (4 + r);
    var start = T.spinStart + r * 3;
    var stop = T.stops[r];
    if (f <= start) return 0.0;
    if (f >= stop + 8) return target;
    if (f >= stop) {
      var q = (f - stop) / 8;
      return target + 0.12 * Math.sin(q * Math.PI) * (1 - q);
    }
    return target * easeSpin((f - start) / (stop - start));
  }
  function easeSpin(p) {
    // Speeds up over the first fifth, then slows like a wheel on friction; both parts meet
    // with the same speed.
    var v0 = 0.3 / 1.3;
    if (p < 0.2) return v0 * (p / 0.2) * (p / 0.2);
    var q = (p - 0.2) / 0.8;
    return v0 + (1 - v0) * (1 - Math.pow(1 - q, 2.4));
  }

  function drawTile(net, x, y, size, glow) {
    roundRect(x - size / 2, y - size / 2, size, size, size * 0.24);
    ctx.fillStyle = net.color;
    ctx.fill();
    ctx.lineWidth = 6;
    ctx.strokeStyle = net.edge;
    ctx.stroke();
    if (glow > 0) {
      ctx.save();
      ctx.shadowColor = COLORS.gold;
      ctx.shadowBlur = 50 * glow;
      ctx.lineWidth = 8;
      ctx.strokeStyle = "rgba(255,194,71," + glow + ")";
      ctx.stroke();
      ctx.restore();
    }
    text(net.letter, x, y + size * 0.17, size * 0.5, 800, "#ffffff");
  }

  function drawReel(r, f, x, y, w, h, landed) {
    var list = reelOrder[r];
    var pos = reelPosition(r, f);
    ctx.save();
    roundRect(x, y, w, h, 28);
    ctx.fillStyle = "#f8fafc";
    ctx.fill();
    ctx.clip();
    var first = Math.floor(pos) - 2;
    for (var k = first; k <= first + 4; k++) {
      var idx = ((k % list.length) + list.length) % list.length;
      var net = NETWORKS[list[idx]];
      var cy = y + h / 2 + (k - pos) * REEL_ITEM;
      // Motion blur: a fast reel is drawn as a few faded copies.
      var speed = Math.abs(reelPosition(r, f + 0.5) - reelPosition(r, f - 0.5));
      var copies = speed > 0.4 ? 3 : 1;
      for (var c = 0; c < copies; c++) {
        ctx.globalAlpha = copies > 1 ? 0.45 : 1;
        var off = (c - (copies - 1) / 2) * speed * REEL_ITEM * 0.33;
        drawTile(net, x + w / 2, cy - 30 + off, 140, landed && list[idx] === REDDIT && Math.abs(k - pos) < 0.5 ? landed : 0);
        text(net.name, x + w / 2, cy + 90 + off, 34, 700, "#0f172a");
      }
      ctx.globalAlpha = 1;
    }
    // Shade the top and bottom of the window, like a curved drum.
    var g = ctx.createLinearGradient(0, y, 0, y + h);
    g.addColorStop(0, "rgba(15,23,42,0.55)");
    g.addColorStop(0.3, "rgba(15,23,42,0)");
    g.addColorStop(0.7, "rgba(15,23,42,0)");
    g.addColorStop(1, "rgba(15,23,42,0.55)");
    ctx.fillStyle = g;
    ctx.fillRect(x, y, w, h);
    ctx.restore();
  }

  function drawMachine(f) {
    var inP = easeOut(progress(f, T.machineIn, T.machineIn + 22));
    if (inP <= 0) return;
    var y0 = 560 + 900 * (1 - inP);
    var mx = 70;
    var mw = 870;
    var mh = 1000;

    ctx.save();
    // Question above the machine.
    var found = easeOut(progress(f, T.win, T.win + 12));
    var ask = easeOut(progress(f, T.crowdOut + 18, T.crowdOut + 32));
    ctx.globalAlpha = ask * (1 - found);
    text("Where are they?", W / 2, 300, 92, 800, COLORS.ink);
    text("Spin the networks", W / 2, 390, 46, 600, COLORS.muted);
    ctx.globalAlpha = found;
    text("Found them.", W / 2, 300 - 20 * (1 - found), 92, 800, COLORS.ink);
    text("They hang out on Reddit", W / 2, 390, 46, 600, COLORS.accent);
    ctx.globalAlpha = 1;

    // Cabinet.
    roundRect(mx, y0, mw, mh, 60);
    var body = ctx.createLinearGradient(0, y0, 0, y0 + mh);
    body.addColorStop(0, "#ff7a45");
    body.addColorStop(1, "#d9380f");
    ctx.fillStyle = body;
    ctx.fill();
    roundRect(mx + 24, y0 + 24, mw - 48, 150, 40);
    ctx.fillStyle = "#7c1d06";
    ctx.fill();
    var win = f >= T.win;
    // Marquee lights chase around the top panel; they flash together after the win.
    for (var i = 0; i < 14; i++) {
      var on = win ? Math.floor(f / 4) % 2 === 0 : (Math.floor(f / 3) + i) % 3 === 0;
      ctx.beginPath();
      ctx.arc(mx + 80 + i * 57, y0 + 60, 11, 0, Math.PI * 2);
      ctx.fillStyle = on ? COLORS.gold : "#a3461f";
      ctx.fill();
    }
    text(win ? "FOUND THEM" : "USER FINDER", W / 2, y0 + 145, 60, 800, win ? COLORS.gold : "#ffd9c7");

    // Reel window.
    var rw = 250;
    var rh = 480;
    var gap = 26;
    var rx = mx + (mw - rw * 3 - gap * 2) / 2;
    var ry = y0 + 230;
    roundRect(rx - 22, ry - 22, rw * 3 + gap * 2 + 44, rh + 44, 42);
    ctx.fillStyle = "#3b0d02";
    ctx.fill();
    for (var r = 0; r < 3; r++) {
      var landed = f >= T.stops[r] + 4 ? 0.6 + 0.4 * Math.sin((f - T.stops[r]) / 3) : 0;
      drawReel(r, f, rx + r * (rw + gap), ry, rw, rh, landed);
    }
    // Pay line markers on both sides of the window.
    var lineY = ry + rh / 2 - 30;
    ctx.fillStyle = COLORS.gold;
    [[rx - 40, 1], [rx + rw * 3 + gap * 2 + 40, -1]].forEach(function (m) {
      ctx.beginPath();
      ctx.moveTo(m[0], lineY - 22);
      ctx.lineTo(m[0] + 28 * m[1], lineY);
      ctx.lineTo(m[0], lineY + 22);
      ctx.closePath();
      ctx.fill();
    });

    // Button tray.
    roundRect(mx + 60, y0 + 790, mw - 120, 150, 34);
    ctx.fillStyle = "#7c1d06";
    ctx.fill();
    var press = f >= T.lever && f < T.lever + 10 ? 1 : 0;
    roundRect(W / 2 - 170, y0 + 815 + press * 8, 340, 100 - press * 8, 50);
    ctx.fillStyle = press ? "#d99a1e" : COLORS.gold;
    ctx.fill();
    text("SPIN", W / 2, y0 + 885, 52, 800, "#3b0d02");

    // Lever on the right side: pulled down at the lever frame, springing back after.
    var pull = f < T.lever ? 0 : f < T.lever + 6 ? easeOut((f - T.lever) / 6) : 1 - easeOut(progress(f, T.lever + 6, T.lever + 22));
    var angle = -0.35 + pull * 1.25;
    var px = mx + mw + 40;
    var py = y0 + 470;
    ctx.save();
    ctx.translate(px, py);
    ctx.rotate(angle);
    ctx.fillStyle = "#cbd5e1";
    roundRect(-8, -300, 16, 300, 8);
    ctx.fill();
    ctx.beginPath();
    ctx.arc(0, -300, 34, 0, Math.PI * 2);
    ctx.fillStyle = "#ef4444";
    ctx.fill();
    ctx.restore();
    roundRect(px - 20, py - 40, 40, 80, 14);
    ctx.fillStyle = "#7c1d06";
    ctx.fill();
    var spinning = easeOut(progress(f, T.spinStart, T.spinStart + 10)) * (1 - easeOut(progress(f, T.win - 4, T.win + 4)));
    if (spinning > 0) {
      ctx.globalAlpha = spinning;
      text("Spinning through " + NETWORKS.length + " networks…", W / 2, y0 + mh + 110, 40, 600, COLORS.muted);
    }
    ctx.restore();
  }

  // Confetti after the win: each piece flies out of the machine and falls, with its path a
  // function of the time since the win.
  var confetti = (function () {
    var rand = mulberry32(2024);
    var pieces = [];
    var colors = ["#ff5a1f", "#ffc247", "#60a5fa", "#f472b6", "#34d399", "#ffffff"];
    for (var i = 0; i < 140; i++) {
      var a = -Math.PI / 2 + (rand() - 0.5) * 2.4;
      var v = 900 + rand() * 1300;
      pieces.push({
        vx: Math.cos(a) * v, vy: Math.sin(a) * v,
        spin: (rand() - 0.5) * 14, w: 14 + rand() * 16, h: 8 + rand() * 10,
        color: colors[Math.floor(rand() * colors.length)], delay: rand() * 6
      });
    }
    return pieces;
  })();

  function drawConfetti(f) {
    if (f < T.win) return;
    confetti.forEach(function (p) {
      var t = (f - T.win - p.delay) / FPS;
      if (t <= 0) return;
      var drag = 1.6;
      var k = (1 - Math.exp(-drag * t)) / drag;
      var x = W / 2 + p.vx * k;
      var y = 900 + p.vy * k + 900 * (t - k) / drag * 1.2;
      if (y > H + 40) return;
      ctx.save();
      ctx.translate(x, y);
      ctx.rotate(p.spin * t);
      ctx.scale(1, Math.cos(p.spin * t * 1.3));
      ctx.fillStyle = p.color;
      ctx.fillRect(-p.w / 2, -p.h / 2, p.w, p.h);
      ctx.restore();
    });
  }

  function drawOutro(f) {
    var p = easeOut(progress(f, T.win + 6, T.win + 24));
    if (p <= 0) return;
    ctx.save();
    ctx.globalAlpha = p;
    var y = 1740 + 30 * (1 - p);
    roundRect(110, y - 110, W - 220, 170, 40);
    ctx.fillStyle = "rgba(255,255,255,0.08)";
    ctx.fill();
    text("Your first 100 users are on Reddit.", W / 2, y - 40, 44, 700, COLORS.ink);
    text("Find the communities. Help first. Then share.", W / 2, y + 22, 34, 500, COLORS.muted);
    ctx.restore();
  }

  function drawBackground(f) {
    ctx.fillStyle = COLORS.bg;
    ctx.fillRect(0, 0, W, H);
    // A slow glow that drifts with the time.
    var gx = W / 2 + Math.sin(f / 60) * 200;
    var g = ctx.createRadialGradient(gx, 900, 0, gx, 900, 1100);
    g.addColorStop(0, f >= T.win ? "rgba(255,90,31,0.28)" : "rgba(96,165,250,0.18)");
    g.addColorStop(1, "rgba(11,16,32,0)");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    drawBackground(f);
    drawTitle(f);
    drawCrowd(f);
    drawMachine(f);
    drawConfetti(f);
    drawOutro(f);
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
    document.fonts.load('800 80px "Plus Jakarta Sans"').then(function () { draw(current); }, function () {});
  }

  // The timeline only carries the length; the drawing follows the time of every seek.
  var tl = gsap.timeline({ paused: true });
  tl.set({}, {}, DURATION);
  window.__timelines = window.__timelines || {};
  window.__timelines["main"] = tl;
})();

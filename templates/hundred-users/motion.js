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
    gridIn: -4,
    fillStart: 14,
    fillEnd: 186,
    crowdOut: 200,
    // The crowd and the title take 14 frames to leave; the machine and the question start when
    // they are down to a faint trace (4 %), so neither shows over them, and no more than one
    // frame between shows only the background.
    machineIn: 211,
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

  // Each network is shown by a simple drawing of what people do there (not its logo) and its
  // name in plain type.
  var NETWORKS = [
    { name: "TikTok", glyph: "note", color: "#111827", edge: "#25f4ee" },
    { name: "Instagram", glyph: "photo", color: "#d62976", edge: "#feda75" },
    { name: "LinkedIn", glyph: "briefcase", color: "#0a66c2", edge: "#7fb5ee" },
    { name: "YouTube", glyph: "screen", color: "#e62117", edge: "#ff9d96" },
    { name: "Reddit", glyph: "upvote", color: "#ff4500", edge: "#ffb199" },
    { name: "Facebook", glyph: "friends", color: "#1877f2", edge: "#9cc3ff" },
    { name: "X", glyph: "megaphone", color: "#0f0f0f", edge: "#9ca3af" },
    { name: "Threads", glyph: "spool", color: "#262626", edge: "#d4d4d4" },
    { name: "Pinterest", glyph: "pin", color: "#bd081c", edge: "#ff8c99" }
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

  // What never changes is drawn once, at load, into a canvas of its own (w × h) and copied into
  // each frame: `paint` draws with the functions below, whose `ctx` is that canvas meanwhile.
  function offscreen(w, h, paint) {
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    var main = ctx;
    ctx = c.getContext("2d");
    try {
      paint();
    } finally {
      ctx = main;
    }
    return c;
  }

  // Every text drawn in a frame is listed in window.__canvasTexts with its box on the frame
  // (after the canvas transform, cut to a clip rectangle when one is given), so a layout check
  // can see canvas text as it sees page text. `moving` marks text that is entering or leaving.
  var drawnTexts = [];
  function noteText(str, x, y, moving, clip) {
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
    if (clip) {
      x0 = Math.max(x0, clip.x); y0 = Math.max(y0, clip.y);
      x1 = Math.min(x1, clip.x + clip.w); y1 = Math.min(y1, clip.y + clip.h);
    }
    if (x1 <= Math.max(x0, 0) || y1 <= Math.max(y0, 0) || x0 >= W || y0 >= H) return;
    var entry = { text: str, x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    if (moving) entry.moving = true;
    drawnTexts.push(entry);
  }

  function text(str, x, y, size, weight, color, align, moving, clip) {
    ctx.font = weight + " " + size + "px " + FONT;
    ctx.fillStyle = color;
    ctx.textAlign = align || "center";
    ctx.textBaseline = "alphabetic";
    ctx.fillText(str, x, y);
    noteText(str, x, y, moving, clip);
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
        index: i,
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

  // How many people have arrived at frame f: the first few one by one, then a rush that
  // settles, with the last few one by one again.
  function arrived(f) {
    var p = progress(f, T.fillStart, T.fillEnd);
    return 100 * (0.2 * p + 0.8 * easeInOut(p));
  }

  // The frame at which each rank arrives (the count passes it): a person pops in over a few
  // frames from then, quickly whether the crowd trickles or rushes in, and is already most of
  // its size on the first frame it is drawn and counted.
  var arrival = (function () {
    var out = [];
    for (var rank = 0; rank < 100; rank++) {
      var lo = T.fillStart, hi = T.fillEnd;
      for (var i = 0; i < 40; i++) {
        var mid = (lo + hi) / 2;
        if (arrived(mid) > rank) hi = mid; else lo = mid;
      }
      out.push(hi);
    }
    return out;
  })();

  function drawPerson(p, cx, cy, size, pop, alive) {
    var s = size * pop;
    if (s <= 0.5) return;
    ctx.save();
    ctx.translate(cx, cy);
    if (!alive) {
      ctx.strokeStyle = "#2e3a55";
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

  // Each person standing, and an empty place, at full size: a sprite of SPRITE × SPRITE px each,
  // the person in its middle. Popping in or out, or while the crowd shrinks away (a scaled copy
  // would blur), a person is drawn as a shape.
  var CELL = 88;
  var PERSON = CELL * 0.92;
  var SPRITE = 72;
  var personSprites = offscreen(SPRITE * 10, SPRITE * 10, function () {
    crowd.forEach(function (p, i) {
      drawPerson(p, (i % 10 + 0.5) * SPRITE, (Math.floor(i / 10) + 0.5) * SPRITE, PERSON, 1, true);
    });
  });
  var emptyPlace = offscreen(SPRITE, SPRITE, function () {
    drawPerson(null, SPRITE / 2, SPRITE / 2, PERSON, 1, false);
  });

  function drawCrowd(f) {
    var out = easeInOut(progress(f, T.crowdOut, T.crowdOut + 14));
    if (out >= 1) return;
    var count = arrived(f);
    var cell = CELL;
    var gridX = (W - cell * 10) / 2 + cell / 2;
    var gridY = 700;
    var done = progress(f, T.fillEnd, T.fillEnd + 10);
    // A pulse goes through the full crowd once it is complete.
    var pulse = f >= T.fillEnd ? Math.sin(progress(f, T.fillEnd, T.fillEnd + 18) * Math.PI) : 0;

    ctx.save();
    ctx.globalAlpha = 1 - out;
    ctx.translate(W / 2, gridY + cell * 5);
    ctx.scale(1 - 0.15 * out, 1 - 0.15 * out);
    ctx.translate(-W / 2, -(gridY + cell * 5));
    var lit = 0;
    crowd.forEach(function (p) {
      var x = gridX + p.col * cell;
      var y = gridY + p.row * cell + cell / 2;
      var alive = count > p.rank;
      if (alive) lit++;
      // The empty places ripple in from the middle as the video opens.
      var ripple = T.gridIn + 1.3 * Math.hypot(p.col - 4.5, p.row - 4.5);
      var pop = alive ? easeBack(clamp((f - arrival[p.rank] + 1) / 6, 0, 1)) : easeBack(clamp((f - ripple) / 8, 0, 1));
      var wave = pulse * Math.max(0, 1 - Math.abs(p.row - 9 * progress(f, T.fillEnd, T.fillEnd + 18)) / 2);
      if (pop !== 1 || out > 0) drawPerson(p, x, y - wave * 18, PERSON, pop, alive);
      else if (alive) ctx.drawImage(personSprites, (p.index % 10) * SPRITE, Math.floor(p.index / 10) * SPRITE, SPRITE, SPRITE, x - SPRITE / 2, y - wave * 18 - SPRITE / 2, SPRITE, SPRITE);
      else ctx.drawImage(emptyPlace, x - SPRITE / 2, y - wave * 18 - SPRITE / 2);
    });

    // The counter is the number of people lit, so the two always agree.
    var n = lit;
    var appear = easeOut(progress(f, 6, 22));
    ctx.globalAlpha = (1 - out) * appear;
    var big = 220 + 30 * Math.sin(done * Math.PI);
    var leaving = out > 0 || appear < 1;
    text(String(n), W / 2, 600, big, 800, n >= 100 ? COLORS.accent : COLORS.ink, "center", leaving || (done > 0 && done < 1));
    text(n >= 100 ? "users. You did it." : "users and counting", W / 2, 1700, 52, 600, COLORS.muted, "center", leaving);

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
    var inP = easeOut(progress(f, T.titleIn - 6, T.titleIn + 12));
    var out = easeInOut(progress(f, T.crowdOut, T.crowdOut + 14));
    var alpha = inP * (1 - out);
    if (alpha <= 0) return;
    ctx.save();
    ctx.globalAlpha = alpha;
    var y = 200 - 40 * (1 - inP);
    text("STEP ONE", W / 2, y, 34, 700, COLORS.accent, "center", alpha < 1);
    text("Find your first 100", W / 2, y + 96, 78, 800, COLORS.ink, "center", alpha < 1);
    ctx.restore();
  }

  // The slot machine.
  // A tile is centred on the pay line, its name under it; the tiles before and after show only
  // as equal slivers at the window's edges.
  var REEL_ITEM = 250;
  var TILE_NAME = 112;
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

  // The drawing of each network, in white, in a box of about 80 × 80 around (0, 0).
  function drawGlyph(kind) {
    ctx.save();
    ctx.strokeStyle = "#ffffff";
    ctx.fillStyle = "#ffffff";
    ctx.lineWidth = 7;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    if (kind === "note") {
      // A music note: short videos with a sound.
      ctx.ellipse(-8, 22, 15, 11, -0.4, 0, Math.PI * 2);
      ctx.fill();
      ctx.beginPath();
      ctx.moveTo(5, 20);
      ctx.lineTo(5, -34);
      ctx.bezierCurveTo(10, -20, 30, -22, 26, -2);
      ctx.stroke();
    } else if (kind === "photo") {
      // A picture: photos.
      roundRect(-36, -30, 72, 60, 12);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-28, 20);
      ctx.lineTo(-10, -2);
      ctx.lineTo(4, 12);
      ctx.lineTo(14, 2);
      ctx.lineTo(28, 18);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(14, -14, 7, 0, Math.PI * 2);
      ctx.fill();
    } else if (kind === "briefcase") {
      // A briefcase: work.
      roundRect(-36, -16, 72, 48, 9);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-13, -17);
      ctx.lineTo(-13, -29);
      ctx.lineTo(13, -29);
      ctx.lineTo(13, -17);
      ctx.moveTo(-36, 4);
      ctx.lineTo(36, 4);
      ctx.stroke();
      ctx.fillRect(-6, -1, 12, 12);
    } else if (kind === "screen") {
      // A screen playing a video.
      roundRect(-38, -32, 76, 50, 9);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(0, 19);
      ctx.lineTo(0, 30);
      ctx.moveTo(-17, 33);
      ctx.lineTo(17, 33);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-8, -17);
      ctx.lineTo(13, -7);
      ctx.lineTo(-8, 3);
      ctx.closePath();
      ctx.fill();
    } else if (kind === "upvote") {
      // A speech bubble with an arrow up: threads of people voting.
      ctx.moveTo(-22, -32);
      ctx.lineTo(22, -32);
      ctx.quadraticCurveTo(38, -32, 38, -16);
      ctx.lineTo(38, 8);
      ctx.quadraticCurveTo(38, 24, 22, 24);
      ctx.lineTo(-4, 24);
      ctx.lineTo(-20, 38);
      ctx.lineTo(-18, 24);
      ctx.lineTo(-22, 24);
      ctx.quadraticCurveTo(-38, 24, -38, 8);
      ctx.lineTo(-38, -16);
      ctx.quadraticCurveTo(-38, -32, -22, -32);
      ctx.closePath();
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(0, -21);
      ctx.lineTo(15, -5);
      ctx.lineTo(6, -5);
      ctx.lineTo(6, 13);
      ctx.lineTo(-6, 13);
      ctx.lineTo(-6, -5);
      ctx.lineTo(-15, -5);
      ctx.closePath();
      ctx.fill();
    } else if (kind === "friends") {
      // Two friends.
      ctx.globalAlpha *= 0.6;
      ctx.arc(14, -16, 12, 0, Math.PI * 2);
      ctx.fill();
      ctx.beginPath();
      ctx.ellipse(14, 28, 22, 24, 0, Math.PI, Math.PI * 2);
      ctx.fill();
      ctx.globalAlpha /= 0.6;
      ctx.beginPath();
      ctx.arc(-10, -8, 14, 0, Math.PI * 2);
      ctx.fill();
      ctx.beginPath();
      ctx.ellipse(-10, 36, 25, 26, 0, Math.PI, Math.PI * 2);
      ctx.fill();
    } else if (kind === "megaphone") {
      // A megaphone: short posts said out loud.
      ctx.moveTo(-32, -9);
      ctx.lineTo(-12, -9);
      ctx.lineTo(18, -28);
      ctx.lineTo(18, 28);
      ctx.lineTo(-12, 9);
      ctx.lineTo(-32, 9);
      ctx.closePath();
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-20, 10);
      ctx.lineTo(-15, 28);
      ctx.moveTo(29, -12);
      ctx.lineTo(37, -18);
      ctx.moveTo(30, 0);
      ctx.lineTo(39, 0);
      ctx.moveTo(29, 12);
      ctx.lineTo(37, 18);
      ctx.stroke();
    } else if (kind === "spool") {
      // A spool of thread.
      roundRect(-28, -34, 56, 11, 5);
      ctx.fill();
      roundRect(-28, 23, 56, 11, 5);
      ctx.fill();
      ctx.lineWidth = 5;
      ctx.beginPath();
      for (var i = 0; i < 4; i++) {
        ctx.moveTo(-18, -15 + i * 11);
        ctx.lineTo(18, -19 + i * 11);
      }
      ctx.moveTo(18, 14);
      ctx.quadraticCurveTo(36, 18, 34, 38);
      ctx.stroke();
    } else if (kind === "pin") {
      // A push pin: boards of saved ideas.
      ctx.arc(0, -16, 18, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillRect(-6, -2, 12, 12);
      roundRect(-18, 8, 36, 9, 4);
      ctx.fill();
      ctx.lineWidth = 5;
      ctx.beginPath();
      ctx.moveTo(0, 17);
      ctx.lineTo(0, 38);
      ctx.stroke();
    }
    ctx.restore();
  }

  var TILE = 140;

  // A tile is its coloured ground (`parts` "ground"), then its edge and drawing over it ("marks"),
  // or both ("all").
  function drawTileShape(net, x, y, glow, parts) {
    var size = TILE;
    roundRect(x - size / 2, y - size / 2, size, size, size * 0.24);
    if (parts !== "marks") {
      ctx.fillStyle = net.color;
      ctx.fill();
    }
    if (parts === "ground") return;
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
    ctx.save();
    ctx.translate(x, y);
    drawGlyph(net.glyph);
    ctx.restore();
  }

  // Each network's tile, in a row of sprites TILE_SPRITE px wide, the tile in the middle of its
  // own: its ground in the first row, its marks in the second. Copied one over the other, they
  // fade as the tile's own fills did in a blurred reel's faint copies (each over the one before).
  var TILE_SPRITE = 150;
  var tileSprites = offscreen(TILE_SPRITE * NETWORKS.length, TILE_SPRITE * 2, function () {
    NETWORKS.forEach(function (net, i) {
      drawTileShape(net, (i + 0.5) * TILE_SPRITE, TILE_SPRITE / 2, 0, "ground");
      drawTileShape(net, (i + 0.5) * TILE_SPRITE, TILE_SPRITE * 1.5, 0, "marks");
    });
  });

  // The tile that glows on the pay line, at GLOW_STEPS levels of its glow, each drawn the first
  // time it is needed: a blurred shadow is the costliest thing a frame could draw.
  var GLOW_STEPS = 40;
  var GLOW_SPRITE = TILE + 160;
  var glowSprites = {};

  function glowSprite(index, glow) {
    var level = Math.max(1, Math.round(glow * GLOW_STEPS));
    var key = index + ":" + level;
    if (!glowSprites[key]) {
      glowSprites[key] = offscreen(GLOW_SPRITE, GLOW_SPRITE, function () {
        drawTileShape(NETWORKS[index], GLOW_SPRITE / 2, GLOW_SPRITE / 2, level / GLOW_STEPS, "all");
      });
    }
    return glowSprites[key];
  }

  function drawTile(index, x, y, glow) {
    if (glow > 0) {
      ctx.drawImage(glowSprite(index, glow), x - GLOW_SPRITE / 2, y - GLOW_SPRITE / 2);
      return;
    }
    for (var row = 0; row < 2; row++) {
      ctx.drawImage(tileSprites, index * TILE_SPRITE, row * TILE_SPRITE, TILE_SPRITE, TILE_SPRITE,
        x - TILE_SPRITE / 2, y - TILE_SPRITE / 2, TILE_SPRITE, TILE_SPRITE);
    }
  }

  var REEL_CORNER = 28;

  function drawReel(r, f, x, y, w, h, landed, entering) {
    var list = reelOrder[r];
    var pos = reelPosition(r, f);
    var speed = Math.abs(reelPosition(r, f + 0.5) - reelPosition(r, f - 0.5));
    // A fast reel is a blur: its tiles are drawn as overlapping faded copies along the motion,
    // and the names fade out while it runs (text smeared into copies only reads as a fault).
    var blur = clamp((speed - 0.08) / 0.22, 0, 1);
    var label = 1 - clamp((speed - 0.04) / 0.1, 0, 1);
    var reelBox = { x: x, y: y, w: w, h: h };
    ctx.save();
    roundRect(x, y, w, h, REEL_CORNER);
    ctx.fillStyle = "#f8fafc";
    ctx.fill();
    // The tiles (their blurred copies and glow included) stay clear of the window's rounded
    // corners across its width, so a plain rectangle clips them as the window's outline would,
    // at a fraction of the cost.
    ctx.beginPath();
    ctx.rect(x, y, w, h);
    ctx.clip();
    var first = Math.floor(pos) - 2;
    for (var k = first; k <= first + 4; k++) {
      var idx = ((k % list.length) + list.length) % list.length;
      var net = NETWORKS[list[idx]];
      var cy = y + h / 2 + (k - pos) * REEL_ITEM;
      var glow = landed && list[idx] === REDDIT && Math.abs(k - pos) < 0.5 ? landed : 0;
      if (blur > 0) {
        var reach = speed * REEL_ITEM * 0.9 * blur;
        for (var c = 0; c < 5; c++) {
          ctx.globalAlpha = 1 - 0.7 * blur;
          drawTile(list[idx], x + w / 2, cy + (c / 4 - 0.5) * reach, 0);
        }
        ctx.globalAlpha = 1;
      } else {
        drawTile(list[idx], x + w / 2, cy, glow);
      }
      // Only the tile on the pay line is named: a name whose tile is hidden above or below
      // the window would read as the name of the tile next to it.
      var named = label * (1 - clamp((Math.abs(k - pos) - 0.15) / 0.2, 0, 1));
      if (named > 0) {
        ctx.globalAlpha = named;
        text(net.name, x + w / 2, cy + TILE_NAME, 34, 700, "#0f172a", "center", entering || speed > 0.002, reelBox);
        ctx.globalAlpha = 1;
      }
    }
    // Shade the top and bottom of the window, like a curved drum.
    var g = ctx.createLinearGradient(0, y, 0, y + h);
    g.addColorStop(0, "rgba(15,23,42,0.55)");
    g.addColorStop(0.3, "rgba(15,23,42,0)");
    g.addColorStop(0.7, "rgba(15,23,42,0)");
    g.addColorStop(1, "rgba(15,23,42,0.55)");
    ctx.fillStyle = g;
    roundRect(x, y, w, h, REEL_CORNER);
    ctx.fill();
    ctx.restore();
  }

  // The cabinet, centred on the frame; its lever stands just off its right side.
  var CABINET = { x: 140, w: 800, h: 1000, top: 560 };

  // On whole pixels, so the cabinet's sprite is copied as it was drawn.
  function cabinetTop(f) {
    return Math.round(CABINET.top + 1000 * (1 - easeOut(progress(f, T.machineIn, T.machineIn + 22))));
  }

  // The lever turns on the cabinet's side, in the side's plane: pulled, it swings down and
  // towards the viewer, which from this angle carries the knob left, in front of the cabinet's
  // corner, and makes it larger. Seen so, the arm never points straight at the viewer and stays
  // a visible rod from hub to knob at every angle.
  var SIDE = 32;
  var LEVER = { arm: 280, rest: -0.3, pulled: 2.25, depth: 0.38, hubY: 800 };

  function leverPull(f) {
    if (f < T.lever) return 0;
    if (f < T.lever + 6) return easeOut((f - T.lever) / 6);
    return 1 - easeOut(progress(f, T.lever + 6, T.lever + 22));
  }

  function drawLeverAt(angle, hx, hy, alpha) {
    var reach = Math.sin(angle);
    var near = 1 + 0.3 * Math.max(0, reach);
    var kx = hx - LEVER.depth * LEVER.arm * reach;
    var ky = hy - LEVER.arm * Math.cos(angle);
    var ux = kx - hx, uy = ky - hy;
    var len = Math.hypot(ux, uy) || 1;
    var nx = -uy / len, ny = ux / len;
    var w0 = 9, w1 = 9 * near;
    ctx.save();
    ctx.globalAlpha *= alpha;
    // The arm: a chrome rod that widens towards the viewer, lit along one side.
    var chrome = ctx.createLinearGradient(hx + nx * w0, hy + ny * w0, hx - nx * w0, hy - ny * w0);
    chrome.addColorStop(0, "#f8fafc");
    chrome.addColorStop(0.45, "#cbd5e1");
    chrome.addColorStop(1, "#64748b");
    ctx.fillStyle = chrome;
    ctx.beginPath();
    ctx.moveTo(hx + nx * w0, hy + ny * w0);
    ctx.lineTo(kx + nx * w1, ky + ny * w1);
    ctx.lineTo(kx - nx * w1, ky - ny * w1);
    ctx.lineTo(hx - nx * w0, hy - ny * w0);
    ctx.closePath();
    ctx.fill();
    // The knob: a glossy red ball, lit from the upper left.
    var r = 36 * near;
    var ball = ctx.createRadialGradient(kx - r * 0.35, ky - r * 0.4, r * 0.1, kx, ky, r);
    ball.addColorStop(0, "#ffb4a8");
    ball.addColorStop(0.35, "#ef4444");
    ball.addColorStop(1, "#8f1414");
    ctx.fillStyle = ball;
    ctx.beginPath();
    ctx.arc(kx, ky, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
  }

  function drawLever(f, right, y0) {
    var hx = right + SIDE / 2;
    var hy = y0 + LEVER.hubY;
    var angle = function (frame) { return LEVER.rest + (LEVER.pulled - LEVER.rest) * leverPull(frame); };
    // While the pull is fast, fainter copies of the lever a little behind it blur the motion.
    var speed = Math.abs(angle(f) - angle(f - 1));
    if (speed > 0.05) {
      for (var k = 3; k >= 1; k--) drawLeverAt(angle(f - k * 0.5), hx, hy, 0.18 * (4 - k) / 3);
    }
    drawLeverAt(angle(f), hx, hy, 1);
    // The hub: a chrome boss on the side, seen edge-on as an upright oval (its dark plate is
    // part of the cabinet).
    var boss = ctx.createLinearGradient(hx - 14, 0, hx + 14, 0);
    boss.addColorStop(0, "#e2e8f0");
    boss.addColorStop(1, "#475569");
    ctx.fillStyle = boss;
    ctx.beginPath();
    ctx.ellipse(hx, hy, 14, 34, 0, 0, Math.PI * 2);
    ctx.fill();
  }

  // The reel window, from the cabinet's left and top.
  var REELS = { w: 226, h: 480, gap: 18, top: 230 };
  REELS.left = (CABINET.w - REELS.w * 3 - REELS.gap * 2) / 2;

  // What never changes on the cabinet, its top-left corner at (mx, y0): the side with the
  // lever's plate, the body, the marquee panel, the reel window's frame, the pay line markers
  // and the button tray.
  function drawCabinet(mx, y0) {
    var mw = CABINET.w;
    var mh = CABINET.h;
    // The cabinet's right side, seen a little from the right: the lever is mounted on it.
    var side = ctx.createLinearGradient(mx + mw, 0, mx + mw + SIDE, 0);
    side.addColorStop(0, "#9a2a07");
    side.addColorStop(1, "#5c1503");
    ctx.fillStyle = side;
    ctx.beginPath();
    ctx.moveTo(mx + mw - 2, y0 + 60);
    ctx.lineTo(mx + mw + SIDE, y0 + 78);
    ctx.lineTo(mx + mw + SIDE, y0 + mh - 78);
    ctx.lineTo(mx + mw - 2, y0 + mh - 60);
    ctx.closePath();
    ctx.fill();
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
    // Reel window.
    var rx = mx + REELS.left;
    var ry = y0 + REELS.top;
    roundRect(rx - 22, ry - 22, REELS.w * 3 + REELS.gap * 2 + 44, REELS.h + 44, 42);
    ctx.fillStyle = "#3b0d02";
    ctx.fill();
    // Pay line markers on both sides of the window.
    var lineY = ry + REELS.h / 2;
    ctx.fillStyle = COLORS.gold;
    [[mx + 4, 1], [mx + mw - 4, -1]].forEach(function (m) {
      ctx.beginPath();
      ctx.moveTo(m[0], lineY - 20);
      ctx.lineTo(m[0] + 26 * m[1], lineY);
      ctx.lineTo(m[0], lineY + 20);
      ctx.closePath();
      ctx.fill();
    });
    // Button tray.
    roundRect(mx + 60, y0 + 790, mw - 120, 150, 34);
    ctx.fillStyle = "#7c1d06";
    ctx.fill();
    // The lever's hub sits on a dark plate on the side.
    roundRect(mx + mw + 2, y0 + LEVER.hubY - 62, SIDE - 4, 124, 12);
    ctx.fillStyle = "#3b0d02";
    ctx.fill();
  }

  var cabinet = offscreen(CABINET.w + SIDE, CABINET.h, function () {
    drawCabinet(0, 0);
  });

  function drawMachine(f) {
    var inP = easeOut(progress(f, T.machineIn, T.machineIn + 22));
    if (inP <= 0) return;
    var entering = inP < 1;
    var y0 = cabinetTop(f);
    var mx = CABINET.x;
    var mw = CABINET.w;
    var mh = CABINET.h;

    ctx.save();
    ctx.drawImage(cabinet, mx, y0);
    var win = f >= T.win;
    // Marquee lights chase around the top panel; they flash together after the win.
    var lights = 13;
    for (var i = 0; i < lights; i++) {
      var on = win ? Math.floor(f / 4) % 2 === 0 : (Math.floor(f / 3) + i) % 3 === 0;
      ctx.beginPath();
      ctx.arc(mx + 80 + i * (mw - 160) / (lights - 1), y0 + 60, 11, 0, Math.PI * 2);
      ctx.fillStyle = on ? COLORS.gold : "#a3461f";
      ctx.fill();
    }
    // The machine's own name stays; after the win it lights up gold with the lights.
    text("USER FINDER", W / 2, y0 + 145, 60, 800, win ? COLORS.gold : "#ffd9c7", "center", entering);

    for (var r = 0; r < 3; r++) {
      var landed = f >= T.stops[r] + 4 ? 0.6 + 0.4 * Math.sin((f - T.stops[r]) / 3) : 0;
      drawReel(r, f, mx + REELS.left + r * (REELS.w + REELS.gap), y0 + REELS.top, REELS.w, REELS.h, landed, entering);
    }

    var press = f >= T.lever && f < T.lever + 10 ? 1 : 0;
    roundRect(W / 2 - 170, y0 + 815 + press * 8, 340, 100 - press * 8, 50);
    ctx.fillStyle = press ? "#d99a1e" : COLORS.gold;
    ctx.fill();
    text("SPIN", W / 2, y0 + 885, 52, 800, "#3b0d02", "center", entering);

    drawLever(f, mx + mw, y0);

    var spinning = easeOut(progress(f, T.spinStart, T.spinStart + 10)) * (1 - easeOut(progress(f, T.win - 4, T.win + 4)));
    if (spinning > 0) {
      ctx.globalAlpha = spinning;
      text("Spinning through " + NETWORKS.length + " networks…", W / 2, y0 + mh + 110, 40, 600, COLORS.muted, "center", spinning < 1);
    }
    ctx.restore();
  }

  // The question above the machine, and after the win its answer; the one leaves before the
  // other comes in.
  function drawHeadline(f) {
    var ask = easeOut(progress(f, T.machineIn, T.machineIn + 14)) * (1 - progress(f, T.win, T.win + 6));
    var found = easeOut(progress(f, T.win + 6, T.win + 18));
    ctx.save();
    if (ask > 0) {
      ctx.globalAlpha = ask;
      text("Where are they?", W / 2, 300, 92, 800, COLORS.ink, "center", ask < 1);
      text("Spin the networks", W / 2, 390, 46, 600, COLORS.muted, "center", ask < 1);
    }
    if (found > 0) {
      ctx.globalAlpha = found;
      text("Found them.", W / 2, 300 + 24 * (1 - found), 92, 800, COLORS.ink, "center", found < 1);
      text("They hang out on Reddit", W / 2, 390 + 24 * (1 - found), 46, 600, COLORS.accent, "center", found < 1);
    }
    ctx.restore();
  }

  // Confetti after the win: two fountains from behind the top corners of the cabinet, rising
  // beside the headline and falling behind the machine, so the headline and the reels stay
  // clear. Each piece's path is a function of the time since the win.
  var confetti = (function () {
    var rand = mulberry32(2024);
    var pieces = [];
    var colors = ["#ff5a1f", "#ffc247", "#60a5fa", "#f472b6", "#34d399", "#ffffff"];
    for (var i = 0; i < 160; i++) {
      var side = i % 2 === 0 ? -1 : 1;
      var a = -Math.PI / 2 + side * (0.04 + rand() * 0.42);
      var v = 1000 + rand() * 700;
      pieces.push({
        side: side, from: 300 + rand() * 70, vx: Math.cos(a) * v, vy: Math.sin(a) * v,
        spin: (rand() - 0.5) * 14, w: 14 + rand() * 14, h: 8 + rand() * 8,
        color: colors[Math.floor(rand() * colors.length)], delay: rand() * 8
      });
    }
    return pieces;
  })();

  function drawConfetti(f) {
    if (f < T.win) return;
    var top = cabinetTop(f);
    confetti.forEach(function (p) {
      var t = (f - T.win - p.delay) / FPS;
      if (t <= 0) return;
      var drag = 1.9;
      var fall = 1250;
      var k = (1 - Math.exp(-drag * t)) / drag;
      var x = W / 2 + p.side * p.from + p.vx * k;
      var y = top + 40 + p.vy * k + fall * (t - k) / drag;
      if (y > H + 40) return;
      // Turned by the spin and flipped about its length: one transform per piece.
      var a = p.spin * t;
      var flip = Math.cos(p.spin * t * 1.3);
      var cos = Math.cos(a);
      var sin = Math.sin(a);
      ctx.setTransform(cos, sin, -sin * flip, cos * flip, x, y);
      ctx.fillStyle = p.color;
      ctx.fillRect(-p.w / 2, -p.h / 2, p.w, p.h);
    });
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  function drawOutro(f) {
    var p = easeOut(progress(f, T.win + 6, T.win + 24));
    if (p <= 0) return;
    ctx.save();
    ctx.globalAlpha = p;
    var y = 1740 + 30 * (1 - p);
    roundRect(110, y - 110, W - 220, 170, 40);
    ctx.fillStyle = "#1a2238";
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(255,255,255,0.12)";
    ctx.stroke();
    text("Your first 100 users are on Reddit.", W / 2, y - 40, 44, 700, COLORS.ink, "center", p < 1);
    text("Find the communities. Help first. Then share.", W / 2, y + 22, 34, 500, COLORS.muted, "center", p < 1);
    ctx.restore();
  }

  // The background's slow glow, before the win and after it: each drawn once, on a canvas of its
  // own under the stage and wider than the frame by the glow's drift on both sides, and only
  // moved as the glow drifts (a transform, which the compositor applies to the finished picture).
  // The stage itself is cleared to show them and the root's background.
  var GLOW = { y: 900, r: 1100, drift: 200 };
  var glows = ["rgba(96,165,250,0.18)", "rgba(255,90,31,0.28)"].map(function (inner) {
    var w = W + 2 * GLOW.drift;
    var c = document.createElement("canvas");
    c.width = w;
    c.height = H;
    c.style.cssText = "position:absolute;top:0;left:" + -GLOW.drift + "px;width:" + w + "px;height:" + H + "px;will-change:transform;visibility:hidden";
    var g = c.getContext("2d");
    var grad = g.createRadialGradient(w / 2, GLOW.y, 0, w / 2, GLOW.y, GLOW.r);
    grad.addColorStop(0, inner);
    grad.addColorStop(1, "rgba(11,16,32,0)");
    g.fillStyle = grad;
    g.fillRect(0, 0, w, H);
    canvas.parentNode.insertBefore(c, canvas);
    return c;
  });

  function drawBackground(f) {
    ctx.clearRect(0, 0, W, H);
    var shown = glows[f >= T.win ? 1 : 0];
    var shift = Math.round(Math.sin(f / 60) * GLOW.drift);
    glows.forEach(function (c) {
      c.style.visibility = c === shown ? "visible" : "hidden";
    });
    shown.style.transform = "translateX(" + shift + "px)";
  }

  function draw(seconds) {
    var f = clamp(seconds, 0, DURATION) * FPS;
    drawnTexts = [];
    window.__canvasTexts = drawnTexts;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    drawBackground(f);
    drawTitle(f);
    drawCrowd(f);
    drawConfetti(f);
    drawMachine(f);
    drawHeadline(f);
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

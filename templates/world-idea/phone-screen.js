// The app shown on the phone: a live map of people joining an idea, drawn for one frame number.
(function () {
  var W = 600;
  var H = 1260;
  var FONT = "'Plus Jakarta Sans', sans-serif";

  function clamp(v) {
    return Math.min(1, Math.max(0, v));
  }

  function ease(x) {
    return 1 - Math.pow(1 - x, 3);
  }

  // Seeded so that the dots of the little globe are the same on every run.
  function mulberry32(seed) {
    var a = seed >>> 0;
    return function () {
      a = (a + 0x6d2b79f5) >>> 0;
      var t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  var rand = mulberry32(424242);
  var pins = [];
  for (var i = 0; i < 26; i++) {
    var a = rand() * Math.PI * 2;
    var r = Math.sqrt(rand()) * 0.92;
    pins.push({ x: Math.cos(a) * r, y: Math.sin(a) * r, at: i * 1.2 + rand() * 3 });
  }
  var grid = [];
  for (var gy = -1; gy <= 1.001; gy += 0.085) {
    for (var gx = -1; gx <= 1.001; gx += 0.085) {
      if (gx * gx + gy * gy < 1 && Math.sin(gx * 5.1 + Math.cos(gy * 3.7) * 2) + Math.cos(gy * 4.3 - gx * 1.3) > 0.35) grid.push([gx, gy]);
    }
  }
  var SUN = { x: 64, y: 128 };
  var GLOBE = { x: W / 2, y: 640, r: 165 };
  var people = [
    ["Lisbon", "just joined", "#ffb84d"],
    ["Nairobi", "shared it", "#7fd3ff"],
    ["Osaka", "just joined", "#b79bff"],
    ["Lima", "shared it", "#6ff0b0"],
  ];

  // Draws a text and notes its box on the screen's canvas (in `texts`, when given).
  function label(g, texts, text, x, y) {
    g.fillText(text, x, y);
    if (!texts) return;
    var m = g.measureText(text);
    texts.push({ text: text, x0: x - m.actualBoundingBoxLeft, x1: x + m.actualBoundingBoxRight,
      y0: y - m.actualBoundingBoxAscent, y1: y + m.actualBoundingBoxDescent, alpha: g.globalAlpha });
  }

  function rr(g, x, y, w, h, r) {
    g.beginPath();
    g.roundRect(x, y, w, h, r);
  }

  // What never changes on the screen: the background, the status bar, the app's header and
  // card, the dotted globe and the home bar. Drawn once into a layer (see prepare) and copied
  // under every frame; the boxes of its texts go to `texts`.
  function drawStill(g, texts) {
    var bg = g.createLinearGradient(0, 0, 0, H);
    bg.addColorStop(0, "#0b1433");
    bg.addColorStop(1, "#050914");
    g.fillStyle = bg;
    g.fillRect(0, 0, W, H);

    g.textBaseline = "middle";
    g.fillStyle = "#ffffff";
    g.font = "700 26px " + FONT;
    label(g, texts, "9:30", 40, 44);
    rr(g, W - 100, 32, 54, 24, 8);
    g.strokeStyle = "rgba(255,255,255,0.8)";
    g.lineWidth = 3;
    g.stroke();
    rr(g, W - 96, 36, 40, 16, 5);
    g.fill();
    g.beginPath();
    g.arc(W / 2, 44, 14, 0, Math.PI * 2);
    g.fillStyle = "#000";
    g.fill();

    // app header with our own mark: a small sun (its rays turn, see drawMoving)
    g.fillStyle = "#ffc85a";
    g.beginPath();
    g.arc(SUN.x, SUN.y, 18, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = "#fff";
    g.font = "800 44px " + FONT;
    label(g, texts, "Lumen", 110, SUN.y + 2);

    // the live counter's card (the number is drawn on it every frame)
    rr(g, 32, 190, W - 64, 250, 34);
    var card = g.createLinearGradient(32, 190, W - 32, 440);
    card.addColorStop(0, "#ffcf66");
    card.addColorStop(1, "#ff8f3d");
    g.fillStyle = card;
    g.fill();
    g.fillStyle = "rgba(40,20,0,0.7)";
    g.font = "700 26px " + FONT;
    g.beginPath();
    g.arc(72, 240, 8, 0, Math.PI * 2);
    g.fill();
    label(g, texts, "LIVE RIGHT NOW", 94, 240);
    g.fillStyle = "rgba(40,20,0,0.75)";
    g.font = "600 26px " + FONT;
    label(g, texts, "people in 86 countries", 64, 406);

    // a dotted globe that lights up where people join (the pins, see drawMoving)
    var halo = g.createRadialGradient(GLOBE.x, GLOBE.y, GLOBE.r * 0.6, GLOBE.x, GLOBE.y, GLOBE.r * 1.3);
    halo.addColorStop(0, "rgba(90,150,255,0.18)");
    halo.addColorStop(1, "rgba(90,150,255,0)");
    g.fillStyle = halo;
    g.fillRect(GLOBE.x - GLOBE.r * 1.4, GLOBE.y - GLOBE.r * 1.4, GLOBE.r * 2.8, GLOBE.r * 2.8);
    g.fillStyle = "rgba(140,180,255,0.45)";
    for (var d = 0; d < grid.length; d++) {
      g.beginPath();
      g.arc(GLOBE.x + grid[d][0] * GLOBE.r, GLOBE.y + grid[d][1] * GLOBE.r, 4, 0, Math.PI * 2);
      g.fill();
    }

    rr(g, W / 2 - 90, H - 24, 180, 8, 4);
    g.fillStyle = "rgba(255,255,255,0.6)";
    g.fill();
  }

  // What moves, over the still layer: the sun's rays, the counter, the pins and the people
  // joining. None of it lies under a part of the still layer.
  function drawMoving(g, f, texts) {
    g.textBaseline = "middle";
    g.textAlign = "left";
    g.strokeStyle = "#ffc85a";
    g.lineWidth = 4;
    g.lineCap = "round";
    for (var k = 0; k < 8; k++) {
      var ang = (k / 8) * Math.PI * 2 + f / 40;
      g.beginPath();
      g.moveTo(SUN.x + Math.cos(ang) * 25, SUN.y + Math.sin(ang) * 25);
      g.lineTo(SUN.x + Math.cos(ang) * 33, SUN.y + Math.sin(ang) * 33);
      g.stroke();
    }

    var n = Math.round(48210 * ease(clamp((f - 2) / 28)));
    g.fillStyle = "#1f1000";
    g.font = "800 96px " + FONT;
    label(g, texts, n.toLocaleString("en-US"), 60, 316);

    for (var p = 0; p < pins.length; p++) {
      var q = clamp((f - pins[p].at) / 8);
      if (q <= 0) continue;
      var px = GLOBE.x + pins[p].x * GLOBE.r;
      var py = GLOBE.y + pins[p].y * GLOBE.r;
      g.fillStyle = "rgba(255,200,90," + (0.5 * (1 - q)).toFixed(3) + ")";
      g.beginPath();
      g.arc(px, py, 8 + 26 * q, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = "#ffd36e";
      g.beginPath();
      g.arc(px, py, 7, 0, Math.PI * 2);
      g.fill();
    }

    for (var j = 0; j < people.length; j++) {
      var s = ease(clamp((f - 8 - j * 5) / 8));
      if (s <= 0) continue;
      var y = 860 + j * 92 + (1 - s) * 30;
      g.globalAlpha = s;
      rr(g, 32, y, W - 64, 78, 22);
      g.fillStyle = "rgba(255,255,255,0.07)";
      g.fill();
      g.fillStyle = people[j][2];
      g.beginPath();
      g.arc(76, y + 39, 20, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = "#fff";
      g.font = "700 28px " + FONT;
      label(g, texts, people[j][0], 112, y + 39);
      g.fillStyle = "rgba(220,230,255,0.6)";
      g.font = "500 24px " + FONT;
      g.textAlign = "right";
      label(g, texts, people[j][1], W - 60, y + 39);
      g.textAlign = "left";
      g.globalAlpha = 1;
    }
  }

  // The still layer, made by prepare() once the screen's font is in (or given up on): its text
  // is drawn into it for good, at `scale` times the screen's size (the size of the canvas that
  // draw() will be given, drawn on in the screen's own pixels).
  var still = null;

  function prepare(scale) {
    var c = document.createElement("canvas");
    c.width = W * scale;
    c.height = H * scale;
    var g = c.getContext("2d");
    g.scale(scale, scale);
    var texts = [];
    drawStill(g, texts);
    still = { canvas: c, texts: texts };
  }

  // f is the frame number (30 per second) counted from the moment the phone appears; the boxes
  // of the texts drawn go to `texts` when it is given.
  function draw(g, f, texts) {
    if (still) {
      g.drawImage(still.canvas, 0, 0, W, H);
      if (texts) for (var i = 0; i < still.texts.length; i++) texts.push(still.texts[i]);
    } else {
      drawStill(g, texts);
    }
    drawMoving(g, f, texts);
  }

  window.PhoneScreen = { width: W, height: H, draw: draw, prepare: prepare };
})();

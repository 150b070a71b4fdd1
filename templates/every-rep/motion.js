// Every rep adds up: one rep grows into a set, a streak, a year of workouts and a brand card,
// cut to the soundtrack's beat. Every frame is drawn from the time alone (60 frames a second).
const FPS = 60;
const FRAMES = 900;
const DURATION = FRAMES / FPS;
const W = 1080;
const H = 1920;
const SERIF = '"Instrument Serif", Georgia, serif';
const SANS = '"Montserrat", sans-serif';
const LIME = "#c6ff3d";
const CORAL = "#ff6b3d";
const WHITE = "#f6f7f2";
const GREY = "#8a8f98";

const scene = window.FitnessScene;
// Every canvas is drawn by the CPU: on a software GL, WebKit's accelerated canvas copies the
// whole frame on every change, which costs more than all of this drawing.
const context = (c) => c.getContext("2d", { willReadFrequently: true });
const newCanvas = (w, h) => Object.assign(document.createElement("canvas"), { width: w, height: h });
// The floor's soft light is drawn small on a canvas of its own that the page stretches under
// the stage, which holds everything sharp.
const LIGHT_SCALE = 6;
const light = context(document.getElementById("light"));
const ctx = context(document.getElementById("stage"));

const clamp = (v, a, b) => (v < a ? a : v > b ? b : v);
// Progress between two times given in frames, so every timing is a whole frame.
const span = (f, a, b) => clamp((f - a) / (b - a), 0, 1);
const easeOut = (p) => 1 - Math.pow(1 - p, 3);
const easeInOut = (p) => (p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2);
const easeBack = (p) => 1 + 2.7 * Math.pow(p - 1, 3) + 1.7 * Math.pow(p - 1, 2);

// Scenes, in frames: each cut lands on a beat of the soundtrack (30 frames a beat).
const S = { rep: [0, 180], set: [180, 360], streak: [360, 540], year: [540, 720], brand: [720, 900] };

function roundRect(x, y, w, h, r, c = ctx) {
  c.beginPath();
  c.moveTo(x + r, y);
  c.arcTo(x + w, y, x + w, y + h, r);
  c.arcTo(x + w, y + h, x, y + h, r);
  c.arcTo(x, y + h, x, y, r);
  c.arcTo(x, y, x + w, y, r);
  c.closePath();
}
// A grid of cells drawn once into a picture, so a frame stamps runs of finished cells instead
// of drawing each. Cell i of `count` sits in the pitch box at column i % cols, row i / cols, the
// box's top left corner at (x, y) on the frame (whole pixels, so a stamp is a plain copy);
// `paint(g, i, bx, by)` draws cell i in its box at (bx, by) on the picture. A text drawn into a
// picture needs its font: `font` is checked before the picture is made, and until it is there
// the caller draws in place.
function cellGrid({ cols, count, pitch, x, y, font = null, paint }) {
  const rows = Math.ceil(count / cols);
  let pic = null;
  return {
    ready() {
      if (pic) return true;
      if (font && !(document.fonts && document.fonts.check(font))) return false;
      pic = newCanvas(cols * pitch, rows * pitch);
      const g = context(pic);
      for (let i = 0; i < count; i++) paint(g, i, (i % cols) * pitch, Math.floor(i / cols) * pitch);
      return true;
    },
    // Stamps cells [from, to) with the frame moved down by `dy`.
    stamp(from, to, dy) {
      if (to <= from || !this.ready()) return;
      const run = (r, c0, c1) => {
        if (c1 > c0) ctx.drawImage(pic, c0 * pitch, r * pitch, (c1 - c0) * pitch, pitch, x + c0 * pitch, y + dy + r * pitch, (c1 - c0) * pitch, pitch);
      };
      const r0 = Math.floor(from / cols);
      const r1 = Math.floor((to - 1) / cols);
      if (r0 === r1) return run(r0, from % cols, (to - 1) % cols + 1);
      run(r0, from % cols, cols);
      if (r1 > r0 + 1) {
        ctx.drawImage(pic, 0, (r0 + 1) * pitch, cols * pitch, (r1 - r0 - 1) * pitch, x, y + dy + (r0 + 1) * pitch, cols * pitch, (r1 - r0 - 1) * pitch);
      }
      run(r1, 0, (to - 1) % cols + 1);
    },
  };
}
// How much of the scene being drawn its words show (see presence); every text is drawn at
// that share of the alpha the scene sets.
let words = 1;
// Draws a text and lists its box on the video for the layout check (window.__canvasTexts,
// emptied at the start of every frame). In this ad a text is drawn translucent only while it
// fades in or out, so a translucent one counts as entering or leaving, as does one that
// `moving` says pops or scales in.
function text(str, x, y, font, color, align = "center", moving = false) {
  const alpha = ctx.globalAlpha;
  ctx.globalAlpha = alpha * words;
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.fillText(str, x, y);
  noteText(str, x, y, font, align, moving);
  ctx.globalAlpha = alpha;
}
// Lists a text that a picture has drawn, as text() would.
function note(str, x, y, font, align, moving) {
  const alpha = ctx.globalAlpha;
  ctx.globalAlpha = alpha * words;
  noteText(str, x, y, font, align, moving);
  ctx.globalAlpha = alpha;
}
// A text's ink around its anchor, measured once per font (again once the fonts have loaded).
const measurer = context(newCanvas(1, 1));
let inks = new Map();
if (document.fonts) document.fonts.addEventListener("loadingdone", () => { inks = new Map(); });
function ink(str, font, align) {
  const key = `${font}|${align}|${str}`;
  let m = inks.get(key);
  if (!m) {
    measurer.font = font;
    measurer.textAlign = align;
    m = measurer.measureText(str);
    inks.set(key, m);
  }
  return m;
}
function noteText(str, x, y, font, align, moving) {
  if (ctx.globalAlpha <= 0.05) return;
  const m = ink(str, font, align);
  const left = x - m.actualBoundingBoxLeft;
  const right = x + m.actualBoundingBoxRight;
  const top = y - m.actualBoundingBoxAscent;
  const bottom = y + m.actualBoundingBoxDescent;
  const at = ctx.getTransform();
  const corners = [[left, top], [right, top], [left, bottom], [right, bottom]].map(([cx, cy]) => at.transformPoint({ x: cx, y: cy }));
  const xs = corners.map((c) => c.x);
  const ys = corners.map((c) => c.y);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  window.__canvasTexts.push({ text: str, x: x0, y: y0, w: Math.max(...xs) - x0, h: Math.max(...ys) - y0,
    moving: moving || ctx.globalAlpha < 0.999 });
}
// A scene's presence. At a cut the old scene leaves over the CUT frames before it and the new
// one comes in over the CUT frames from the one before it, so the two never show at once (they
// meet within that one frame, both faint). Its words leave before the cut and the next scene's
// come in from the frame after it, so a scene that starts nearly empty still shows something
// then: the floor alone is seen for one frame at most. The first scene fades in from the first
// frame. Sets `words` for the scene's texts.
const CUT = 6;
const easeIn = (p) => p * p * p;
function presence(f, [a, b], last = false) {
  const inP = a > 0 ? easeOut(span(f, a - 1, a - 1 + CUT)) : easeOut(span(f, 0, 9));
  const outP = last ? 0 : easeIn(span(f, b - CUT, b));
  const wordsIn = a > 0 ? easeOut(span(f, a, a + 10)) : inP;
  const wordsOut = last ? 0 : easeInOut(span(f, b - 10, b - 2));
  const alpha = inP * (1 - outP);
  words = alpha > 0 ? Math.min(1, (wordsIn * (1 - wordsOut)) / alpha) : 0;
  return { alpha, lift: 40 * (1 - inP) - 60 * outP };
}
// The caption of a scene: serif italic, one or two lines, at the bottom.
function caption(lines, f, start, p) {
  lines.forEach((line, i) => {
    const q = easeOut(span(f, start + i * 12, start + i * 12 + 18));
    ctx.globalAlpha = p.alpha * q;
    text(line, W / 2, 1560 + i * 120 + 30 * (1 - q) + p.lift, `italic 400 128px ${SERIF}`, i === lines.length - 1 ? LIME : WHITE);
  });
  ctx.globalAlpha = 1;
}

// ---- Scene 1: one rep, a barbell lifted once.
function barbell(cx, cy, scale) {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.scale(scale, scale);
  roundRect(-360, -9, 720, 18, 9);
  ctx.fillStyle = "#d7dbe0";
  ctx.fill();
  [[-300, 230, LIME], [-256, 180, WHITE], [300, 230, LIME], [256, 180, WHITE]].forEach(([x, h, c]) => {
    roundRect(x - 18, -h / 2, 36, h, 12);
    ctx.fillStyle = c;
    ctx.fill();
  });
  ctx.restore();
}
function drawRep(f) {
  const p = presence(f, S.rep);
  if (p.alpha <= 0) return;
  // Up over 30 frames from frame 36, a short hold, down by frame 126.
  const up = easeInOut(span(f, 36, 66));
  const down = easeInOut(span(f, 90, 126));
  const lift = up * (1 - down);
  const y = 1160 - 420 * lift + p.lift;
  ctx.globalAlpha = p.alpha;
  // Motion trail while moving.
  const speed = Math.abs(lift - (easeInOut(span(f - 3, 36, 66)) * (1 - easeInOut(span(f - 3, 90, 126)))));
  for (let k = 3; k >= 1; k--) {
    ctx.globalAlpha = p.alpha * speed * 2.2 * (0.25 / k);
    barbell(W / 2, y + k * 26 * Math.sign(down > 0 && down < 1 ? -1 : 1), 1);
  }
  ctx.globalAlpha = p.alpha;
  barbell(W / 2, y, 1);
  // The count pops at the top of the lift.
  const pop = span(f, 60, 72);
  if (pop > 0) {
    ctx.save();
    ctx.globalAlpha = p.alpha;
    ctx.translate(W / 2, 520 + p.lift);
    ctx.scale(easeBack(pop), easeBack(pop));
    text("1", 0, 120, `900 340px ${SANS}`, LIME, "center", pop < 1);
    ctx.restore();
  }
  caption(["One rep."], f, 10, p);
}

// ---- Scene 2: twelve reps fill a ring, the ring is a set, and three more sets join it in a
// square of four that fills the frame; only then is their sum shown.
function ring(cx, cy, r, filled, total, width, alpha) {
  ctx.lineWidth = width;
  ctx.lineCap = "round";
  ctx.strokeStyle = `rgba(255,255,255,${0.12 * alpha})`;
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, Math.PI * 2);
  ctx.stroke();
  if (filled > 0) {
    ctx.strokeStyle = LIME;
    ctx.globalAlpha = alpha;
    ctx.beginPath();
    ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI / 2 + (Math.PI * 2 * filled) / total);
    ctx.stroke();
    ctx.globalAlpha = 1;
  }
}
const SET_GRID = [[330, 560], [750, 560], [330, 980], [750, 980]];
function drawSet(f) {
  const p = presence(f, S.set);
  if (p.alpha <= 0) return;
  const start = S.set[0];
  // One rep every 6 frames, from 8 frames into the scene.
  const reps = clamp((f - start - 8) / 6, 0, 12);
  // The full ring moves into the square's first place as it shrinks.
  const toGrid = easeInOut(span(f, start + 96, start + 120));
  const r = 300 - 150 * toGrid;
  const x0 = W / 2 + (SET_GRID[0][0] - W / 2) * toGrid;
  const cy = 800 + (SET_GRID[0][1] - 800) * toGrid + p.lift;
  ctx.globalAlpha = p.alpha;
  ring(x0, cy, r, reps, 12, 38 - 12 * toGrid, p.alpha);
  // Rep ticks around the ring; the count is the number of ticks lit, so the two always agree.
  let lit = 0;
  for (let i = 0; i < 12; i++) {
    const a = -Math.PI / 2 + (i + 0.5) * (Math.PI / 6);
    const on = reps > i;
    if (on) lit++;
    ctx.fillStyle = on ? LIME : "rgba(255,255,255,0.2)";
    ctx.globalAlpha = p.alpha * (1 - toGrid);
    ctx.beginPath();
    ctx.arc(x0 + Math.cos(a) * (r + 58), cy + Math.sin(a) * (r + 58), on ? 12 : 8, 0, Math.PI * 2);
    ctx.fill();
  }
  // The count leaves in the first part of the move and the set's name comes in the last, so the
  // two never lie on each other.
  ctx.globalAlpha = p.alpha * clamp(1 - toGrid / 0.45, 0, 1);
  text(String(lit), x0, cy + 60, `900 200px ${SANS}`, WHITE, "center", toGrid > 0);
  text(reps >= 12 ? "REPS = 1 SET" : "REPS", x0, cy + 130, `700 40px ${SANS}`, reps >= 12 ? LIME : GREY, "center", toGrid > 0);
  // The other three sets pop in at their places while the first one travels, each named with
  // its ring.
  const grown = [1];
  for (let s = 1; s < 4; s++) {
    const g = span(f, start + 104 + s * 6, start + 116 + s * 6);
    grown.push(g);
    if (g <= 0) continue;
    ctx.globalAlpha = p.alpha;
    ring(SET_GRID[s][0], SET_GRID[s][1] + p.lift, 150 * easeBack(g), 12, 12, 26, p.alpha);
  }
  if (toGrid > 0) {
    for (let s = 0; s < 4; s++) {
      const [x, y] = s ? [SET_GRID[s][0], SET_GRID[s][1] + p.lift] : [x0, cy];
      const shown = Math.min(clamp((toGrid - 0.55) / 0.45, 0, 1), grown[s]);
      ctx.globalAlpha = p.alpha * shown;
      text(`SET ${s + 1}`, x, y + 16, `800 46px ${SANS}`, WHITE, "center", shown < 1);
    }
    const sum = easeOut(span(f, start + 128, start + 140));
    ctx.globalAlpha = p.alpha * sum;
    text("48 REPS", W / 2, 1290 + 30 * (1 - sum) + p.lift, `900 110px ${SANS}`, LIME, "center", sum < 1);
  }
  ctx.globalAlpha = 1;
  caption(["becomes a set."], f, start + 6, p);
}

// ---- Scene 3: thirty days light up one after another, a streak.
function flame(cx, cy, s, flicker) {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.scale(s, s * (1 + 0.06 * flicker));
  ctx.fillStyle = CORAL;
  ctx.beginPath();
  ctx.moveTo(0, -60);
  ctx.bezierCurveTo(40, -20, 46, 10, 36, 32);
  ctx.bezierCurveTo(24, 60, -24, 60, -36, 32);
  ctx.bezierCurveTo(-46, 8, -26, -8, -14, -26);
  ctx.bezierCurveTo(-10, -10, 0, -8, 0, -60);
  ctx.fill();
  ctx.fillStyle = "#ffd166";
  ctx.beginPath();
  ctx.moveTo(0, -8);
  ctx.bezierCurveTo(22, 14, 22, 40, 0, 46);
  ctx.bezierCurveTo(-22, 40, -20, 16, 0, -8);
  ctx.fill();
  ctx.restore();
}
// The month: empty cells, the lit cells over them and the lit cells' numbers, each a picture
// of its own (the numbers fade with the scene's words, the cells with the scene), and a day
// done whole (empty cell, lit cell and number) for when the words show fully.
const STREAK = { cell: 118, x: (W - 118 * 7) / 2, y: 640, font: `800 34px ${SANS}` };
const streakCell = (g, bx, by, inset) => roundRect(bx + inset, by + inset, STREAK.cell - inset * 2, STREAK.cell - inset * 2, 22, g);
const streakGrid = (paint, font) => cellGrid({ cols: 7, count: 35, pitch: STREAK.cell, x: STREAK.x, y: STREAK.y, font, paint });
const streakEmpty = streakGrid((g, i, bx, by) => {
  streakCell(g, bx, by, 8);
  g.fillStyle = i < 30 ? "rgba(255,255,255,0.07)" : "rgba(255,255,255,0.025)";
  g.fill();
});
const streakLit = streakGrid((g, i, bx, by) => {
  streakCell(g, bx, by, 8);
  g.fillStyle = LIME;
  g.fill();
});
const streakNumber = (g, i, bx, by) => {
  g.font = STREAK.font;
  g.fillStyle = "#0b0d10";
  g.textAlign = "center";
  g.fillText(String(i + 1), bx + STREAK.cell / 2, by + STREAK.cell / 2 + 12);
};
const streakNumbers = streakGrid(streakNumber, STREAK.font);
const streakDone = streakGrid((g, i, bx, by) => {
  streakCell(g, bx, by, 8);
  g.fillStyle = "rgba(255,255,255,0.07)";
  g.fill();
  streakCell(g, bx, by, 8);
  g.fillStyle = LIME;
  g.fill();
  streakNumber(g, i, bx, by);
}, STREAK.font);
function drawStreak(f) {
  const p = presence(f, S.streak);
  if (p.alpha <= 0) return;
  const start = S.streak[0];
  const days = clamp((f - start - 14) / 4, 0, 30);
  const { cell } = STREAK;
  const gx = STREAK.x;
  const gy = STREAK.y + p.lift;
  ctx.globalAlpha = p.alpha;
  ["M", "T", "W", "T", "F", "S", "S"].forEach((d, i) => text(d, gx + cell * i + cell / 2, gy - 26, `700 30px ${SANS}`, GREY));
  // Lit: the days before `days`; done: those lit a whole day ago, which no longer pop.
  const lit = Math.min(30, Math.ceil(days));
  const done = Math.min(30, Math.floor(days));
  const numbersReady = streakNumbers.ready();
  if (numbersReady && words === 1) {
    streakDone.stamp(0, done, p.lift);
    streakEmpty.stamp(done, 35, p.lift);
  } else {
    streakEmpty.stamp(0, 35, p.lift);
    streakLit.stamp(0, done, p.lift);
    if (numbersReady) {
      ctx.globalAlpha = p.alpha * words;
      streakNumbers.stamp(0, done, p.lift);
      ctx.globalAlpha = p.alpha;
    }
  }
  for (let i = 0; i < lit; i++) {
    const x = gx + (i % 7) * cell;
    const y = gy + Math.floor(i / 7) * cell;
    if (i >= done) {
      const inset = 8 + (1 - easeBack(days - i)) * 40;
      roundRect(x + inset, y + inset, cell - inset * 2, cell - inset * 2, 22);
      ctx.fillStyle = LIME;
      ctx.fill();
    }
    if (i >= done || !numbersReady) text(String(i + 1), x + cell / 2, y + cell / 2 + 12, STREAK.font, "#0b0d10", "center", days - i < 1);
    else note(String(i + 1), x + cell / 2, y + cell / 2 + 12, STREAK.font, "center", false);
  }
  // The streak is the number of days lit, counted from the cells themselves.
  flame(W / 2 - 150, 350 + p.lift, 1.3, Math.sin(f * 0.9));
  text(String(lit), W / 2 + 10, 420 + p.lift, `900 190px ${SANS}`, WHITE, "left");
  text("DAY STREAK", W / 2, 520 + p.lift, `800 40px ${SANS}`, CORAL);
  caption(["Sets become", "a streak."], f, start + 6, p);
}

// ---- Scene 4: a year of workouts fills a grid of 365 days.
const year = (() => {
  const rand = scene.mulberry32(365);
  const out = [];
  for (let d = 0; d < 365; d++) {
    const rest = rand() < (d % 7 === 6 ? 0.7 : 0.12);
    out.push(rest ? 0 : 1 + Math.floor(rand() * 3));
  }
  return out;
})();
const yearWorkouts = year.filter((v) => v > 0).length;

// The year: each day's cell empty, or lit at its workout's strength, each a picture; only the
// few cells lighting up behind the wave front are drawn.
const YEAR = { cols: 15, pitch: 46, size: 39, x: (W - 15 * 46) / 2, y: 326 };
const yearCell = (g, bx, by, color) => {
  const inset = (YEAR.pitch - YEAR.size) / 2;
  roundRect(bx + inset, by + inset + 0.5, YEAR.size, YEAR.size, 10, g);
  g.fillStyle = color;
  g.fill();
};
const yearColor = (d, q) => (year[d] === 0 ? "rgba(255,255,255,0.06)" : scene.withAlpha(LIME, 0.35 + 0.22 * year[d] * q));
const yearGrid = (paint) => cellGrid({ cols: YEAR.cols, count: 365, pitch: YEAR.pitch, x: YEAR.x, y: YEAR.y, paint });
const yearEmpty = yearGrid((g, d, bx, by) => yearCell(g, bx, by, "rgba(255,255,255,0.06)"));
const yearDone = yearGrid((g, d, bx, by) => yearCell(g, bx, by, yearColor(d, 1)));
// yearWorked[n]: workouts among the first n days.
const yearWorked = year.reduce((acc, v) => (acc.push(acc[acc.length - 1] + (v > 0 ? 1 : 0)), acc), [0]);
function drawYear(f) {
  const p = presence(f, S.year);
  if (p.alpha <= 0) return;
  const start = S.year[0];
  const filled = clamp((f - start - 10) / 110, 0, 1) * 365;
  const { cols, pitch, size } = YEAR;
  const gx = YEAR.x + (pitch - size) / 2;
  const gy = YEAR.y + 4 + p.lift;
  ctx.globalAlpha = p.alpha;
  // On: the days before `filled`; done: those a whole six days behind it, at full strength.
  const on = Math.min(365, Math.ceil(filled));
  const done = filled >= 6 ? Math.min(365, Math.floor(filled - 6) + 1) : 0;
  yearDone.stamp(0, done, p.lift);
  for (let d = done; d < on; d++) {
    ctx.fillStyle = yearColor(d, clamp(filled - d, 0, 6) / 6);
    roundRect(gx + (d % cols) * pitch, gy + Math.floor(d / cols) * pitch, size, size, 10);
    ctx.fill();
  }
  yearEmpty.stamp(on, 365, p.lift);
  // The wave front glows while it runs.
  if (filled > 0 && filled < 365) {
    const x = gx + (Math.floor(filled) % cols) * pitch;
    const y = gy + Math.floor(filled / cols) * pitch;
    ctx.fillStyle = WHITE;
    roundRect(x, y, size, size, 10);
    ctx.fill();
  }
  ctx.globalAlpha = p.alpha;
  text(String(yearWorked[on]), W / 2 - 20, 250 + p.lift, `900 150px ${SANS}`, WHITE, "right");
  text("WORKOUTS", W / 2 + 10, 200 + p.lift, `800 44px ${SANS}`, LIME, "left");
  text("THIS YEAR", W / 2 + 10, 248 + p.lift, `700 36px ${SANS}`, GREY, "left");
  caption(["A streak becomes", "a year."], f, start + 6, { alpha: p.alpha, lift: p.lift + 120 });
}

// ---- Scene 5: the brand card.
function logoMark(cx, cy, s, grow) {
  ctx.save();
  ctx.translate(cx, cy);
  ctx.scale(s, s);
  for (let i = 0; i < 4; i++) {
    const h = 150 * easeOut(clamp(grow * 5 - i, 0, 1));
    roundRect(-78 + i * 44, 75 - h, 24, h, 12);
    ctx.fillStyle = WHITE;
    ctx.fill();
  }
  const slash = easeOut(clamp(grow * 5 - 4, 0, 1));
  ctx.strokeStyle = LIME;
  ctx.lineWidth = 26;
  ctx.lineCap = "round";
  ctx.beginPath();
  ctx.moveTo(-100, 60);
  ctx.lineTo(-100 + 200 * slash, 60 - 120 * slash);
  ctx.stroke();
  ctx.restore();
}
// The card itself, drawn once: a stamp is a plain copy once it has popped in.
const CARD_EDGE = 2;
const brandCard = (() => {
  const c = newCanvas(840 + 2 * CARD_EDGE, 1040 + 2 * CARD_EDGE);
  const g = context(c);
  g.translate(420 + CARD_EDGE, 520 + CARD_EDGE);
  roundRect(-420, -520, 840, 1040, 70, g);
  const grad = g.createLinearGradient(0, -520, 0, 520);
  grad.addColorStop(0, "#1a1e24");
  grad.addColorStop(1, "#0e1014");
  g.fillStyle = grad;
  g.fill();
  g.lineWidth = 3;
  g.strokeStyle = scene.withAlpha(LIME, 0.5);
  g.stroke();
  return c;
})();
function drawBrand(f) {
  const p = presence(f, S.brand, true);
  if (p.alpha <= 0) return;
  const start = S.brand[0];
  const card = easeBack(span(f, start, start + 24));
  ctx.save();
  ctx.globalAlpha = p.alpha;
  ctx.translate(W / 2, 900);
  ctx.scale(0.85 + 0.15 * card, 0.85 + 0.15 * card);
  ctx.drawImage(brandCard, -420 - CARD_EDGE, -520 - CARD_EDGE);
  logoMark(0, -290, 1.1, span(f, start + 8, start + 50));
  const word = easeOut(span(f, start + 36, start + 56));
  ctx.globalAlpha = p.alpha * word;
  text("tally", 0, -10 + 30 * (1 - word), `900 170px ${SANS}`, WHITE);
  const tag = easeOut(span(f, start + 56, start + 76));
  ctx.globalAlpha = p.alpha * tag;
  text("Every rep adds up.", 0, 130 + 20 * (1 - tag), `italic 400 96px ${SERIF}`, LIME);
  const ctaIn = span(f, start + 84, start + 104);
  const cta = easeBack(ctaIn);
  if (cta > 0) {
    ctx.globalAlpha = p.alpha;
    ctx.save();
    ctx.translate(0, 300);
    ctx.scale(cta, cta);
    roundRect(-300, -60, 600, 120, 60);
    ctx.fillStyle = LIME;
    ctx.fill();
    text("Start your streak", 0, 16, `800 46px ${SANS}`, "#0b0d10", "center", ctaIn < 1);
    ctx.restore();
    ctx.globalAlpha = p.alpha * span(f, start + 100, start + 120);
    text("Free on iOS and Android", 0, 430, `600 34px ${SANS}`, GREY);
  }
  ctx.restore();
}

function draw(seconds) {
  const t = clamp(seconds, 0, DURATION);
  const f = t * FPS;
  window.__canvasTexts = [];
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, W, H);
  // The floor livens up as the ad builds, and flashes on the cut to the brand card.
  const energy = 0.35 + 0.65 * clamp(f / S.brand[0], 0, 1);
  scene.draw(ctx, light, LIGHT_SCALE, t, W, H, f >= S.streak[0] && f < S.year[0] ? CORAL : LIME, energy);
  drawRep(f);
  drawSet(f);
  drawStreak(f);
  drawYear(f);
  drawBrand(f);
  const flash = 1 - span(f, S.brand[0], S.brand[0] + 14);
  if (f >= S.brand[0] && flash > 0) {
    ctx.fillStyle = `rgba(198,255,61,${0.5 * flash})`;
    ctx.fillRect(0, 0, W, H);
  }
}

let current = 0;
window.addEventListener("hf-seek", (e) => {
  const d = e.detail;
  current = typeof d === "number" ? d : d && typeof d.time === "number" ? d.time : 0;
  draw(current);
});
draw(0);

// Wait for the two fonts, but never more than 2 s: a slow or missing font must not stop the
// video, it only falls back to the next family.
const fonts = document.fonts
  ? Promise.all([document.fonts.load(`italic 400 100px ${SERIF}`), document.fonts.load(`900 100px ${SANS}`)])
  : Promise.resolve();
await Promise.race([fonts.catch(() => {}), new Promise((resolve) => setTimeout(resolve, 2000))]);
draw(current);

// The timeline only carries the length; the drawing follows the time of every seek.
const tl = gsap.timeline({ paused: true });
tl.set({}, {}, DURATION);
window.__timelines = window.__timelines || {};
window.__timelines["main"] = tl;

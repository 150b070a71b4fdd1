// Face mites: an illustrated explainer. Everything is built once at load and animated by
// one paused timeline whose tweens sit at absolute times taken from the narration table.

// The narration's words and the second each is spoken, written by
// scripts/template-narration.py from the synthesis itself; remake it there, not here.
// narration:begin
const NARRATION = [
  {"start": 0.0, "duration": 6.146, "words": [
    {"w": "En", "t": 0.5, "e": 0.657, "c": 0},
    {"w": "tu", "t": 0.657, "e": 0.852, "c": 0},
    {"w": "cara", "t": 0.852, "e": 1.228, "c": 0},
    {"w": "viven", "t": 1.228, "e": 1.636, "c": 1},
    {"w": "unos", "t": 1.636, "e": 2.024, "c": 1},
    {"w": "animales", "t": 2.024, "e": 2.705, "c": 1},
    {"w": "diminutos:", "t": 2.705, "e": 3.637, "c": 2},
    {"w": "los", "t": 4.037, "e": 4.29, "c": 3},
    {"w": "ácaros", "t": 4.29, "e": 4.824, "c": 3, "hi": true},
    {"w": "Demodex.", "t": 4.824, "e": 5.66, "c": 3}
  ]},
  {"start": 6.146, "duration": 6.068, "words": [
    {"w": "Miden", "t": 6.396, "e": 6.837, "c": 4},
    {"w": "un", "t": 6.837, "e": 7.056, "c": 4},
    {"w": "tercio", "t": 7.056, "e": 7.658, "c": 4},
    {"w": "de", "t": 7.658, "e": 7.831, "c": 5},
    {"w": "milímetro,", "t": 7.831, "e": 8.61, "c": 5},
    {"w": "así", "t": 8.89, "e": 9.222, "c": 6},
    {"w": "que", "t": 9.222, "e": 9.419, "c": 6},
    {"w": "nadie", "t": 9.419, "e": 9.896, "c": 6},
    {"w": "puede", "t": 9.896, "e": 10.379, "c": 7},
    {"w": "verlos", "t": 10.379, "e": 10.86, "c": 7},
    {"w": "a", "t": 10.86, "e": 10.963, "c": 7},
    {"w": "simple", "t": 10.963, "e": 11.468, "c": 8},
    {"w": "vista.", "t": 11.468, "e": 11.966, "c": 8}
  ]},
  {"start": 12.214, "duration": 6.531, "words": [
    {"w": "Tienen", "t": 12.464, "e": 12.892, "c": 9},
    {"w": "ocho", "t": 12.892, "e": 13.238, "c": 9},
    {"w": "patas", "t": 13.238, "e": 13.737, "c": 9},
    {"w": "cortas", "t": 13.737, "e": 14.264, "c": 10},
    {"w": "y", "t": 14.264, "e": 14.372, "c": 10},
    {"w": "un", "t": 14.372, "e": 14.599, "c": 10},
    {"w": "cuerpo", "t": 14.599, "e": 15.142, "c": 11},
    {"w": "alargado,", "t": 15.142, "e": 15.958, "c": 11},
    {"w": "como", "t": 16.274, "e": 16.617, "c": 12},
    {"w": "un", "t": 16.617, "e": 16.857, "c": 12},
    {"w": "gusano", "t": 16.857, "e": 17.416, "c": 12},
    {"w": "con", "t": 17.416, "e": 17.698, "c": 13},
    {"w": "garras.", "t": 17.698, "e": 18.283, "c": 13}
  ]},
  {"start": 18.745, "duration": 5.459, "words": [
    {"w": "Pasan", "t": 18.995, "e": 19.411, "c": 14},
    {"w": "el", "t": 19.411, "e": 19.608, "c": 14},
    {"w": "día", "t": 19.608, "e": 19.916, "c": 14},
    {"w": "metidos", "t": 19.916, "e": 20.55, "c": 15},
    {"w": "en", "t": 20.55, "e": 20.709, "c": 15},
    {"w": "los", "t": 20.709, "e": 20.946, "c": 15},
    {"w": "folículos", "t": 20.946, "e": 21.769, "c": 16, "hi": true},
    {"w": "del", "t": 21.769, "e": 22.04, "c": 16},
    {"w": "pelo,", "t": 22.04, "e": 22.494, "c": 16},
    {"w": "cabeza", "t": 22.822, "e": 23.403, "c": 17},
    {"w": "abajo.", "t": 23.403, "e": 23.98, "c": 17}
  ]},
  {"start": 24.204, "duration": 4.444, "words": [
    {"w": "Allí", "t": 24.454, "e": 24.827, "c": 18},
    {"w": "comen", "t": 24.827, "e": 25.285, "c": 18},
    {"w": "sebo,", "t": 25.285, "e": 25.77, "c": 18, "hi": true},
    {"w": "la", "t": 26.026, "e": 26.184, "c": 19},
    {"w": "grasa", "t": 26.184, "e": 26.618, "c": 19},
    {"w": "que", "t": 26.618, "e": 26.817, "c": 19},
    {"w": "fabrica", "t": 26.817, "e": 27.436, "c": 20},
    {"w": "tu", "t": 27.436, "e": 27.631, "c": 20},
    {"w": "piel.", "t": 27.631, "e": 28.174, "c": 20}
  ]},
  {"start": 28.648, "duration": 6.06, "words": [
    {"w": "De", "t": 28.898, "e": 29.009, "c": 21},
    {"w": "noche", "t": 29.009, "e": 29.432, "c": 21},
    {"w": "salen", "t": 29.432, "e": 29.876, "c": 21},
    {"w": "despacio", "t": 29.876, "e": 30.551, "c": 22},
    {"w": "a", "t": 30.551, "e": 30.665, "c": 22},
    {"w": "buscar", "t": 30.665, "e": 31.199, "c": 22},
    {"w": "pareja,", "t": 31.199, "e": 31.824, "c": 23},
    {"w": "y", "t": 32.128, "e": 32.265, "c": 24},
    {"w": "vuelven", "t": 32.265, "e": 32.831, "c": 24},
    {"w": "antes", "t": 32.831, "e": 33.252, "c": 24},
    {"w": "del", "t": 33.252, "e": 33.465, "c": 25},
    {"w": "amanecer.", "t": 33.465, "e": 34.258, "c": 25}
  ]},
  {"start": 34.708, "duration": 5.507, "words": [
    {"w": "Casi", "t": 34.958, "e": 35.348, "c": 26},
    {"w": "todos", "t": 35.348, "e": 35.837, "c": 26},
    {"w": "los", "t": 35.837, "e": 36.074, "c": 26},
    {"w": "adultos", "t": 36.074, "e": 36.713, "c": 27},
    {"w": "los", "t": 36.713, "e": 36.963, "c": 27},
    {"w": "tenemos,", "t": 36.963, "e": 37.673, "c": 27},
    {"w": "y", "t": 37.965, "e": 38.088, "c": 28},
    {"w": "suelen", "t": 38.088, "e": 38.575, "c": 28},
    {"w": "ser", "t": 38.575, "e": 38.901, "c": 28},
    {"w": "inofensivos.", "t": 38.901, "e": 39.991, "c": 29, "hi": true}
  ]},
  {"start": 40.215, "duration": 5.687, "words": [
    {"w": "Solo", "t": 40.465, "e": 40.832, "c": 30},
    {"w": "cuando", "t": 40.832, "e": 41.279, "c": 30},
    {"w": "se", "t": 41.279, "e": 41.483, "c": 30},
    {"w": "multiplican", "t": 41.483, "e": 42.437, "c": 31},
    {"w": "demasiado", "t": 42.437, "e": 43.179, "c": 31},
    {"w": "pueden", "t": 43.179, "e": 43.707, "c": 31},
    {"w": "irritar", "t": 43.707, "e": 44.277, "c": 32},
    {"w": "la", "t": 44.277, "e": 44.408, "c": 32},
    {"w": "piel.", "t": 44.408, "e": 44.952, "c": 32}
  ]},
  {"start": 45.902, "duration": 6.948, "words": [
    {"w": "Así", "t": 46.152, "e": 46.484, "c": 33},
    {"w": "que", "t": 46.484, "e": 46.678, "c": 33},
    {"w": "esta", "t": 46.678, "e": 47.033, "c": 33},
    {"w": "noche,", "t": 47.033, "e": 47.548, "c": 34},
    {"w": "mientras", "t": 47.816, "e": 48.358, "c": 35},
    {"w": "duermes,", "t": 48.358, "e": 49.062, "c": 35},
    {"w": "tu", "t": 49.306, "e": 49.501, "c": 36},
    {"w": "cara", "t": 49.501, "e": 49.863, "c": 36},
    {"w": "tendrá", "t": 49.863, "e": 50.328, "c": 36},
    {"w": "vida", "t": 50.328, "e": 50.694, "c": 37, "hi": true},
    {"w": "propia.", "t": 50.694, "e": 51.271, "c": 37, "hi": true}
  ]}
];
// narration:end

const DURATION = Number(document.getElementById("root").dataset.duration);
const SVG_NS = "http://www.w3.org/2000/svg";

// A small seeded generator (mulberry32): every run scatters pores, stars and mites the
// same way, so every render draws the same frames.
function seeded(seed) {
  let a = seed >>> 0;
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// How many shapes have been made: what making a part of the film costs, and laying it out.
let shapesMade = 0;

function svg(tag, attrs, parent) {
  shapesMade++;
  const el = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) if (v !== undefined && v !== null) el.setAttribute(k, v);
  if (parent) parent.appendChild(el);
  return el;
}

function html(tag, className, text, parent) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text) el.textContent = text;
  if (parent) parent.appendChild(el);
  return el;
}

function svgText(parent, x, y, text, attrs) {
  const el = svg("text", Object.assign({ x, y, "text-anchor": "middle", "font-weight": 800 }, attrs), parent);
  el.textContent = text;
  return el;
}

// A colour between two "#rrggbb" colours.
function mix(a, b, f) {
  const pa = parseInt(a.slice(1), 16), pb = parseInt(b.slice(1), 16);
  const ch = (p, s) => (p >> s) & 255;
  const c = (s) => Math.round(ch(pa, s) + (ch(pb, s) - ch(pa, s)) * f).toString(16).padStart(2, "0");
  return `#${c(16)}${c(8)}${c(0)}`;
}

// Gradients and filters live in one hidden drawing that every scene refers to by id; each
// is made once, however many shapes use it.
let DEFS = null;
const MADE = new Set();
function made(id) {
  if (MADE.has(id)) return true;
  MADE.add(id);
  return false;
}

function gradient(id, kind, stops, attrs) {
  if (!made(id)) {
    const g = svg(kind === "radial" ? "radialGradient" : "linearGradient", Object.assign({ id }, attrs), DEFS);
    for (const [offset, color, opacity] of stops) {
      svg("stop", { offset, "stop-color": color, "stop-opacity": opacity === undefined ? 1 : opacity }, g);
    }
  }
  return `url(#${id})`;
}

// A rounded form lit from the upper left: bright on the lit side, its colour, a darker rim.
function volume(id, color, lift, sink) {
  return gradient(id, "radial", [["0", mix(color, "#ffffff", lift === undefined ? 0.35 : lift)], ["0.55", color], ["1", mix(color, "#2a1020", sink === undefined ? 0.25 : sink)]],
    { cx: 0.42, cy: 0.36, r: 0.7, fx: 0.36, fy: 0.28 });
}

function blur(id, deviation) {
  if (!made(id)) {
    const f = svg("filter", { id, x: "-50%", y: "-50%", width: "200%", height: "200%" }, DEFS);
    svg("feGaussianBlur", { stdDeviation: deviation }, f);
  }
  return `url(#${id})`;
}

// A soft shadow on the ground under a form.
function shadow(parent, cx, cy, rx, ry, opacity) {
  const fill = gradient("shadow", "radial", [["0", "#2a1020", 0.6], ["0.55", "#2a1020", 0.28], ["1", "#2a1020", 0]]);
  return svg("ellipse", { cx, cy, rx, ry, fill, opacity: opacity === undefined ? 1 : opacity }, parent);
}

// A glow of light: a colour fading to nothing.
function glow(parent, cx, cy, r, color, opacity) {
  const fill = gradient("glow-" + color.slice(1), "radial", [["0", color, 0.9], ["0.35", color, 0.35], ["1", color, 0]]);
  return svg("circle", { cx, cy, r, fill, opacity: opacity === undefined ? 1 : opacity }, parent);
}

// A crescent: the circle at (cx, cy) of radius r less the circle of radius r2 set off by
// (dx, dy), as one outline.
function crescent(parent, cx, cy, r, dx, dy, r2, fill) {
  const d = Math.hypot(dx, dy), a = (r * r - r2 * r2 + d * d) / (2 * d), h = Math.sqrt(r * r - a * a);
  const bx = cx + (a * dx) / d, by = cy + (a * dy) / d, nx = -dy / d, ny = dx / d;
  const p1 = `${(bx + h * nx).toFixed(1)} ${(by + h * ny).toFixed(1)}`, p2 = `${(bx - h * nx).toFixed(1)} ${(by - h * ny).toFixed(1)}`;
  return svg("path", { d: `M ${p1} A ${r} ${r} 0 1 1 ${p2} A ${r2} ${r2} 0 0 0 ${p1} Z`, fill }, parent);
}

// A stroke narrowing from w0 to w1 along one cubic curve, drawn as a filled outline.
function taper(parent, [p0, p1, p2, p3], w0, w1, attrs) {
  const at = (t) => { const u = 1 - t; return [0, 1].map((k) => u * u * u * p0[k] + 3 * u * u * t * p1[k] + 3 * u * t * t * p2[k] + t * t * t * p3[k]); };
  const slope = (t) => { const u = 1 - t; return [0, 1].map((k) => 3 * u * u * (p1[k] - p0[k]) + 6 * u * t * (p2[k] - p1[k]) + 3 * t * t * (p3[k] - p2[k])); };
  const one = [], other = [];
  for (let i = 0; i <= 24; i++) {
    const t = i / 24, [x, y] = at(t), [dx, dy] = slope(t), n = Math.hypot(dx, dy) || 1, w = lerp(w0, w1, t) / 2;
    one.push(`${(x - (dy / n) * w).toFixed(1)} ${(y + (dx / n) * w).toFixed(1)}`);
    other.push(`${(x + (dy / n) * w).toFixed(1)} ${(y - (dx / n) * w).toFixed(1)}`);
  }
  return svg("path", Object.assign({ d: `M ${one.join(" L ")} L ${other.reverse().join(" L ")} Z` }, attrs), parent);
}

function buildDefs() {
  DEFS = svg("svg", { class: "defs", "aria-hidden": "true" }, document.getElementById("root"));
  gradient("mite-body", "linear", [["0", "#c9a27c"], ["0.18", "#ead3b4"], ["0.4", "#fffaf1"], ["0.62", "#f7ead6"], ["0.86", "#dcbd98"], ["1", "#b48c68"]], { x1: 0, y1: 0, x2: 1, y2: 0 });
  gradient("mite-ends", "linear", [["0", "#7a4b3a", 0.22], ["0.16", "#7a4b3a", 0], ["0.72", "#7a4b3a", 0], ["1", "#7a4b3a", 0.3]], { x1: 0, y1: 0, x2: 0, y2: 1 });
  gradient("mite-side", "linear", [["0", "#fffaf1"], ["0.35", "#f5e5cf"], ["0.8", "#d9b994"], ["1", "#b89170"]], { x1: 0, y1: 0, x2: 0, y2: 1 });
  gradient("mite-gut", "radial", [["0", "#d49a5e", 0.55], ["1", "#d49a5e", 0]]);
  gradient("sebum-drop", "radial", [["0", "#fffbe0"], ["0.35", "#f8dc6c"], ["0.8", "#e5b02c"], ["1", "#c98f14"]], { cx: 0.4, cy: 0.34, r: 0.66, fx: 0.34, fy: 0.28 });
  gradient("lobe", "radial", [["0", "#fff8d9"], ["0.6", "#f7df8c"], ["1", "#e8bc4c"]], { cx: 0.42, cy: 0.38, r: 0.66 });
  gradient("glass", "linear", [["0", "#ffffff", 0.5], ["0.3", "#ffffff", 0.06], ["0.7", "#ffffff", 0], ["1", "#ffffff", 0.12]], { x1: 0, y1: 0, x2: 1, y2: 1 });
}

// Parts that fade, slide or pop in (or out) are marked as moving while they do, so a
// layout check of still frames leaves them out. Each entry: element, from, to (seconds).
const MOVING = [];
function moving(el, from, to) {
  MOVING.push({ el, from, to });
}

// An object whose property "v" applies every value the timeline gives it. Tweens set it
// on every render, also when a seek suppresses callbacks, so what it drives always matches
// the time.
function driven(initial, apply) {
  let value = initial;
  apply(value);
  return {
    get v() { return value; },
    set v(next) { value = next; apply(next); },
  };
}

// Something drawn from the time alone over [from, to]: `pose(t)` runs at every render.
function animate(tl, from, to, pose) {
  const clock = driven(from, pose);
  tl.to(clock, { v: to, duration: to - from, ease: "none" }, from);
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const smooth = (v) => { const x = clamp01(v); return x * x * (3 - 2 * x); };
const lerp = (a, b, f) => a + (b - a) * f;

// Sets an attribute only when its value changes: the browser repaints what an SVG element
// covers whenever one of its attributes is written, even with the value it already had.
function attr(el, name, value) {
  const text = String(value);
  if (el.getAttribute(name) !== text) el.setAttribute(name, text);
}

// ---------------------------------------------------------------------------------------
// Drawings. A scene is a stack of drawings, each an SVG in the frame's own coordinates over
// a box of the frame ([x, y, width, height]); they stack in the order they are made, as the
// shapes of one SVG would. What moves, fades or pops as a whole is a drawing (or a stack of
// drawings) of its own, tweened by its CSS transform and opacity; what changes inside is kept
// to small drawings of its own.
//
// The drawings stay shapes. Turning a still one into a bitmap while the film plays (the SVG
// drawn into a canvas, encoded and decoded as a picture) held the page's thread up for a
// tenth of a second to over a second per drawing on a busy machine, most of it encoding the
// picture, which cost the preview more frames than the bitmaps' cheaper repaints won back.
// Nor is a drawing made a layer of its own (will-change): a layer has the browser composite
// the whole frame at its full size, which costs more than the repaints.
const FRAME = [0, 0, 1080, 1920];
const BOXES = new WeakMap();

function place(el, parent, box) {
  const [x, y, w, h] = box;
  const [px, py] = BOXES.get(parent) || [0, 0];
  Object.assign(el.style, { left: `${x - px}px`, top: `${y - py}px`, width: `${w}px`, height: `${h}px` });
  BOXES.set(el, box);
  return el;
}

// A drawing over `box` (the whole frame when left out; widened to whole pixels, as its bitmap
// will be) on top of what `parent`, a scene or a stack, holds so far.
function drawing(parent, box) {
  const [x, y, w, h] = box || FRAME;
  const b = [Math.floor(x), Math.floor(y), Math.ceil(x + w) - Math.floor(x), Math.ceil(y + h) - Math.floor(y)];
  return place(svg("svg", { class: "art", viewBox: b.join(" ") }, parent), parent, b);
}

// Several drawings that move as one (a face whose eyes blink, a lens whose mites crawl).
function stack(parent, box) {
  return place(html("div", "stack", null, parent), parent, box || FRAME);
}

// The box of a drawing that holds one thing reaching `r` from (x, y), whatever way it turns.
const around = (x, y, r) => [Math.floor(x - r), Math.floor(y - r), Math.ceil(2 * r) + 1, Math.ceil(2 * r) + 1];

// The frame's point (x, y) as the transform origin of a drawing or stack.
function pivot(el, x, y) {
  const [bx, by] = BOXES.get(el);
  return `${(x - bx).toFixed(2)}px ${(y - by).toFixed(2)}px`;
}

// ---------------------------------------------------------------------------------------
// The mite. Demodex folliculorum seen from above, head up, about 320 units long around its
// centre: the small mouthparts with their palps, the front body carrying four pairs of
// short, jointed, clawed legs, and the long ringed tail. A pale, half-clear body: light
// through the middle, warm at the edges, the gut showing faintly inside.
const MITE_LINE = "#a4775a";

function bodyPath(dx, dy) {
  const p = (x, y) => `${x + dx} ${y + dy}`;
  return `M ${p(0, -126)} C ${p(28, -126)} ${p(41, -104)} ${p(41, -66)} C ${p(41, -26)} ${p(37, 18)} ${p(29, 60)} ` +
    `C ${p(20, 102)} ${p(11, 140)} ${p(0, 154)} C ${p(-11, 140)} ${p(-20, 102)} ${p(-29, 60)} ` +
    `C ${p(-37, 18)} ${p(-41, -26)} ${p(-41, -66)} C ${p(-41, -104)} ${p(-28, -126)} ${p(0, -126)} Z`;
}

// Half the tail's width at a height of the mite's own drawing.
function halfWidth(y) {
  if (y < -20) return 41;
  const f = (y + 20) / 174;
  return 41 * (1 - f * f * 0.55) * (1 - Math.pow(f, 3));
}

// One jointed leg from its hip, pointing `dir` degrees from straight out, bending back at
// each joint; `side` is -1 (left) or 1 (right). Returns the leg's group.
function miteLeg(parent, hx, hy, dir, side, fine) {
  const leg = svg("g", { class: "leg" }, parent);
  const segs = [[11, 15], [11, 12], [9, 9]];
  const pts = [[hx, hy]];
  let a = dir;
  for (const [len] of segs) {
    const [x, y] = pts[pts.length - 1];
    const r = (a * Math.PI) / 180;
    pts.push([x + side * Math.cos(r) * len, y + Math.sin(r) * len]);
    a += 20;
  }
  const seg = (i) => `M ${pts[i][0].toFixed(1)} ${pts[i][1].toFixed(1)} L ${pts[i + 1][0].toFixed(1)} ${pts[i + 1][1].toFixed(1)}`;
  segs.forEach(([, w], i) => svg("path", { d: seg(i), stroke: MITE_LINE, "stroke-width": w + 4.5, "stroke-linecap": "round" }, leg));
  segs.forEach(([, w], i) => svg("path", { d: seg(i), stroke: "#efd9ba", "stroke-width": w, "stroke-linecap": "round" }, leg));
  if (fine) {
    segs.forEach(([, w], i) => svg("path", { d: seg(i), stroke: "#fffaf0", "stroke-width": w * 0.32, "stroke-linecap": "round", opacity: 0.75, transform: "translate(-1.5 -2)" }, leg));
    // the joints, a darker ring each
    for (const [x, y] of pts.slice(1, 3)) svg("circle", { cx: x, cy: y, r: 2.4, fill: MITE_LINE, opacity: 0.3 }, leg);
  }
  const [fx, fy] = pts[3];
  svg("path", {
    class: "claw",
    d: `M ${fx} ${fy} q ${side * 6} 1 ${side * 7} 8 M ${fx} ${fy} q ${side * 1.5} 6 ${side * -2} 9`,
    fill: "none", stroke: "#6e4634", "stroke-width": 3, "stroke-linecap": "round",
  }, leg);
  return leg;
}

// The mite from above; `fine` adds what only shows when it is drawn large (on by default
// from a scale of 0.3). `wrap` carries no transform of its own, so tweens may move and
// scale it. `under` may name drawings below `parent` for its shadow and its legs, so those
// can change without repainting the rest.
function mite(parent, x, y, scale, angle, fine, under = {}) {
  if (fine === undefined) fine = scale >= 0.3;
  const pose = `translate(${x} ${y}) rotate(${angle || 0}) scale(${scale})`;
  const wrap = svg("g", {}, parent);
  const g = svg("g", { transform: pose }, wrap);
  const host = (where) => (where ? svg("g", { transform: pose }, where) : g);
  // its shadow on what it stands on
  svg("path", { d: bodyPath(10, 14), fill: "#3a1f18", opacity: fine ? 0.2 : 0.14, filter: fine ? blur("mite-shadow", 7) : null }, host(under.shadow));
  const legs = svg("g", { class: "legs" }, host(under.legs));
  [[-108, -40], [-86, -16], [-64, 8], [-42, 30]].forEach(([ly, dir]) => {
    for (const side of [-1, 1]) miteLeg(legs, side * 33, ly, dir, side, fine);
  });
  // mouthparts: the short snout, a jointed palp along each side of it
  svg("path", { d: "M -16 -120 C -17 -134 -10 -148 0 -151 C 10 -148 17 -134 16 -120 Z", fill: volume("mite-head", "#f1dec3", 0.4, 0.2), stroke: MITE_LINE, "stroke-width": 3.5, "stroke-linejoin": "round" }, g);
  for (const side of [-1, 1]) {
    svg("path", { d: `M ${side * 10} -121 C ${side * 19} -124 ${side * 20} -136 ${side * 16} -149 C ${side * 13} -152 ${side * 9} -150 ${side * 8} -145 Z`, fill: "#ead2b2", stroke: MITE_LINE, "stroke-width": 3, "stroke-linejoin": "round" }, g);
    svg("path", { d: `M ${side * 9} -134 L ${side * 18} -136`, stroke: MITE_LINE, "stroke-width": 2, opacity: 0.6 }, g);
  }
  svg("path", { d: "M 0 -146 L 0 -155", stroke: "#6e4634", "stroke-width": 2.5, "stroke-linecap": "round", opacity: 0.8 }, g);
  svg("path", { d: bodyPath(0, 0), fill: "url(#mite-body)" }, g);
  if (fine) {
    // the gut and a few fat drops showing through the pale body
    svg("ellipse", { cx: 0, cy: 22, rx: 19, ry: 62, fill: "url(#mite-gut)" }, g);
    for (const [cx, cy, r] of [[-9, -6, 6], [8, 18, 5], [-4, 46, 4.5], [6, 74, 4], [-2, -36, 5]]) {
      svg("circle", { cx, cy, r, fill: "#e6c28e", opacity: 0.55 }, g);
    }
    // the shield over the front body
    svg("path", { d: "M -27 -116 C -35 -86 -33 -48 -24 -20 Q 0 -12 24 -20 C 33 -48 35 -86 27 -116", fill: "none", stroke: MITE_LINE, "stroke-width": 2, opacity: 0.2 }, g);
  }
  svg("path", { d: bodyPath(0, 0), fill: "url(#mite-ends)" }, g);
  // the rings of the long tail, each with a lit edge below it
  for (let ry = -14; ry < 148; ry += fine ? 6 : 12) {
    const half = Math.max(3, halfWidth(ry) - 3);
    svg("path", { d: `M ${-half} ${ry} Q 0 ${ry + 5} ${half} ${ry}`, fill: "none", stroke: MITE_LINE, "stroke-width": 1.6, opacity: 0.5 }, g);
    if (fine) svg("path", { d: `M ${-half + 2} ${ry + 2} Q 0 ${ry + 7} ${half - 2} ${ry + 2}`, fill: "none", stroke: "#fffaf0", "stroke-width": 1.3, opacity: 0.6 }, g);
  }
  svg("path", { d: bodyPath(0, 0), fill: "none", stroke: MITE_LINE, "stroke-width": 3.5 }, g);
  svg("path", { d: "M -21 -104 C -28 -56 -25 22 -10 110", fill: "none", stroke: "#fff", "stroke-width": 8, "stroke-linecap": "round", opacity: 0.6, filter: fine ? blur("mite-shine", 2) : null }, g);
  return wrap;
}

// How far a mite drawn at `scale` reaches from its centre, its blurred shadow included.
const miteReach = (scale) => 195 * scale + 3;

// The mite from its side, head towards +x, feet on the line y = 62 of its own drawing:
// the arched back, the flat belly, four legs on the near side and four paler ones behind.
// Returns the group and its legs, each with its hip, so a walk can swing them. Its shadow
// falls on the ground under it when `grounded`.
const SIDE_FEET = 62;
function miteSide(parent, scale, grounded = true) {
  const g = svg("g", { transform: `scale(${scale})` }, parent);
  if (grounded) shadow(g, 0, SIDE_FEET + 2, 170, 11, 0.8);
  const legs = [];
  const leg = (hx, lean, far) => {
    const el = svg("g", {}, g);
    const hy = far ? 22 : 28, fy = far ? SIDE_FEET - 3 : SIDE_FEET;
    const d = `M ${hx} ${hy} L ${hx + lean * 8} ${hy + 16} L ${hx + lean * 3} ${fy}`;
    svg("path", { d, fill: "none", stroke: far ? "#b99a7e" : MITE_LINE, "stroke-width": 15, "stroke-linecap": "round", "stroke-linejoin": "round" }, el);
    svg("path", { d, fill: "none", stroke: far ? "#dcc6aa" : "#efd9ba", "stroke-width": 9, "stroke-linecap": "round", "stroke-linejoin": "round" }, el);
    svg("path", { d: `M ${hx + lean * 3} ${fy} l ${lean * 8} 1`, stroke: "#6e4634", "stroke-width": 3, "stroke-linecap": "round" }, el);
    legs.push({ el, hx, hy, far });
  };
  const hips = [[128, 1], [106, 1], [84, -1], [62, -1]];
  hips.forEach(([hx, lean]) => leg(hx + 8, lean, true));
  svg("ellipse", { cx: 160, cy: 11, rx: 10, ry: 5.5, fill: "#e2c8a6", stroke: MITE_LINE, "stroke-width": 3 }, g);
  svg("path", { d: "M 144 -8 C 158 -8 168 -2 172 4 C 168 10 158 14 144 14 Z", fill: "#ecd6b6", stroke: MITE_LINE, "stroke-width": 3.5, "stroke-linejoin": "round" }, g);
  const body = "M -164 5 C -110 -8 -40 -26 40 -34 C 90 -38 130 -34 144 -16 C 152 -6 152 8 146 16 C 130 30 100 34 40 34 C -20 34 -90 24 -164 5 Z";
  svg("path", { d: body, fill: "url(#mite-side)" }, g);
  svg("ellipse", { cx: 0, cy: 4, rx: 84, ry: 13, fill: "url(#mite-gut)" }, g);
  // rings across the tail, from the back to the belly
  for (let x = -150; x < 36; x += 7) {
    const f = 1 - Math.pow((40 - x) / 204, 2), top = 5 - 39 * f + 2, bottom = 5 + 29 * f - 2;
    svg("path", { d: `M ${x} ${top.toFixed(1)} Q ${x - 5} ${((top + bottom) / 2).toFixed(1)} ${x} ${bottom.toFixed(1)}`, fill: "none", stroke: MITE_LINE, "stroke-width": 1.6, opacity: 0.45 }, g);
  }
  svg("path", { d: body, fill: "none", stroke: MITE_LINE, "stroke-width": 3.5 }, g);
  svg("path", { d: "M -140 -2 C -80 -18 0 -30 100 -33", fill: "none", stroke: "#fff", "stroke-width": 6, "stroke-linecap": "round", opacity: 0.7 }, g);
  hips.forEach(([hx, lean]) => leg(hx, lean, false));
  return { g, legs };
}

// Swings a side-view mite's legs: `step` counts steps taken; the near and far legs of
// one pair swing against each other, and neighbouring pairs against each other too.
function stepLegs(legs, step) {
  legs.forEach(({ el, hx, hy, far }, i) => {
    const phase = (i % 4) % 2 === (far ? 1 : 0) ? 0 : Math.PI;
    attr(el, "transform", `rotate(${(Math.sin(step * Math.PI * 2 + phase) * 13).toFixed(2)} ${hx} ${hy})`);
  });
}

// A side-view mite head down in a follicle, holding on to the hair beside it: `feetRight`
// when the hair is on its right. Returns the group to move and its legs.
function clingingMite(parent, x, y, scale, feetRight) {
  const wrap = svg("g", {}, parent);
  const pose = svg("g", { transform: `translate(${x} ${y}) rotate(90) scale(1 ${feetRight ? -1 : 1})` }, wrap);
  const { legs } = miteSide(pose, scale, false);
  return { wrap, legs };
}

// The two mites of the follicle, one each side of its hair, feet on the hair, each drawn
// into the group `host(x, y)` gives for a mite at (x, y) (its drawing's). `mouths` are where
// their heads end, for what they eat.
const CLING = { scale: 0.5, dx: 50, ys: [150, 192], head: 86, reach: 96 };
function follicleMites(host) {
  const { c, S } = FOLLICLE;
  const mites = CLING.ys.map((y, i) => {
    const x = c + (i ? 1 : -1) * CLING.dx;
    return clingingMite(host(x, S + y), x, S + y, CLING.scale, i === 0);
  });
  const mouths = CLING.ys.map((y, i) => [c + (i ? 1 : -1) * CLING.dx, S + y + CLING.head * CLING.scale]);
  return { mites, mouths };
}

// ---------------------------------------------------------------------------------------
// Skin seen from above through a lens: the fine net of furrows skin has, pores as soft
// hollows, each with its hair. Returns the pores' places.
function skinPatch(group, rnd, cx, cy, r, pores) {
  svg("circle", { cx, cy, r, fill: gradient("skin-zoom", "radial", [["0", "#fbd8c0"], ["0.65", "#f2bb9c"], ["1", "#e0a283"]], { cx: 0.42, cy: 0.38, r: 0.72 }) }, group);
  // a jittered grid whose neighbours are joined: the furrows, each with a lit lip below it
  const step = Math.max(46, r / 5.5), n = Math.ceil((2 * r) / step) + 1;
  const pts = [];
  for (let j = 0; j < n; j++) {
    pts.push([]);
    for (let i = 0; i < n; i++) {
      pts[j].push([cx - r + i * step + (rnd() - 0.5) * step * 0.6, cy - r + j * step + (rnd() - 0.5) * step * 0.6]);
    }
  }
  let dark = "", light = "";
  const link = (a, b) => {
    const mx = (a[0] + b[0]) / 2 + (rnd() - 0.5) * step * 0.25, my = (a[1] + b[1]) / 2 + (rnd() - 0.5) * step * 0.25;
    dark += `M ${a[0].toFixed(1)} ${a[1].toFixed(1)} Q ${mx.toFixed(1)} ${my.toFixed(1)} ${b[0].toFixed(1)} ${b[1].toFixed(1)} `;
    light += `M ${(a[0] + 1.5).toFixed(1)} ${(a[1] + 2.5).toFixed(1)} Q ${(mx + 1.5).toFixed(1)} ${(my + 2.5).toFixed(1)} ${(b[0] + 1.5).toFixed(1)} ${(b[1] + 2.5).toFixed(1)} `;
  };
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      if (i + 1 < n) link(pts[j][i], pts[j][i + 1]);
      if (j + 1 < n) link(pts[j][i], pts[j + 1][i]);
      if (i + 1 < n && j + 1 < n && rnd() < 0.5) link(pts[j][i], pts[j + 1][i + 1]);
    }
  }
  svg("path", { d: light, fill: "none", stroke: "#fff1e6", "stroke-width": 2.6, opacity: 0.55, "stroke-linecap": "round" }, group);
  svg("path", { d: dark, fill: "none", stroke: "#c47c5f", "stroke-width": 3.2, opacity: 0.42, "stroke-linecap": "round" }, group);
  const hollow = gradient("pore", "radial", [["0", "#4e2219"], ["0.4", "#87473a", 0.9], ["1", "#c98467", 0]]);
  const spots = [];
  for (let i = 0; i < pores; i++) {
    const a = rnd() * Math.PI * 2, d = Math.sqrt(rnd()) * r * 0.8;
    const x = cx + Math.cos(a) * d, y = cy + Math.sin(a) * d;
    svg("ellipse", { cx: x, cy: y, rx: 30, ry: 22, fill: hollow }, group);
    svg("path", { d: `M ${x - 17} ${y + 6} Q ${x} ${y + 17} ${x + 17} ${y + 6}`, fill: "none", stroke: "#fff2e8", "stroke-width": 3, opacity: 0.7, "stroke-linecap": "round" }, group);
    const dx = (rnd() < 0.5 ? -1 : 1) * (30 + rnd() * 30), dy = -60 - rnd() * 40;
    const hair = `M ${x} ${y} q ${(dx * 0.2).toFixed(1)} ${(dy * 0.7).toFixed(1)} ${dx.toFixed(1)} ${dy.toFixed(1)}`;
    svg("path", { d: hair, fill: "none", stroke: "#3a2119", "stroke-width": 7, "stroke-linecap": "round" }, group);
    svg("path", { d: hair, fill: "none", stroke: "#9a6a55", "stroke-width": 2.2, "stroke-linecap": "round", transform: "translate(-1.5 -1)", opacity: 0.8 }, group);
    spots.push([x, y]);
  }
  return spots;
}

// A small person from the shoulders up, for a crowd: skin, hair and shirt in soft light.
// `look` picks the colours and the hair (0 short, 1 long, 2 bun, 3 curls, 4 bald with a
// beard, 5 side part).
function bust(parent, x, y, look) {
  const g = svg("g", {}, parent);
  const { tone, hair, shirt, style } = look;
  const skin = volume("skin-" + tone.slice(1), tone, 0.3, 0.18);
  const hairFill = volume("hair-" + hair.slice(1), hair, 0.28, 0.2);
  svg("path", { d: `M ${x - 62} ${y + 100} C ${x - 62} ${y + 58} ${x - 40} ${y + 44} ${x} ${y + 44} C ${x + 40} ${y + 44} ${x + 62} ${y + 58} ${x + 62} ${y + 100} Z`, fill: volume("shirt-" + shirt.slice(1), shirt, 0.3, 0.2) }, g);
  svg("path", { d: `M ${x - 20} ${y + 46} Q ${x} ${y + 66} ${x + 20} ${y + 46}`, fill: "none", stroke: mix(shirt, "#2a1020", 0.3), "stroke-width": 5, "stroke-linecap": "round" }, g);
  if (style === 1) svg("path", { d: `M ${x - 42} ${y + 46} L ${x - 46} ${y - 8} Q ${x} ${y - 64} ${x + 46} ${y - 8} L ${x + 42} ${y + 46} Z`, fill: hairFill }, g);
  svg("path", { d: `M ${x - 13} ${y + 20} L ${x - 13} ${y + 48} Q ${x} ${y + 56} ${x + 13} ${y + 48} L ${x + 13} ${y + 20} Z`, fill: mix(tone, "#6a2a1a", 0.18) }, g);
  for (const side of [-1, 1]) svg("ellipse", { cx: x + side * 35, cy: y + 4, rx: 7, ry: 11, fill: mix(tone, "#6a2a1a", 0.1) }, g);
  if (style === 2) svg("circle", { cx: x, cy: y - 44, r: 17, fill: hairFill }, g);
  if (style === 3) {
    for (let i = 0; i < 9; i++) {
      const a = Math.PI * (1.05 + (i / 8) * 0.9);
      svg("circle", { cx: x + Math.cos(a) * 34, cy: y - 4 + Math.sin(a) * 34, r: 15, fill: hairFill }, g);
    }
  }
  svg("ellipse", { cx: x, cy: y, rx: 34, ry: 38, fill: skin }, g);
  if (style === 4) {
    svg("path", { d: `M ${x - 33} ${y + 2} C ${x - 30} ${y + 40} ${x + 30} ${y + 40} ${x + 33} ${y + 2} C ${x + 24} ${y + 26} ${x - 24} ${y + 26} ${x - 33} ${y + 2} Z`, fill: hairFill }, g);
    svg("path", { d: `M ${x - 34} ${y - 4} Q ${x - 34} ${y - 22} ${x - 26} ${y - 28} M ${x + 34} ${y - 4} Q ${x + 34} ${y - 22} ${x + 26} ${y - 28}`, fill: "none", stroke: hair, "stroke-width": 7, "stroke-linecap": "round" }, g);
  } else if (style === 5) {
    svg("path", { d: `M ${x - 36} ${y + 2} C ${x - 40} ${y - 34} ${x - 14} ${y - 46} ${x + 8} ${y - 44} C ${x + 30} ${y - 42} ${x + 40} ${y - 26} ${x + 36} ${y} C ${x + 26} ${y - 24} ${x} ${y - 30} ${x - 10} ${y - 26} C ${x - 22} ${y - 20} ${x - 30} ${y - 8} ${x - 36} ${y + 2} Z`, fill: hairFill }, g);
  } else if (style !== 3) {
    svg("path", { d: `M ${x - 36} ${y} C ${x - 38} ${y - 30} ${x - 20} ${y - 44} ${x} ${y - 44} C ${x + 20} ${y - 44} ${x + 38} ${y - 30} ${x + 36} ${y} C ${x + 24} ${y - 22} ${x + 4} ${y - 18} ${x - 8} ${y - 26} C ${x - 18} ${y - 14} ${x - 28} ${y - 10} ${x - 36} ${y} Z`, fill: hairFill }, g);
  }
  if (style !== 4) svg("path", { d: `M ${x - 16} ${y - 34} Q ${x + 2} ${y - 42} ${x + 18} ${y - 34}`, fill: "none", stroke: mix(hair, "#ffffff", 0.35), "stroke-width": 3.5, "stroke-linecap": "round", opacity: 0.7 }, g);
  for (const side of [-1, 1]) {
    svg("path", { d: `M ${x + side * 7} ${y - 12} q ${side * 7} -4 ${side * 15} -1`, fill: "none", stroke: mix(hair, "#2a1020", 0.3), "stroke-width": 3, "stroke-linecap": "round" }, g);
    svg("ellipse", { cx: x + side * 12, cy: y + 1, rx: 4, ry: 5, fill: "#2b1d2e" }, g);
    svg("circle", { cx: x + side * 12 + 1.5, cy: y - 1, r: 1.6, fill: "#fff" }, g);
    svg("ellipse", { cx: x + side * 20, cy: y + 14, rx: 7, ry: 4, fill: "#f07b6e", opacity: 0.3 }, g);
  }
  svg("path", { d: `M ${x - 2} ${y + 2} Q ${x - 5} ${y + 11} ${x + 2} ${y + 12}`, fill: "none", stroke: mix(tone, "#6a2a1a", 0.3), "stroke-width": 2.5, "stroke-linecap": "round" }, g);
  if (style !== 4) svg("path", { d: `M ${x - 10} ${y + 19} Q ${x} ${y + 27} ${x + 10} ${y + 19}`, fill: "none", stroke: "#8a3d3a", "stroke-width": 3.5, "stroke-linecap": "round" }, g);
  return g;
}

// ---------------------------------------------------------------------------------------
// Skin cut open from the side, as layers under a surface `surfaceY(x)` near y = S: the
// horny layer flaking at the top, the living layer with its ridges, the dermis with its
// collagen, vessels and fat; `under` draws what lies in the dermis under the living layer.
function skinLayers(g, rnd, surfaceY, S, under) {
  const ridge = (x) => 15 * Math.sin(x / 24) + 5 * Math.sin(x / 9);
  svg("rect", { x: -320, y: S + 20, width: 1720, height: 2000, fill: gradient("dermis", "linear", [["0", "#fbe3d6"], ["0.45", "#f8d8c6"], ["1", "#f3cbb4"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, g);
  for (let i = 0; i < 46; i++) {
    const x = -300 + rnd() * 1680, y = S + 130 + rnd() * 1000, w = 120 + rnd() * 160, a = 12 + rnd() * 10;
    const d = `M ${x.toFixed(0)} ${y.toFixed(0)} q ${(w / 4).toFixed(0)} ${-a.toFixed(0)} ${(w / 2).toFixed(0)} 0 t ${(w / 2).toFixed(0)} 0`;
    svg("path", { d, fill: "none", stroke: "#efbfa9", "stroke-width": 9, "stroke-linecap": "round", opacity: 0.65 }, g);
    svg("path", { d, fill: "none", stroke: "#fff3ec", "stroke-width": 3, "stroke-linecap": "round", opacity: 0.8, transform: "translate(0 -3)" }, g);
  }
  for (let i = 0; i < 60; i++) svg("ellipse", { cx: -300 + rnd() * 1680, cy: S + 120 + rnd() * 1000, rx: 5, ry: 3, fill: "#d99a84", opacity: 0.5 }, g);
  // fat at the bottom
  const fat = volume("fat", "#fbe3a6", 0.5, 0.12);
  for (let i = 0; i < 40; i++) {
    svg("circle", { cx: -300 + rnd() * 1680, cy: S + 900 + rnd() * 500, r: 36 + rnd() * 34, fill: fat, stroke: "#efcf8a", "stroke-width": 3 }, g);
  }
  // a vein and an artery deep in the dermis, each a lit tube
  const vessel = (y, color, w) => {
    const d = `M -320 ${y} C 0 ${y - 40} 260 ${y + 40} 540 ${y} S 1100 ${y - 30} 1400 ${y + 10}`;
    svg("path", { d, fill: "none", stroke: mix(color, "#2a1020", 0.3), "stroke-width": w + 6, "stroke-linecap": "round" }, g);
    svg("path", { d, fill: "none", stroke: color, "stroke-width": w, "stroke-linecap": "round" }, g);
    svg("path", { d, fill: "none", stroke: mix(color, "#ffffff", 0.45), "stroke-width": w * 0.22, "stroke-linecap": "round", transform: `translate(0 ${-w * 0.22})`, opacity: 0.8 }, g);
  };
  vessel(S + 760, "#8f6bb0", 24);
  vessel(S + 800, "#d9534f", 18);
  if (under) under(g);
  const line = (dy, wave) => {
    const pts = [];
    for (let x = -320; x <= 1400; x += 20) pts.push(`${x} ${(surfaceY(x) + dy + (wave ? wave(x) : 0)).toFixed(1)}`);
    return pts;
  };
  const band = (top, bottom) => `M ${top.join(" L ")} L ${bottom.slice().reverse().join(" L ")} Z`;
  svg("path", { d: band(line(0), line(78, ridge)), fill: gradient("epidermis", "linear", [["0", "#f2b79c"], ["0.7", "#e7a086"], ["1", "#d9876d"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, g);
  for (let i = 0; i < 140; i++) {
    const x = -300 + rnd() * 1680, y = surfaceY(x) + 22 + rnd() * 44;
    svg("ellipse", { cx: x, cy: y, rx: 9, ry: 6, fill: "none", stroke: "#d98c72", "stroke-width": 1.6, opacity: 0.45 }, g);
  }
  for (let x = -310; x < 1400; x += 13) {
    svg("circle", { cx: x, cy: surfaceY(x) + 74 + ridge(x), r: 3.2, fill: "#b86a52", opacity: 0.55 }, g);
  }
  svg("path", { d: band(line(0), line(15)), fill: "#f6ccb8", opacity: 0.9 }, g);
  for (let x = -300; x < 1400; x += 34 + rnd() * 30) {
    const y = surfaceY(x);
    svg("path", { d: `M ${x} ${y + 2} q 14 -10 30 -6 l -4 8 z`, fill: "#fbe2d5", stroke: "#e4ab94", "stroke-width": 1.5 }, g);
  }
  svg("path", { d: "M " + line(0).join(" L "), fill: "none", stroke: "#fff4ee", "stroke-width": 3, opacity: 0.9 }, g);
}

// The stretch of skin round one hair follicle (axis x = c, surface y = S), with two more
// follicles further off, smaller and paler; the same seed draws the same skin in every
// scene. Returns the main follicle's hair, gland and lobes; its gland is drawn into
// `glandHost` when given (a drawing above `g`, so the gland can swell alone).
const FOLLICLE = { c: 520, S: 600 };
function crossSection(g, seed, glandHost) {
  const rnd = seeded(seed);
  const { c, S } = FOLLICLE;
  // gently uneven, but level across the follicle's mouth
  const surfaceY = (x) => S + smooth((Math.abs(x - c) - 110) / 120) * (7 * Math.sin(x / 95) - 4 * Math.cos(x / 41));
  // the muscle that raises the hair, from the follicle's side up to the living layer
  const muscle = (layer) => {
    svg("path", { d: `M ${c + 70} ${S + 450} C ${c + 150} ${S + 380} ${c + 260} ${S + 250} ${c + 330} ${S + 110} L ${c + 362} ${S + 124} C ${c + 290} ${S + 270} ${c + 180} ${S + 406} ${c + 84} ${S + 476} Z`, fill: "#e48d82", stroke: "#c96c63", "stroke-width": 3, "stroke-linejoin": "round" }, layer);
    for (let k = 1; k < 6; k++) {
      const f = k / 6;
      svg("path", { d: `M ${c + 70 + 260 * f} ${S + 450 - 340 * f} l 24 14`, stroke: "#f3b0a7", "stroke-width": 2.5, opacity: 0.8 }, layer);
    }
  };
  skinLayers(g, rnd, surfaceY, S, muscle);
  const far = svg("g", { opacity: 0.7 }, g);
  follicle(far, rnd, c - 420, surfaceY(c - 420), 0.55, false);
  follicle(far, rnd, c + 440, surfaceY(c + 440), 0.55, false);
  return follicle(g, rnd, c, S, 1, true, glandHost);
}

// One follicle at axis x = c, its mouth at the surface S, `k` times the full size: a pocket
// of the living layer reaching down to the hair's root, with, when `gland`, its oil gland.
// Returns the hair, the gland and its lobes (centre and radius).
function follicle(g, rnd, c, S, k, gland, glandHost) {
  const X = (x) => c + x * k, Y = (y) => S + y * k;
  const P = (x, y) => `${X(x).toFixed(1)} ${Y(y).toFixed(1)}`;
  const f = svg("g", {}, g);
  // the sheath of connective tissue, then the wall, a pocket of the living layer
  const outer = `M ${P(-150, 0)} C ${P(-112, 10)} ${P(-104, 60)} ${P(-102, 120)} L ${P(-90, 300)} C ${P(-86, 420)} ${P(-84, 520)} ${P(-96, 600)} ` +
    `C ${P(-112, 660)} ${P(-96, 718)} ${P(0, 720)} C ${P(96, 718)} ${P(112, 660)} ${P(96, 600)} C ${P(84, 520)} ${P(86, 420)} ${P(90, 300)} ` +
    `L ${P(102, 120)} C ${P(104, 60)} ${P(112, 10)} ${P(150, 0)}`;
  svg("path", { d: outer, fill: "none", stroke: "#dc9a82", "stroke-width": 10 * k }, f);
  svg("path", { d: outer + " Z", fill: gradient("wall", "linear", [["0", "#d9876d"], ["0.22", "#eeaa90"], ["0.5", "#f4c0a8"], ["0.78", "#eeaa90"], ["1", "#d9876d"]], { x1: 0, y1: 0, x2: 1, y2: 0 }) }, f);
  // the wall's cells
  for (let i = 0; i < 46 * k; i++) {
    const y = 40 + rnd() * 560, side = rnd() < 0.5 ? -1 : 1, x = side * (70 + rnd() * 14 - y * 0.012);
    svg("ellipse", { cx: X(x), cy: Y(y), rx: 6 * k, ry: 4 * k, fill: "none", stroke: "#d38a70", "stroke-width": 1.4, opacity: 0.5 }, f);
  }
  // the open funnel at the top, where the mites live
  const funnel = `M ${P(-128, 0)} C ${P(-92, 14)} ${P(-82, 60)} ${P(-80, 120)} L ${P(-66, 300)} Q ${P(0, 322)} ${P(66, 300)} L ${P(80, 120)} C ${P(82, 60)} ${P(92, 14)} ${P(128, 0)} Z`;
  svg("path", { d: funnel, fill: gradient("funnel", "linear", [["0", "#e2a48d"], ["0.18", "#fbe6da"], ["0.5", "#fff3ec"], ["0.82", "#fbe6da"], ["1", "#e2a48d"]], { x1: 0, y1: 0, x2: 1, y2: 0 }) }, f);
  svg("path", { d: funnel, fill: gradient("funnel-depth", "linear", [["0", "#c97a62", 0], ["0.6", "#c97a62", 0], ["1", "#c97a62", 0.3]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, f);
  // the root: the bulb round the red papilla that feeds the hair
  svg("path", { d: `M ${P(-64, 610)} C ${P(-72, 668)} ${P(-40, 704)} ${P(0, 706)} C ${P(40, 704)} ${P(72, 668)} ${P(64, 610)} C ${P(40, 584)} ${P(-40, 584)} ${P(-64, 610)} Z`, fill: volume("bulb", "#9c6a52", 0.3, 0.2) }, f);
  svg("path", { d: `M ${P(-30, 700)} C ${P(-36, 664)} ${P(-16, 636)} ${P(0, 634)} C ${P(16, 636)} ${P(36, 664)} ${P(30, 700)} Z`, fill: volume("papilla", "#e07a6a", 0.35, 0.2) }, f);
  svg("path", { d: `M ${P(-8, 726)} C ${P(-10, 680)} ${P(10, 680)} ${P(8, 726)}`, fill: "none", stroke: "#c23b32", "stroke-width": 3.5 * k }, f);
  // the inner sheath round the hair below the funnel
  svg("path", { d: `M ${P(-22, 300)} L ${P(-24, 600)} L ${P(24, 600)} L ${P(22, 300)} Z`, fill: "#f8e0b0", opacity: 0.9 }, f);
  // the hair: out of the root, up the middle, out of the skin, and lying off to the right,
  // narrowing to its tip
  const hairs = svg("g", {}, g);
  const shaft = `M ${P(0, 600)} L ${P(0, 2)}`;
  svg("path", { d: shaft, fill: "none", stroke: "#33201a", "stroke-width": 24 * k, "stroke-linecap": "round" }, hairs);
  const free = [[X(0), Y(2)], [X(14), Y(-60)], [X(150), Y(-98)], [X(470), Y(-92)]];
  taper(hairs, free, 24 * k, 7 * k, { fill: "#33201a" });
  svg("path", { d: shaft, fill: "none", stroke: "#5c3b2c", "stroke-width": 13 * k, "stroke-linecap": "round" }, hairs);
  taper(hairs, free, 13 * k, 3 * k, { fill: "#5c3b2c" });
  svg("path", { d: shaft, fill: "none", stroke: "#a07258", "stroke-width": 3.5 * k, "stroke-linecap": "round", transform: `translate(${-5 * k} 0)`, opacity: 0.85 }, hairs);
  taper(hairs, free.map(([x, y]) => [x - 3 * k, y - 4 * k]), 3.5 * k, 1, { fill: "#a07258", opacity: 0.85 });
  const lobes = [];
  const G = svg("g", {}, glandHost || g);
  if (gland) {
    // the duct from the gland into the follicle
    svg("path", { d: `M ${P(64, 276)} C ${P(100, 270)} ${P(130, 270)} ${P(160, 280)} L ${P(160, 320)} C ${P(130, 312)} ${P(100, 314)} ${P(68, 320)} Z`, fill: "#f9e08a", stroke: "#d9a93c", "stroke-width": 4 }, G);
    for (const [x, y, r] of [[196, 252, 58], [272, 286, 50], [214, 356, 54], [290, 368, 44], [150, 326, 36]]) lobes.push([X(x), Y(y), r * k]);
    for (const [x, y, r] of lobes) svg("circle", { cx: x, cy: y, r: r + 4, fill: "#d9a93c" }, G);
    for (const [x, y, r] of lobes) svg("circle", { cx: x, cy: y, r, fill: "url(#lobe)" }, G);
    // the gland's cells, swollen with oil, each with its small nucleus
    for (const [x, y, r] of lobes) {
      for (let i = 0; i < 8; i++) {
        const a = rnd() * Math.PI * 2, d = rnd() * r * 0.66;
        const px = x + Math.cos(a) * d, py = y + Math.sin(a) * d;
        svg("circle", { cx: px, cy: py, r: 10, fill: "#fff6d6", stroke: "#efcf78", "stroke-width": 1.5, opacity: 0.85 }, G);
        svg("circle", { cx: px + 2, cy: py + 1.5, r: 2.4, fill: "#c9962e", opacity: 0.7 }, G);
      }
    }
  }
  return { hair: hairs, gland: G, lobes, funnel };
}

// ---------------------------------------------------------------------------------------
function sceneTimes(index) {
  const s = NARRATION[index];
  return { start: s.start, end: s.start + s.duration, words: s.words };
}

// The time a word of a sentence is spoken, found by its text.
function when(index, word) {
  const found = NARRATION[index].words.find((w) => w.w.replace(/[^\p{L}]/gu, "") === word);
  return found ? found.t : NARRATION[index].start;
}

function backdrop(art, color) {
  return svg("rect", { x: 0, y: 0, width: 1080, height: 1920, fill: color }, art);
}

function popIn(tl, targets, at, stagger) {
  tl.fromTo(targets, { opacity: 0, scale: 0.3, transformOrigin: "50% 50%" },
    { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(2)", stagger: stagger || 0 }, at);
}

// What a scene shows from its cut on: whole and opaque from the cut's first frame, only
// springing into its place, so a cut never shows a scene half faded in.
function settle(tl, targets, at, stagger) {
  tl.fromTo(targets, { scale: 0.85, transformOrigin: "50% 50%" },
    { scale: 1, duration: 0.45, ease: "back.out(2)", stagger: stagger || 0 }, at);
}

// Whether `at` is the cut into `scene` (a cut, not the video's first frame).
const isCut = (scene, at) => at > 0 && Math.abs(at - Number(scene.dataset.start)) < 1e-6;

// The scene's heading: a title, and a smaller line under it. At a cut it is there, whole,
// from the cut's first frame and only rises into its place, so a cut never shows a scene
// without its heading or with it half faded; anywhere else it fades in as it rises.
function title(scene, tl, big, small, at, smallClass) {
  const head = html("div", "heading", null, scene);
  const from = isCut(scene, at) ? 1 : 0;
  const b = html("div", "label big", big, head);
  tl.fromTo(b, { opacity: from, y: 24 }, { opacity: 1, y: 0, duration: 0.4, ease: "power3.out" }, at);
  moving(b, at, at + 0.4);
  if (small) {
    const s = html("div", "label small" + (smallClass ? " " + smallClass : ""), small, head);
    const lag = from ? 0 : 0.15;
    tl.fromTo(s, { opacity: 0.8 * from, y: 12 }, { opacity: 0.8, y: 0, duration: 0.4, ease: "power2.out" }, at + lag);
    moving(s, at + lag, at + lag + 0.4);
  }
  return head;
}

// An open eye looking ahead, `inner` the side of the nose (-1 left, 1 right); returns the
// eye (what a blink closes) and the group that carries the iris, so it can look about.
// `hosts` may name where the eye itself, its iris and what lies over the iris are drawn
// (groups in drawings stacked in that order above `around`), so each can change alone.
function openEye(around, ex, ey, inner, id, hosts = {}) {
  svg("ellipse", { cx: ex, cy: ey - 10, rx: 74, ry: 40, fill: "#cf8c70", opacity: 0.22, filter: blur("soft8", 8) }, around);
  svg("path", { d: `M ${ex - 50} ${ey - 22} Q ${ex} ${ey - 58} ${ex + 52} ${ey - 20}`, fill: "none", stroke: "#c07f63", "stroke-width": 4, opacity: 0.6, "stroke-linecap": "round" }, around);
  const parent = hosts.eye || svg("g", {}, around);
  const white = `M ${ex - 52} ${ey + 2} Q ${ex} ${ey - 42} ${ex + 52} ${ey + 2} Q ${ex} ${ey + 34} ${ex - 52} ${ey + 2} Z`;
  svg("path", { d: white, fill: gradient("eye-white", "linear", [["0", "#e6d6cf"], ["0.45", "#fffaf6"], ["1", "#f3e8e2"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, parent);
  const clip = svg("clipPath", { id }, DEFS);
  svg("path", { d: white }, clip);
  const ball = svg("g", { "clip-path": `url(#${id})` }, hosts.iris || parent);
  const look = svg("g", {}, ball);
  svg("circle", { cx: ex, cy: ey, r: 25, fill: gradient("iris-brown", "radial", [["0", "#c0894f"], ["0.45", "#8a5a33"], ["0.85", "#553219"], ["1", "#3a2012"]]) }, look);
  for (let i = 0; i < 14; i++) {
    const a = (i / 14) * Math.PI * 2;
    svg("path", { d: `M ${ex + Math.cos(a) * 12} ${ey + Math.sin(a) * 12} L ${ex + Math.cos(a) * 22} ${ey + Math.sin(a) * 22}`, stroke: "#d9a66c", "stroke-width": 1.6, opacity: 0.45 }, look);
  }
  svg("circle", { cx: ex, cy: ey, r: 10.5, fill: "#150c0a" }, look);
  svg("circle", { cx: ex + 8, cy: ey - 8, r: 6, fill: "#fff" }, look);
  svg("circle", { cx: ex - 8, cy: ey + 8, r: 2.6, fill: "#fff", opacity: 0.8 }, look);
  // the shadow the upper lid casts on the eye
  const over = hosts.over || parent;
  const shade = hosts.over ? svg("g", { "clip-path": `url(#${id})` }, over) : ball;
  svg("path", { d: `M ${ex - 52} ${ey + 2} Q ${ex} ${ey - 42} ${ex + 52} ${ey + 2} Q ${ex} ${ey - 26} ${ex - 52} ${ey + 2} Z`, fill: "#6b3a2a", opacity: 0.25 }, shade);
  svg("ellipse", { cx: ex + inner * 46, cy: ey + 2, rx: 7, ry: 5, fill: "#e59a94", opacity: 0.8 }, over);
  // the lid's edge with its lashes, thicker towards the outer corner
  const o = -inner;
  svg("path", { d: `M ${ex + inner * 54} ${ey + 4} Q ${ex} ${ey - 46} ${ex + o * 54} ${ey + 0} L ${ex + o * 64} ${ey - 9} Q ${ex + o * 60} ${ey + 4} ${ex + o * 52} ${ey + 6} Q ${ex} ${ey - 36} ${ex + inner * 54} ${ey + 6} Z`, fill: "#2e1a16" }, over);
  for (let k = 0; k < 5; k++) {
    const u = 0.55 + k * 0.1, x = ex + o * (u * 2 - 1) * 52, y = ey + 2 - Math.sin(Math.PI * u) * 22;
    svg("path", { d: `M ${x} ${y} q ${o * 6} -9 ${o * 14} -11`, fill: "none", stroke: "#2e1a16", "stroke-width": 3, "stroke-linecap": "round" }, over);
  }
  svg("path", { d: `M ${ex - 44} ${ey + 12} Q ${ex} ${ey + 34} ${ex + 46} ${ey + 10}`, fill: "none", stroke: "#c27f66", "stroke-width": 2.5, opacity: 0.7, "stroke-linecap": "round" }, over);
  return { eye: parent, look };
}

// One drawing per sentence.
const SCENES = [
  function* face(scene, art, tl, t, rnd) {
    backdrop(art, gradient("face-bg", "radial", [["0", "#ffeee4"], ["0.6", "#fbd9c6"], ["1", "#f3c2a9"]], { cx: 0.5, cy: 0.42, r: 0.78 }));
    for (let i = 0; i < 14; i++) {
      svg("circle", { cx: rnd() * 1080, cy: 420 + rnd() * 1400, r: 30 + rnd() * 90, fill: "#fff", opacity: 0.1 + rnd() * 0.12 }, art);
    }
    // the person moves as one stack; the eyes that blink and the specks that pop in are
    // drawings of their own in it
    const body = stack(scene, [20, 470, 900, 1450]);
    let person = drawing(body, BOXES.get(body));
    const hairFill = gradient("face-hair", "linear", [["0", "#7a4a35"], ["0.5", "#55321f"], ["1", "#3b2116"]], { x1: 0, y1: 0, x2: 0.3, y2: 1 });
    // the hair behind the head, falling to the shoulders
    svg("path", { d: "M 226 900 C 206 640 326 500 470 500 C 614 500 734 640 714 900 L 736 1250 C 706 1296 642 1286 622 1212 Q 470 1120 318 1212 C 298 1286 234 1296 204 1250 Z", fill: hairFill }, person);
    for (let i = 0; i < 10; i++) {
      const side = i % 2 ? 1 : -1, x = 470 + side * (170 + (i >> 1) * 14);
      svg("path", { d: `M ${x} 700 C ${x + side * 30} 860 ${x + side * 10} 1060 ${x + side * 40} 1240`, fill: "none", stroke: "#8a5a42", "stroke-width": 3, opacity: 0.35, "stroke-linecap": "round" }, person);
    }
    // the jumper with its ribbed collar, the neck and its shadow under the jaw
    const jumper = "M 40 1920 L 70 1540 C 90 1410 240 1352 380 1338 L 560 1338 C 700 1352 850 1410 870 1540 L 900 1920 Z";
    svg("path", { d: jumper, fill: gradient("jumper", "linear", [["0", "#2f7a76"], ["0.35", "#4fa7a1"], ["0.7", "#3f918c"], ["1", "#2a6a66"]], { x1: 0, y1: 0, x2: 1, y2: 0.3 }) }, person);
    // the ribs start along a line that the shoulders' curve crosses, so they are cut to the jumper
    svg("path", { d: jumper }, svg("clipPath", { id: "jumper-clip" }, DEFS));
    const ribs = svg("g", { "clip-path": "url(#jumper-clip)" }, person);
    for (let x = 110; x < 860; x += 18) svg("path", { d: `M ${x} ${1560 - Math.abs(x - 470) * 0.3} L ${x + 6} 1920`, stroke: "#2c6f6b", "stroke-width": 3, opacity: 0.25 }, ribs);
    svg("path", { d: "M 404 1150 L 400 1342 Q 470 1396 540 1342 L 536 1150 Z", fill: gradient("neck", "linear", [["0", "#dd9c7c"], ["0.5", "#eeb394"], ["1", "#d8957a"]], { x1: 0, y1: 0, x2: 1, y2: 0 }) }, person);
    svg("ellipse", { cx: 470, cy: 1196, rx: 86, ry: 56, fill: "#b86c52", opacity: 0.35, filter: blur("soft12", 12) }, person);
    svg("path", { d: "M 372 1334 Q 470 1428 568 1334", fill: "none", stroke: "#2a6a66", "stroke-width": 30, "stroke-linecap": "round" }, person);
    svg("path", { d: "M 372 1334 Q 470 1428 568 1334", fill: "none", stroke: "#3f918c", "stroke-width": 22, "stroke-linecap": "round", "stroke-dasharray": "3 6" }, person);
    yield;
    // the ears
    for (const side of [-1, 1]) {
      const ex = 470 + side * 220;
      svg("ellipse", { cx: ex, cy: 930, rx: 30, ry: 54, fill: "#eaa98a" }, person);
      svg("path", { d: `M ${ex + side * 8} 892 C ${ex + side * 22} 910 ${ex + side * 18} 960 ${ex + side * 2} 972`, fill: "none", stroke: "#c97d61", "stroke-width": 5, "stroke-linecap": "round", opacity: 0.7 }, person);
    }
    const faceShape = "M 470 590 C 612 590 692 700 692 860 C 692 1000 652 1100 582 1170 C 542 1210 506 1226 470 1226 C 434 1226 398 1210 358 1170 C 288 1100 248 1000 248 860 C 248 700 328 590 470 590 Z";
    svg("path", { d: faceShape, fill: gradient("face-skin", "radial", [["0", "#fde0cb"], ["0.7", "#f3bf9f"], ["1", "#e4a584"]], { cx: 0.46, cy: 0.44, r: 0.62 }) }, person);
    svg("path", { d: faceShape, fill: gradient("face-turn", "linear", [["0", "#b8684c", 0.35], ["0.22", "#b8684c", 0], ["0.8", "#b8684c", 0], ["1", "#b8684c", 0.3]], { x1: 0, y1: 0, x2: 1, y2: 0 }) }, person);
    // light on the forehead's side, the cheekbones and the nose
    svg("ellipse", { cx: 414, cy: 960, rx: 40, ry: 22, fill: "#fff", opacity: 0.28, filter: blur("soft8", 8) }, person);
    svg("ellipse", { cx: 476, cy: 950, rx: 9, ry: 44, fill: "#fff", opacity: 0.3, filter: blur("soft4", 4) }, person);
    for (const cx of [352, 590]) svg("ellipse", { cx, cy: 1012, rx: 76, ry: 48, fill: gradient("blush", "radial", [["0", "#f2786b", 0.5], ["1", "#f2786b", 0]]) }, person);
    for (let i = 0; i < 46; i++) {
      const side = i % 2 ? 1 : -1, cx = 470 + side * (70 + rnd() * 120), cy = 940 + rnd() * 110;
      svg("circle", { cx, cy, r: 1.6 + rnd() * 2.6, fill: "#c17a5e", opacity: 0.35 + rnd() * 0.3 }, person);
    }
    yield;
    // the fringe, with strands, and the soft shadow it casts on the forehead
    svg("path", { d: "M 262 880 C 276 820 296 790 320 784 C 410 792 500 760 540 706 C 610 720 664 780 680 880", fill: "none", stroke: "#8a4a36", "stroke-width": 22, opacity: 0.3, filter: blur("soft8", 8) }, person);
    svg("path", { d: "M 246 890 C 228 660 350 560 470 560 C 620 560 720 660 694 890 C 676 770 618 704 540 690 C 500 748 400 782 306 770 C 280 810 258 850 246 890 Z", fill: hairFill }, person);
    for (const d of ["M 300 760 C 340 700 420 660 520 640", "M 330 770 C 380 730 450 700 530 690", "M 560 620 C 620 640 680 720 690 840", "M 280 700 C 300 640 360 600 440 590"]) {
      svg("path", { d, fill: "none", stroke: "#9b6a52", "stroke-width": 4, opacity: 0.55, "stroke-linecap": "round" }, person);
    }
    svg("path", { d: "M 340 640 C 390 606 450 596 520 602", fill: "none", stroke: "#c0906f", "stroke-width": 9, opacity: 0.5, "stroke-linecap": "round", filter: blur("soft4", 4) }, person);
    // brows, eyes, nose, lips
    for (const [d] of [["M 318 824 Q 362 790 424 808 Q 368 802 320 832 Z"], ["M 622 824 Q 578 790 516 808 Q 572 802 620 832 Z"]]) {
      svg("path", { d, fill: "#4a2c22", stroke: "#4a2c22", "stroke-width": 8, "stroke-linejoin": "round" }, person);
    }
    const eyes = [[370, 1, "eye-left"], [570, -1, "eye-right"]].map(([ex, inner, id]) => {
      const lid = drawing(body, [ex - 72, 874 - 56, 144, 96]);
      const { eye } = openEye(person, ex, 874, inner, id, { eye: svg("g", {}, lid) });
      const b = eye.getBBox();
      return { lid, origin: pivot(lid, b.x + b.width * 0.5, b.y + b.height * 0.4) };
    });
    yield;
    person = drawing(body, [395, 860, 150, 300]);
    // the nose: a soft shadow down its side, a lit tip, the wings and nostrils
    svg("path", { d: "M 462 880 C 456 930 446 966 440 990", fill: "none", stroke: "#c07a5e", "stroke-width": 10, "stroke-linecap": "round", opacity: 0.4, filter: blur("soft4", 4) }, person);
    svg("ellipse", { cx: 472, cy: 994, rx: 27, ry: 18, fill: "#fbd3bc", opacity: 0.7 }, person);
    for (const side of [-1, 1]) {
      svg("path", { d: `M ${470 + side * 30} 986 Q ${470 + side * 36} 1008 ${470 + side * 14} 1010`, fill: "none", stroke: "#c27c62", "stroke-width": 4.5, "stroke-linecap": "round" }, person);
      svg("ellipse", { cx: 470 + side * 13, cy: 1006, rx: 8, ry: 4.5, fill: "#8f4a3c", opacity: 0.65 }, person);
    }
    svg("path", { d: "M 410 1094 Q 440 1072 470 1084 Q 500 1072 530 1094 Q 500 1100 470 1098 Q 440 1100 410 1094 Z", fill: "#c0565a" }, person);
    svg("path", { d: "M 414 1096 Q 470 1150 526 1096 Q 470 1106 414 1096 Z", fill: gradient("lip", "linear", [["0", "#d9706b"], ["1", "#c25a57"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, person);
    svg("path", { d: "M 412 1095 Q 470 1106 528 1095", fill: "none", stroke: "#8e3a3a", "stroke-width": 3, "stroke-linecap": "round" }, person);
    svg("ellipse", { cx: 478, cy: 1114, rx: 18, ry: 5, fill: "#fff", opacity: 0.35 }, person);
    // a few specks on the right cheek: what the lens will show
    const specks = [];
    for (let i = 0; i < 5; i++) {
      const x = 560 + rnd() * 90, y = 990 + rnd() * 60, speck = drawing(body, around(x, y, miteReach(0.06)));
      mite(speck, x, y, 0.06, rnd() * 360);
      specks.push(speck);
      yield;
    }

    // the lens over the cheek, with the mites it shows: one stack, the mites drawings of it
    const lens = stack(scene, [560, 860, 500, 500]);
    let glass = drawing(lens, BOXES.get(lens));
    const clip = svg("clipPath", { id: "lens-clip" }, DEFS);
    svg("circle", { cx: 770, cy: 1080, r: 182 }, clip);
    shadow(glass, 800, 1110, 230, 230, 0.35);
    svg("path", { d: "M 905 1215 L 1006 1320", stroke: "#1e1420", "stroke-width": 56, "stroke-linecap": "round" }, glass);
    svg("path", { d: "M 905 1215 L 1006 1320", stroke: gradient("handle", "linear", [["0", "#4a3450"], ["0.4", "#7a5c80"], ["1", "#2a1c2e"]], { x1: 0, y1: 0, x2: 1, y2: 0 }), "stroke-width": 44, "stroke-linecap": "round" }, glass);
    svg("path", { d: "M 915 1212 L 996 1296", stroke: "#b79abc", "stroke-width": 6, "stroke-linecap": "round", opacity: 0.6 }, glass);
    svg("path", { d: "M 892 1202 L 926 1236", stroke: gradient("ferrule", "linear", [["0", "#8d8d99"], ["0.5", "#f0f0f6"], ["1", "#6d6d78"]], { x1: 0, y1: 0, x2: 1, y2: 1 }), "stroke-width": 52, "stroke-linecap": "butt" }, glass);
    const view = svg("g", { "clip-path": "url(#lens-clip)" }, glass);
    skinPatch(view, rnd, 770, 1080, 190, 4);
    yield;
    // three mites well inside the lens, each by a pore of its own (so far inside that the
    // lens's edge never cuts them, as they pop in and crawl)
    const seen = [[-74, -30, -20], [60, -56, 18], [18, 78, 74]].map(([dx, dy, angle]) => {
      const x = 770 + dx, y = 1080 + dy, m = drawing(lens, around(x, y, miteReach(0.38)));
      mite(m, x, y, 0.38, angle);
      return m;
    });
    yield;
    glass = drawing(lens, BOXES.get(lens));
    svg("circle", { cx: 770, cy: 1080, r: 182, fill: "url(#glass)" }, glass);
    svg("path", { d: "M 640 1010 A 150 150 0 0 1 720 930", fill: "none", stroke: "#fff", "stroke-width": 10, "stroke-linecap": "round", opacity: 0.45 }, glass);
    svg("circle", { cx: 770, cy: 1080, r: 194, fill: "none", stroke: gradient("rim", "linear", [["0", "#6a5470"], ["0.5", "#2b1d2e"], ["1", "#140c16"]], { x1: 0, y1: 0, x2: 1, y2: 1 }), "stroke-width": 26 }, glass);
    svg("circle", { cx: 770, cy: 1080, r: 206, fill: "none", stroke: "#a88cae", "stroke-width": 2.5, opacity: 0.6 }, glass);
    svg("circle", { cx: 770, cy: 1080, r: 180, fill: "none", stroke: "#fff", "stroke-width": 3, opacity: 0.5 }, glass);

    const found = when(0, "ácaros");
    title(scene, tl, "Ácaros de la cara", "Demodex folliculorum", t.start, "sci");
    tl.fromTo(body, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.fromTo(body, { x: 70 }, { x: 0, duration: 0.7, ease: "power2.inOut" }, found - 0.5);
    popIn(tl, specks, when(0, "viven"), 0.08);
    eyes.forEach(({ lid, origin }) => tl.to(lid, { scaleY: 0.08, transformOrigin: origin, duration: 0.08, yoyo: true, repeat: 1 }, t.start + 2.4));
    tl.fromTo(lens, { opacity: 0, scale: 0.5, transformOrigin: pivot(lens, 770, 1080) }, { opacity: 1, scale: 1, duration: 0.55, ease: "back.out(1.6)" }, found - 0.15);
    popIn(tl, seen, found + 0.2, 0.12);
    seen.forEach((m, i) => tl.to(m, { x: i % 2 ? 18 : -14, y: -16, duration: 1.6, ease: "sine.inOut" }, found + 0.7));
  },

  function* size(scene, art, tl, t, rnd) {
    backdrop(art, gradient("paper", "radial", [["0", "#fffaf3"], ["1", "#f6e6d6"]], { cx: 0.5, cy: 0.45, r: 0.8 }));
    const grid = svg("g", { stroke: "#efd9c5", "stroke-width": 2 }, art);
    for (let x = 30; x < 1080; x += 56) svg("line", { x1: x, y1: 0, x2: x, y2: 1920 }, grid);
    for (let y = 20; y < 1920; y += 56) svg("line", { x1: 0, y1: y, x2: 1080, y2: y }, grid);
    yield;

    // a wooden ruler, its face and its front edge, lying on the paper; its figures in a
    // drawing of their own, for their font
    const ruler = stack(scene, [0, 590, 1080, 380]);
    const wood = drawing(ruler, BOXES.get(ruler));
    svg("rect", { x: 40, y: 652, width: 1020, height: 276, rx: 20, fill: "#6a3d1f", opacity: 0.3, filter: blur("soft12", 12) }, wood);
    svg("rect", { x: 30, y: 620, width: 1020, height: 290, rx: 18, fill: "#b97a38" }, wood);
    svg("rect", { x: 30, y: 620, width: 1020, height: 258, rx: 18, fill: gradient("wood", "linear", [["0", "#f7d48c"], ["0.5", "#efc070"], ["1", "#e2a955"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, wood);
    for (let i = 0; i < 16; i++) {
      const y = 640 + rnd() * 220, a = 4 + rnd() * 8;
      svg("path", { d: `M 40 ${y} C 300 ${y - a} 520 ${y + a} 760 ${y} S 1030 ${y - a} 1040 ${y}`, fill: "none", stroke: "#c98f45", "stroke-width": 1.5 + rnd() * 2, opacity: 0.35 }, wood);
    }
    svg("rect", { x: 36, y: 624, width: 1008, height: 8, rx: 4, fill: "#fff6da", opacity: 0.7 }, wood);
    const ticks = svg("g", {}, wood);
    for (let i = 0; i <= 100; i++) {
      const x = 120 + i * 8.4, long = i % 10 === 0 ? 64 : i % 5 === 0 ? 44 : 26;
      svg("line", { x1: x, y1: 620, x2: x, y2: 620 + long, stroke: "#3a2416", "stroke-width": i % 10 === 0 ? 4 : 2.2 }, ticks);
    }
    const figures = drawing(ruler, [60, 800, 980, 90]);
    svgText(figures, 120, 864, "0", { "font-size": 44, fill: "#3a2416" });
    svgText(figures, 960, 864, "1 mm", { "font-size": 44, fill: "#3a2416" });
    yield;

    // the mite lying on the ruler, tail at 0, and the span it covers
    const m = drawing(scene, around(242, 748, miteReach(0.79)));
    mite(m, 242, 748, 0.79, 90);
    const mark = drawing(scene, [100, 455, 300, 250]);
    for (const x of [120, 372]) svg("line", { x1: x, y1: 596, x2: x, y2: 690, stroke: "var(--accent)", "stroke-width": 6, "stroke-linecap": "round" }, mark);
    svg("path", { d: "M 120 560 L 372 560 M 136 546 L 120 560 L 136 574 M 356 546 L 372 560 L 356 574", fill: "none", stroke: "var(--accent)", "stroke-width": 7, "stroke-linecap": "round", "stroke-linejoin": "round" }, mark);
    svgText(mark, 246, 522, "0,3 mm", { "font-size": 60, fill: "var(--accent)" });
    yield;

    // an eye that looks for the mite and cannot see it: one stack, its iris a drawing that
    // looks about between the eye and the lids
    const eye = stack(scene, [120, 900, 840, 560]);
    const skin = drawing(eye, BOXES.get(eye));
    svg("ellipse", { cx: 540, cy: 1190, rx: 400, ry: 250, fill: gradient("eye-skin", "radial", [["0", "#f9d8c3"], ["0.55", "#f7d3bc", 0.95], ["1", "#f7d6c2", 0]]) }, skin);
    // the brow: a tapering band of hairs, each laid along it
    taper(skin, [[330, 1094], [420, 1020], [600, 1000], [770, 1076]], 34, 12, { fill: "#6b4431" });
    for (let i = 0; i < 40; i++) {
      const u = i / 39, x = 340 + u * 420, y = 1094 - Math.sin(Math.PI * (0.15 + u * 0.75)) * 80 + (u > 0.9 ? (u - 0.9) * 60 : 0);
      svg("path", { d: `M ${x.toFixed(1)} ${(y + 10).toFixed(1)} q ${14 + rnd() * 8} ${-8 - rnd() * 6} ${26 + rnd() * 8} ${-14 + u * 14}`, fill: "none", stroke: "#3f261a", "stroke-width": 3, "stroke-linecap": "round", opacity: 0.8 }, skin);
    }
    const magnified = "translate(540 1236) scale(2.7) translate(-540 -1236)";
    const big = svg("g", { transform: magnified }, skin);
    const iris = svg("g", { transform: magnified }, drawing(eye, [380, 1130, 320, 200]));
    const lids = svg("g", { transform: magnified }, drawing(eye, [350, 1110, 390, 220]));
    const { look } = openEye(big, 540, 1236, -1, "size-eye", { eye: big, iris, over: lids });
    yield;
    // The eye struck out: one stroke right across it that grows from its middle both ways,
    // on a rim of the skin's light, so it reads as a line struck over the picture.
    const strike = drawing(scene, [280, 990, 540, 470]);
    const ends = [[335, 1050], [755, 1400]], mid = [(ends[0][0] + ends[1][0]) / 2, (ends[0][1] + ends[1][1]) / 2];
    const strokes = [["#fff4ec", 42], ["var(--accent)", 24]].map(([stroke, width]) =>
      svg("line", { stroke, "stroke-width": width, "stroke-linecap": "round", visibility: "hidden" }, strike));

    title(scene, tl, "Un tercio de milímetro", null, t.start);
    // the ruler and the eye are there from the cut and settle; the mite crawls in from the
    // frame's edge
    tl.fromTo(ruler, { y: 40 }, { y: 0, duration: 0.4, ease: "power2.out" }, t.start);
    moving(ruler, t.start, t.start + 0.4);
    tl.fromTo(m, { x: -420 }, { x: 0, duration: 0.9, ease: "power2.out" }, t.start + 0.1);
    tl.fromTo(mark, { opacity: 0 }, { opacity: 1, duration: 0.4 }, when(1, "tercio"));
    moving(mark, when(1, "tercio"), when(1, "tercio") + 0.4);
    // the eye is there from the start, looking up at the ruler; it searches and gives up
    tl.fromTo(eye, { scale: 0.85, transformOrigin: pivot(eye, 540, 1200) }, { scale: 1, duration: 0.45, ease: "back.out(1.6)" }, t.start);
    tl.fromTo(look, { x: -6, y: -9 }, { x: 0, y: 0, duration: 0.3, ease: "sine.inOut" }, when(1, "nadie") - 0.2);
    tl.to(look, { x: -22, duration: 0.35, ease: "sine.inOut" }, when(1, "puede"));
    tl.to(look, { x: 20, duration: 0.5, ease: "sine.inOut" }, when(1, "puede") + 0.4);
    tl.to(look, { x: 0, duration: 0.35, ease: "sine.inOut" }, when(1, "puede") + 1.0);
    const struck = when(1, "simple"), grow = gsap.parseEase("power2.out");
    animate(tl, struck, struck + 0.35, (now) => {
      const f = grow(clamp01((now - struck) / 0.35));
      const [a, b] = ends.map(([x, y]) => [lerp(mid[0], x, f).toFixed(1), lerp(mid[1], y, f).toFixed(1)]);
      for (const line of strokes) {
        attr(line, "visibility", f > 0 ? "visible" : "hidden");
        attr(line, "x1", a[0]); attr(line, "y1", a[1]); attr(line, "x2", b[0]); attr(line, "y2", b[1]);
      }
    });
  },

  function* anatomy(scene, art, tl, t, rnd) {
    backdrop(art, gradient("anatomy-bg", "radial", [["0", "#eef8f2"], ["1", "#c9e2d6"]], { cx: 0.5, cy: 0.47, r: 0.7 }));
    // the microscope's round field: bright in the middle, the eyepiece dark round it
    const field = drawing(scene, [40, 400, 1000, 1000]);
    svg("circle", { cx: 540, cy: 900, r: 448, fill: "#1c2a30", opacity: 0.25, filter: blur("soft12", 12) }, field);
    svg("circle", { cx: 540, cy: 900, r: 412, fill: gradient("field", "radial", [["0", "#ffffff"], ["0.7", "#f2faf5"], ["0.92", "#dcefe4"], ["1", "#b9d7c8"]]) }, field);
    for (let i = 0; i < 16; i++) {
      const a = rnd() * Math.PI * 2, d = 150 + rnd() * 220;
      svg("circle", { cx: 540 + Math.cos(a) * d, cy: 900 + Math.sin(a) * d, r: 6 + rnd() * 16, fill: "#b9d9c9", opacity: 0.55, filter: blur("soft4", 4) }, field);
    }
    svg("circle", { cx: 540, cy: 900, r: 430, fill: "none", stroke: gradient("eyepiece", "linear", [["0", "#4a5a62"], ["0.5", "#24323a"], ["1", "#10181c"]], { x1: 0, y1: 0, x2: 1, y2: 1 }), "stroke-width": 36 }, field);
    svg("circle", { cx: 540, cy: 900, r: 448, fill: "none", stroke: "#8aa3ad", "stroke-width": 3, opacity: 0.7 }, field);
    yield;
    // the mite, one stack: its legs a drawing between its shadow and its body, so they can
    // appear and redden alone
    const body = stack(scene, [350, 585, 380, 700]);
    const under = { shadow: drawing(body, BOXES.get(body)), legs: drawing(body, BOXES.get(body)) };
    mite(drawing(body, BOXES.get(body)), 540, 906, 1.9, 0, undefined, under);
    yield;
    const legs = Array.from(under.legs.querySelectorAll(".leg"));
    const claws = Array.from(under.legs.querySelectorAll(".claw"));
    // the body's length, measured beside it, with its label along the arrow
    const ruler = drawing(scene, [740, 580, 60, 630]);
    svg("path", { d: "M 770 592 L 770 1198 M 752 614 L 770 592 L 788 614 M 752 1176 L 770 1198 L 788 1176", fill: "none", stroke: "var(--accent)", "stroke-width": 7, "stroke-linecap": "round", "stroke-linejoin": "round" }, ruler);
    const tag = html("div", "label tag", "cuerpo alargado", scene);
    tag.style.left = "826px";
    tag.style.top = "895px";
    tag.style.transform = "translate(-50%, -50%) rotate(-90deg)";

    title(scene, tl, "Ocho patas", null, t.start);
    tl.fromTo(field, { scale: 0.94, transformOrigin: pivot(field, 540, 900) }, { scale: 1, duration: 0.6, ease: "power2.out" }, t.start);
    tl.fromTo(body, { y: 60 }, { y: 0, duration: 0.6, ease: "power2.out" }, t.start);
    tl.fromTo(legs, { opacity: 0 }, { opacity: 1, duration: 0.2, stagger: 0.1 }, when(2, "ocho") - 0.1);
    tl.fromTo(ruler, { opacity: 0, scaleY: 0.2, transformOrigin: pivot(ruler, 770, 895) }, { opacity: 1, scaleY: 1, duration: 0.5, ease: "power2.out" }, when(2, "cuerpo"));
    tl.fromTo(tag, { opacity: 0 }, { opacity: 0.9, duration: 0.4 }, when(2, "alargado"));
    moving(tag, when(2, "alargado"), when(2, "alargado") + 0.4);
    tl.to(body, { rotation: 5, yoyo: true, repeat: 3, duration: 0.4, ease: "sine.inOut", transformOrigin: pivot(body, 540, 1100) }, when(2, "gusano") - 0.3);
    tl.to(claws, { stroke: "#ff6b4a", duration: 0.25 }, when(2, "garras"));
  },

  function* inFollicle(scene, art, tl, t) {
    backdrop(art, gradient("air", "linear", [["0", "#cfe6f8"], ["1", "#f1f8ff"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const { c, S } = FOLLICLE;
    const skin = drawing(scene);
    const parts = crossSection(skin, 77);
    yield;
    // the follicle's funnel, outlined when it is named
    const outline = drawing(scene, [360, 570, 320, 370]);
    outline.style.opacity = "0";
    svg("path", { d: parts.funnel, fill: "none", stroke: "var(--accent)", "stroke-width": 7, "stroke-linejoin": "round", "stroke-dasharray": "18 12" }, outline);
    // the mites, a drawing each
    const mites = [];
    const { mites: clingers } = follicleMites((x, y) => {
      mites.push(drawing(scene, around(x, y, CLING.reach)));
      return mites[mites.length - 1];
    });
    // their legs paddle while they climb down, then hold still
    const down = when(3, "metidos") - 0.2;
    animate(tl, t.start, t.end, (now) => clingers.forEach(({ legs }, i) => stepLegs(legs, clamp01((now - down - i * 0.22) / 0.9) * 2.5)));
    title(scene, tl, "Cabeza abajo", "en el folículo del pelo", t.start);
    tl.fromTo(skin, { scale: 1.04, transformOrigin: pivot(skin, c, S + 300) }, { scale: 1, duration: 1.2, ease: "power2.out" }, t.start);
    tl.to(outline, { opacity: 1, duration: 0.3 }, when(3, "folículos") - 0.1);
    tl.to(outline, { opacity: 0, duration: 0.5 }, when(3, "cabeza") - 0.2);
    tl.fromTo(mites, { opacity: 0, y: -340 }, { opacity: 1, y: 0, duration: 0.9, ease: "power2.out", stagger: 0.22 }, when(3, "metidos") - 0.2);
    mites.forEach((mm, i) => tl.to(mm, { y: i % 2 ? 12 : -10, duration: 0.45, yoyo: true, repeat: 1, ease: "sine.inOut" }, when(3, "cabeza") + i * 0.12));
  },

  function* sebum(scene, art, tl, t, rnd) {
    backdrop(art, gradient("air", "linear", [["0", "#cfe6f8"], ["1", "#f1f8ff"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const { c, S } = FOLLICLE;
    // the same follicle, closer: its funnel, the gland and the duct between them. The
    // camera is one stack (reaching past the frame, for when it is drawn back); the gland,
    // the mites and each drop are drawings of it. Each drawing of it holds the same
    // magnification, `K` times about the follicle's duct, so lengths in the follicle's own
    // units are `K` times as many pixels.
    const K = 1.35, zx = (x) => 540 + K * (x - (c + 90)), zy = (y) => 460 + K * (y - S);
    const camera = stack(scene, [-30, -40, 1140, 2020]);
    const zoomed = (host) => svg("g", { transform: `translate(540 460) scale(${K}) translate(${-(c + 90)} ${-S})` }, host);
    const base = zoomed(drawing(camera, BOXES.get(camera)));
    const gland = drawing(camera, [495, 706, 390, 326]);
    const parts = crossSection(base, 77, zoomed(gland));
    yield;
    const mites = [];
    const { mites: clingers, mouths } = follicleMites((x, y) => {
      mites.push(drawing(camera, around(zx(x), zy(y), CLING.reach * K)));
      return zoomed(mites[mites.length - 1]);
    });
    const drops = [], origins = [];
    for (let i = 0; i < 12; i++) {
      const [cx, cy, r] = parts.lobes[i % parts.lobes.length];
      const a = rnd() * Math.PI * 2, d = rnd() * r * 0.5;
      const x = cx + Math.cos(a) * d, y = cy + Math.sin(a) * d, size = 9 + rnd() * 6;
      const drop = drawing(camera, around(zx(x), zy(y), (size + 2) * K));
      svg("circle", { cx: x, cy: y, r: size, fill: "url(#sebum-drop)" }, zoomed(drop));
      drops.push(drop);
      origins.push([x, y]);
    }
    title(scene, tl, "Comen sebo", "la grasa de tu piel", t.start);
    tl.fromTo(camera, { scale: 0.96, transformOrigin: pivot(camera, 540, 700) }, { scale: 1, duration: t.end - t.start, ease: "sine.out" }, t.start);
    popIn(tl, drops, when(4, "sebo") - 0.3, 0.04);
    // the drops run along the duct into the follicle, to a mite's mouth, and are eaten
    drops.forEach((drop, i) => {
      const [x0, y0] = origins[i];
      const [mx, my] = mouths[i % 2];
      const at = when(4, "grasa") - 0.1 + i * 0.12;
      tl.to(drop, { x: K * (c + 74 - x0), y: K * (S + 298 - y0), duration: 0.5, ease: "power1.in" }, at);
      tl.to(drop, { x: K * (mx - x0), y: K * (my - y0), duration: 0.5 + (i % 2) * 0.3, ease: "power1.out" }, at + 0.5);
      tl.to(drop, { opacity: 0, scale: 0.2, transformOrigin: "50% 50%", duration: 0.25 }, at + 0.9 + (i % 2) * 0.3);
    });
    const [gx, gy] = parts.lobes[0];
    tl.to(gland, { scale: 1.04, transformOrigin: pivot(gland, zx(gx), zy(gy)), duration: 0.22, yoyo: true, repeat: 3, ease: "sine.inOut" }, when(4, "fabrica"));
    mites.forEach((mm, i) => tl.to(mm, { y: 6 * K, duration: 0.25, yoyo: true, repeat: 5, ease: "sine.inOut" }, when(4, "grasa") + 0.6 + i * 0.3));
  },

  function* night(scene, art, tl, t, rnd) {
    backdrop(art, gradient("night-sky", "linear", [["0", "#0f0d33"], ["0.6", "#262062"], ["1", "#3a2c76"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const S = 1040;
    const surfaceY = (x) => S + 10 * Math.sin(x / 160 + 0.5);
    // the dawn, the stars, the moon and the sun: drawings of their own
    const dawn = drawing(scene, [0, 0, 1080, S + 40]);
    dawn.style.opacity = "0";
    svg("rect", { x: 0, y: 0, width: 1080, height: S + 40, fill: gradient("dawn", "linear", [["0", "#ff9a6b", 0], ["0.45", "#ff8f70", 0.3], ["0.8", "#ffab70", 0.85], ["1", "#ffd27a", 1]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, dawn);
    const sky = drawing(scene, [0, 30, 1080, S - 70]);
    const stars = [], twinkle = [];
    for (let i = 0; i < 90; i++) {
      const s = svg("circle", { cx: rnd() * 1080, cy: 40 + rnd() * (S - 120), r: 1.5 + rnd() * 3.5, fill: "#fff8d0", opacity: 0.4 + rnd() * 0.6 }, sky);
      stars.push(s);
      if (i % 6 === 0) twinkle.push(s);
    }
    const moon = drawing(scene, around(850, 540, 192));
    glow(moon, 850, 540, 190, "#fff3c4", 0.35);
    crescent(moon, 850, 540, 84, 42, -28, 76, volume("moon", "#fff0bf", 0.5, 0.1));
    for (const [x, y, r] of [[800, 548, 9], [822, 590, 7], [798, 506, 5]]) svg("circle", { cx: x, cy: y, r, fill: "#eadba8", opacity: 0.8 }, moon);
    const sun = drawing(scene, around(540, S - 60, 262));
    sun.style.opacity = "0";
    glow(sun, 540, S - 60, 260, "#ffe3a0", 0.8);
    svg("circle", { cx: 540, cy: S - 60, r: 104, fill: volume("sun", "#ffd36b", 0.4, 0.05) }, sun);
    yield;
    // the skin's surface seen from its side, as a landscape: two pores cut open
    const ground = drawing(scene, [0, 700, 1080, 1220]);
    const homes = [210, 870];
    skinLayers(ground, rnd, surfaceY, S, null);
    yield;
    for (const px of homes) {
      const top = surfaceY(px);
      // its mouth closes along the surface itself, which slopes a little across it
      const rim = [];
      for (let x = px + 104; x >= px - 104; x -= 13) rim.push(`L ${x} ${(surfaceY(x) - 2).toFixed(1)}`);
      const walls = `M ${px - 104} ${(surfaceY(px - 104) - 2).toFixed(1)} C ${px - 68} ${top + 30} ${px - 64} ${top + 70} ${px - 64} ${top + 110} L ${px - 62} ${top + 300} Q ${px} ${top + 366} ${px + 62} ${top + 300} L ${px + 64} ${top + 110} C ${px + 64} ${top + 70} ${px + 68} ${top + 30} ${px + 104} ${(surfaceY(px + 104) - 2).toFixed(1)}`;
      const pit = `${walls} ${rim.join(" ")} Z`;
      svg("path", { d: pit, fill: gradient("pit", "linear", [["0", "#8a4d40"], ["0.5", "#5e2f27"], ["1", "#42201b"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, ground);
      svg("path", { d: walls, fill: "none", stroke: "#c9826b", "stroke-width": 6 }, ground);
      svg("path", { d: pit, fill: gradient("pit-walls", "linear", [["0", "#2a1010", 0.4], ["0.25", "#2a1010", 0], ["0.75", "#2a1010", 0], ["1", "#2a1010", 0.4]], { x1: 0, y1: 0, x2: 1, y2: 0 }) }, ground);
    }
    // each pore's hair rises by its outer wall and leans away from the path the mites take
    for (const [x, lean] of [[210, -1], [870, 1]]) {
      const top = surfaceY(x), root = x + lean * 46;
      svg("path", { d: `M ${root} ${top + 320} L ${root} ${top + 30}`, stroke: "#24140f", "stroke-width": 16, "stroke-linecap": "round" }, ground);
      const free = [[root, top + 34], [root + lean * 16, top - 120], [root + lean * 150, top - 250], [root + lean * 300, top - 320]];
      taper(ground, free, 16, 5, { fill: "#24140f" });
      taper(ground, free.map(([fx, fy]) => [fx - 3, fy]), 4, 1, { fill: "#6a4636", opacity: 0.8 });
    }
    yield;
    // night over the skin, lifting at dawn
    const surface = Array.from({ length: 57 }, (_, i) => `${i ? "L" : "M"} ${i * 20} ${surfaceY(i * 20).toFixed(1)}`).join(" ");
    const dusk = drawing(scene, [0, S - 20, 1080, 1940 - S]);
    dusk.style.opacity = "0.26";
    svg("path", { d: `${surface} L 1120 1920 L 0 1920 Z`, fill: "#231c62" }, dusk);
    // moonlight along the surface, broken where the pores open
    let lit = "", pen = "M";
    for (let x = 0; x <= 1120; x += 10) {
      if (homes.some((px) => Math.abs(x - px) < 100)) { pen = "M"; continue; }
      lit += `${pen} ${x} ${surfaceY(x).toFixed(1)} `;
      pen = "L";
    }
    svg("path", { d: lit, fill: "none", stroke: "#d8d4ff", "stroke-width": 3, opacity: 0.35 }, drawing(scene, [0, 1020, 1080, 40]));
    scene.classList.add("dark");
    const heart = drawing(scene, [430, 720, 220, 190]);
    const shape = svg("path", { d: "M 540 780 C 500 730 430 760 462 820 L 540 890 L 618 820 C 650 760 580 730 540 780 Z", fill: "var(--accent)" }, heart);
    const hb = shape.getBBox();
    const heartAt = pivot(heart, hb.x + hb.width / 2, hb.y + hb.height / 2);
    // the two mites, seen from the side: out of their pores tail first, a slow walk to meet,
    // and home again before dawn, head first down into the pore
    const scale = 0.85, inside = S + 180, lifted = S - 90;
    const ground0 = (x) => surfaceY(x) - SIDE_FEET * scale;
    const rise0 = when(5, "noche"), rise1 = rise0 + 0.55, tilt1 = rise1 + 0.35, met = when(5, "pareja") - 0.05;
    const back = when(5, "vuelven"), turned = back + 0.3, arrived = turned + 1.1, tipped = arrived + 0.4, sunk = tipped + 0.5;
    // each a drawing over all the ground it covers, the mite alone in it
    const walkers = [[210, 384, 1], [870, 696, -1]].map(([home, stop, dir]) => {
      const reach = 175 * scale + 5, ends = [home + dir * 32, stop];
      const pos = svg("g", {}, drawing(scene, [Math.min(...ends) - reach, lifted - reach, Math.abs(stop - ends[0]) + 2 * reach, inside - lifted + 2 * reach]));
      const { legs } = miteSide(pos, scale);
      return { pos, legs, home, stop, dir };
    });
    const pose = (now) => {
      for (const { pos, legs, home, stop, dir } of walkers) {
        const near = home + dir * 130;
        // at rest in the pore, its back to the far wall and its feet clear of the hair
        const rest = home + dir * 32;
        let x = rest, y = inside, rot = 90 * dir, flip = dir, step = 0;
        if (now >= rise0 && now < rise1) {
          y = lerp(inside, lifted, smooth((now - rise0) / (rise1 - rise0)));
        } else if (now >= rise1 && now < tilt1) {
          const f = smooth((now - rise1) / (tilt1 - rise1));
          x = lerp(rest, near, f);
          y = lerp(lifted, ground0(near), f);
          rot = lerp(90 * dir, 0, f);
        } else if (now >= tilt1 && now < back) {
          x = lerp(near, stop, smooth((now - tilt1) / (met - tilt1)));
          y = ground0(x);
          rot = 0;
          step = Math.abs(x - near) / 46;
        } else if (now >= back && now < turned) {
          x = stop;
          y = ground0(x);
          rot = 0;
          flip = dir * Math.cos(Math.PI * smooth((now - back) / (turned - back)));
          step = Math.abs(stop - near) / 46;
        } else if (now >= turned && now < arrived) {
          x = lerp(stop, near, smooth((now - turned) / (arrived - turned)));
          y = ground0(x);
          rot = 0;
          flip = -dir;
          step = (Math.abs(stop - near) + Math.abs(stop - x)) / 46;
        } else if (now >= arrived && now < tipped) {
          const f = smooth((now - arrived) / (tipped - arrived));
          x = lerp(near, rest, f);
          y = lerp(ground0(near), lifted, f);
          rot = lerp(0, -90 * dir, f);
          flip = -dir;
        } else if (now >= tipped) {
          x = rest;
          y = lerp(lifted, inside, smooth((now - tipped) / (sunk - tipped)));
          rot = -90 * dir;
          flip = -dir;
        }
        const fx = Math.abs(flip) < 0.05 ? 0.05 * Math.sign(flip || 1) : flip;
        attr(pos, "transform", `translate(${x.toFixed(2)} ${y.toFixed(2)}) rotate(${rot.toFixed(2)}) scale(${fx.toFixed(3)} 1)`);
        stepLegs(legs, step);
      }
    };
    animate(tl, t.start, t.end, pose);
    title(scene, tl, "De noche salen", null, t.start);
    // the stars are out from the cut on
    tl.set(stars, { opacity: (i) => 0.4 + ((i * 37) % 60) / 100 }, t.start);
    twinkle.forEach((s, i) => tl.to(s, { opacity: 0.15, duration: 0.5, yoyo: true, repeat: 3, ease: "sine.inOut" }, t.start + 0.8 + i * 0.23));
    tl.fromTo(heart, { opacity: 0, scale: 0.3, transformOrigin: heartAt }, { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(2)" }, when(5, "pareja"));
    tl.to(heart, { opacity: 0, y: -60, duration: 0.5 }, back);
    const dawnAt = when(5, "amanecer") - 0.3;
    tl.to(dawn, { opacity: 1, duration: 1.4, ease: "power1.inOut" }, dawnAt);
    tl.to(dusk, { opacity: 0.12, duration: 1.4, ease: "power1.inOut" }, dawnAt);
    tl.fromTo(sun, { y: 220, opacity: 0 }, { y: 0, opacity: 1, duration: 1.6, ease: "power2.out" }, dawnAt);
    tl.to([...stars, moon], { opacity: 0.15, duration: 1.4 }, dawnAt);
  },

  function* adults(scene, art, tl, t, rnd) {
    backdrop(art, gradient("adults-bg", "radial", [["0", "#f6f7ff"], ["1", "#d9ddf8"]], { cx: 0.5, cy: 0.45, r: 0.75 }));
    const tones = ["#f6d0b4", "#e8b48f", "#c98d66", "#a86b47", "#7d4b31", "#f3c7a6"];
    const hairs = ["#2b1d18", "#5a3629", "#a8653a", "#e0b45e", "#1e1a1a", "#9a9aa2"];
    const shirts = ["#ff8a65", "#4fc3f7", "#9575cd", "#81c784", "#ffb74d", "#f06292", "#4db6ac"];
    const pick = (list) => list[Math.floor(rnd() * list.length)];
    const people = [], badges = [];
    for (let row = 0; row < 5; row++) {
      for (let col = 0; col < 6; col++) {
        const x = 165 + col * 150, y = 516 + row * 150;
        const look = { tone: pick(tones), hair: pick(hairs), shirt: pick(shirts), style: Math.floor(rnd() * 6) };
        const person = drawing(scene, [x - 66, y - 66, 132, 170]);
        bust(person, x, y, look);
        people.push(person);
        if (rnd() > 0.07) {
          // on the shirt's shoulder, clear of the face
          const bx = x + 40, by = y + 76, badge = drawing(scene, around(bx + 1, by + 1.5, 28));
          svg("circle", { cx: bx, cy: by, r: 24, fill: "#2a1020", opacity: 0.15, transform: "translate(2 3)" }, badge);
          svg("circle", { cx: bx, cy: by, r: 24, fill: volume("badge", "#fff8f2", 0.6, 0.08), stroke: "var(--accent)", "stroke-width": 4 }, badge);
          mite(badge, bx, by, 0.11, 35);
          badges.push(badge);
        }
        yield;
      }
    }
    // the shield pops in, and its tick is drawn in a drawing of its own
    const shield = stack(scene, [405, 1210, 270, 270]);
    const emblem = drawing(shield, BOXES.get(shield));
    const outline = "M 540 1234 L 644 1272 L 644 1338 C 644 1390 602 1426 540 1448 C 478 1426 436 1390 436 1338 L 436 1272 Z";
    svg("path", { d: outline, fill: "#1d5e39", opacity: 0.25, transform: "translate(6 10)", filter: blur("soft4", 4) }, emblem);
    svg("path", { d: outline, fill: volume("shield", "#2e9d5b", 0.3, 0.25), stroke: "#fff", "stroke-width": 8, "stroke-linejoin": "round" }, emblem);
    svg("path", { d: "M 456 1286 L 540 1256 L 540 1426 C 490 1408 456 1380 456 1338 Z", fill: "#fff", opacity: 0.12 }, emblem);
    const check = svg("path", { d: "M 494 1338 L 528 1372 L 588 1302", fill: "none", stroke: "#fff", "stroke-width": 20, "stroke-linecap": "round", "stroke-linejoin": "round" }, drawing(shield, BOXES.get(shield)));
    check.setAttribute("stroke-dasharray", 160);
    title(scene, tl, "Casi todos", "los tenemos", t.start);
    // the crowd is there from the cut, each person springing into place
    settle(tl, people, t.start, 0.015);
    popIn(tl, badges, when(6, "tenemos") - 0.1, 0.025);
    tl.fromTo(shield, { opacity: 0, scale: 0.5, transformOrigin: pivot(shield, 540, 1340) }, { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(2)" }, when(6, "inofensivos") - 0.1);
    tl.fromTo(check, { strokeDashoffset: 160 }, { strokeDashoffset: 0, duration: 0.4 }, when(6, "inofensivos") + 0.25);
  },

  function* crowd(scene, art, tl, t, rnd) {
    backdrop(art, gradient("crowd-bg", "radial", [["0", "#f6d2bd"], ["1", "#dca085"]], { cx: 0.5, cy: 0.48, r: 0.72 }));
    const cx = 540, cy = 930, r = 420;
    const clip = svg("clipPath", { id: "crowd-clip" }, DEFS);
    svg("circle", { cx, cy, r }, clip);
    shadow(art, cx + 14, cy + 24, r + 70, r + 70, 0.45);
    // the lens: one stack; its redness and each mite are drawings of it, the mites so far
    // inside that its rim covers whatever of them passes its edge
    const lens = stack(scene, [cx - r - 40, cy - r - 40, 2 * r + 80, 2 * r + 80]);
    const view = svg("g", { "clip-path": "url(#crowd-clip)" }, drawing(lens, BOXES.get(lens)));
    const pores = skinPatch(view, rnd, cx, cy, r + 10, 8);
    yield;
    const redness = drawing(lens, [cx - r, cy - r, 2 * r, 2 * r]);
    redness.style.opacity = "0";
    const red = svg("g", { "clip-path": "url(#crowd-clip)" }, redness);
    svg("circle", { cx, cy, r, fill: "#e0403a", opacity: 0.2 }, red);
    const sore = gradient("sore", "radial", [["0", "#d93a34", 0.6], ["1", "#e0403a", 0]]);
    for (let i = 0; i < 7; i++) {
      const [px, py] = pores[i % pores.length];
      svg("circle", { cx: px, cy: py, r: 70 + rnd() * 50, fill: sore }, red);
    }
    // places spread over the whole view (a jittered grid, in a seeded order), so the crowd
    // fills it evenly as it grows
    const places = [];
    for (let gy = -4; gy <= 4; gy++) {
      for (let gx = -4; gx <= 4; gx++) {
        const x = cx + gx * 84 + (rnd() - 0.5) * 50, y = cy + gy * 84 + (rnd() - 0.5) * 50;
        if (Math.hypot(x - cx, y - cy) < r - 60) places.push([x, y]);
      }
    }
    for (let i = places.length - 1; i > 0; i--) {
      const j = Math.floor(rnd() * (i + 1));
      [places[i], places[j]] = [places[j], places[i]];
    }
    const mites = [];
    for (const [x, y] of places) {
      const size = 0.24 + rnd() * 0.07, m = drawing(lens, around(x, y, miteReach(size)));
      mite(m, x, y, size, rnd() * 360, false);
      mites.push(m);
      yield;
    }
    const rim = drawing(lens, BOXES.get(lens));
    svg("circle", { cx, cy, r, fill: "url(#glass)", opacity: 0.8 }, rim);
    svg("path", { d: `M ${cx - 330} ${cy - 120} A 350 350 0 0 1 ${cx - 130} ${cy - 330}`, fill: "none", stroke: "#fff", "stroke-width": 12, "stroke-linecap": "round", opacity: 0.4 }, rim);
    svg("circle", { cx, cy, r: r + 16, fill: "none", stroke: gradient("rim", "linear", [["0", "#6a5470"], ["0.5", "#2b1d2e"], ["1", "#140c16"]], { x1: 0, y1: 0, x2: 1, y2: 1 }), "stroke-width": 34 }, rim);
    svg("circle", { cx, cy, r: r + 34, fill: "none", stroke: "#a88cae", "stroke-width": 3, opacity: 0.6 }, rim);
    svg("circle", { cx, cy, r: r - 4, fill: "none", stroke: "#fff", "stroke-width": 4, opacity: 0.45 }, rim);
    title(scene, tl, "Demasiados", null, t.start);
    tl.fromTo(lens, { scale: 0.94, transformOrigin: pivot(lens, cx, cy) }, { scale: 1, duration: 0.5, ease: "power2.out" }, t.start);
    // a few from the start, then more and more, faster and faster
    popIn(tl, mites.slice(0, 6), t.start + 0.1, 0.08);
    const from = when(7, "multiplican") - 0.3, span = when(7, "pueden") - from;
    mites.slice(6).forEach((m, i, rest) => popIn(tl, m, from + span * Math.sqrt((i + 1) / rest.length)));
    mites.forEach((m, i) => tl.to(m, { x: (i % 3 - 1) * 16, y: (i % 2 ? 1 : -1) * 12, duration: 2.4, ease: "sine.inOut" }, when(7, "pueden") - 0.4 + (i % 5) * 0.05));
    tl.to(redness, { opacity: 1, duration: 0.9 }, when(7, "irritar"));
  },

  function* ending(scene, art, tl, t, rnd) {
    backdrop(art, gradient("room", "linear", [["0", "#19153e"], ["1", "#2c2560"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    for (let x = 0; x < 1080; x += 60) svg("rect", { x, y: 0, width: 30, height: 900, fill: "#ffffff", opacity: 0.025 }, art);
    // the window, with the night outside and curtains either side
    const win = svg("g", {}, art);
    svg("rect", { x: 96, y: 400, width: 380, height: 440, rx: 14, fill: gradient("outside", "linear", [["0", "#0b0a26"], ["1", "#23205a"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, win);
    for (let i = 0; i < 26; i++) svg("circle", { cx: 120 + rnd() * 330, cy: 420 + rnd() * 400, r: 1.5 + rnd() * 3, fill: "#fff8d0", opacity: 0.4 + rnd() * 0.6 }, win);
    glow(win, 370, 520, 120, "#fff3c4", 0.4);
    crescent(win, 370, 520, 52, 26, -18, 48, volume("moon", "#fff0bf", 0.5, 0.1));
    svg("rect", { x: 96, y: 400, width: 380, height: 440, rx: 14, fill: "none", stroke: gradient("frame", "linear", [["0", "#6a60b4"], ["1", "#3a3278"]], { x1: 0, y1: 0, x2: 1, y2: 1 }), "stroke-width": 20 }, win);
    svg("path", { d: "M 286 400 L 286 840 M 96 620 L 476 620", stroke: "#4b4290", "stroke-width": 12 }, win);
    svg("rect", { x: 80, y: 836, width: 412, height: 18, rx: 6, fill: "#5b50a0" }, win);
    const curtain = gradient("curtain", "linear", [["0", "#5b4a8b"], ["0.2", "#7a68b0"], ["0.4", "#4f3f7f"], ["0.6", "#7a68b0"], ["0.8", "#4f3f7f"], ["1", "#6a599c"]], { x1: 0, y1: 0, x2: 1, y2: 0 });
    svg("path", { d: "M 40 370 L 150 370 C 120 520 126 700 162 880 Q 100 892 40 880 Z", fill: curtain }, win);
    svg("path", { d: "M 532 370 L 422 370 C 452 520 446 700 410 880 Q 472 892 532 880 Z", fill: curtain }, win);
    svg("rect", { x: 24, y: 356, width: 524, height: 16, rx: 8, fill: "#8a7cc8" }, win);
    // a string of small lights across the wall, each with its glow
    const lights = svg("g", {}, art);
    svg("path", { d: "M -20 280 Q 540 420 1100 280", fill: "none", stroke: "#0f0c2a", "stroke-width": 4 }, lights);
    for (let i = 0; i < 13; i++) {
      const u = (i + 0.5) / 13, x = -20 + 1120 * u, y = 280 * (1 - u) * (1 - u) + 2 * (1 - u) * u * 420 + 280 * u * u;
      const color = ["#ffd36b", "#ff8a65", "#81c784", "#4fc3f7"][i % 4];
      glow(lights, x, y + 18, 44, color, 0.55);
      svg("rect", { x: x - 5, y: y - 2, width: 10, height: 8, rx: 2, fill: "#3a3560" }, lights);
      svg("ellipse", { cx: x, cy: y + 17, rx: 9, ry: 13, fill: volume("bulb-" + color.slice(1), color, 0.55, 0.05) }, lights);
    }
    yield;
    // moonlight on the wall and the bed
    svg("path", { d: "M 120 840 L 476 840 L 700 1400 L 200 1400 Z", fill: "#fff3c4", opacity: 0.05 }, art);
    // the headboard, the pillow, the sleeper, the blanket
    svg("rect", { x: 60, y: 900, width: 960, height: 300, rx: 60, fill: gradient("headboard", "linear", [["0", "#5a4b92"], ["1", "#3b3070"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, art);
    for (const x of [110, 560]) svg("rect", { x, y: 940, width: 410, height: 200, rx: 40, fill: "none", stroke: "#6e5fa8", "stroke-width": 6, opacity: 0.6 }, art);
    // the sleeper, one stack with the mites on the face as drawings of it; the blanket, and
    // each "z", drawings of their own
    const sleeper = stack(scene, [160, 830, 760, 430]);
    const bed = drawing(sleeper, BOXES.get(sleeper));
    svg("rect", { x: 180, y: 960, width: 720, height: 280, rx: 120, fill: volume("pillow", "#dfe4fb", 0.4, 0.25) }, bed);
    svg("path", { d: "M 230 1010 C 260 1050 250 1120 226 1170 M 850 1010 C 820 1050 830 1120 854 1170", fill: "none", stroke: "#b9c0e6", "stroke-width": 6, "stroke-linecap": "round", opacity: 0.8 }, bed);
    const hairFill = gradient("sleeper-hair", "linear", [["0", "#6a402f"], ["1", "#3e2419"]], { x1: 0, y1: 0, x2: 0, y2: 1 });
    svg("path", { d: "M 330 1100 C 290 930 400 850 540 850 C 680 850 790 930 750 1100 C 800 1180 712 1236 640 1222 L 440 1222 C 368 1236 280 1180 330 1100 Z", fill: hairFill }, bed);
    for (const d of ["M 360 1000 C 330 1080 330 1150 370 1210", "M 720 1000 C 750 1080 750 1150 710 1210", "M 400 920 C 460 880 620 880 680 920"]) {
      svg("path", { d, fill: "none", stroke: "#8a5a42", "stroke-width": 5, opacity: 0.5, "stroke-linecap": "round" }, bed);
    }
    const head = svg("g", {}, bed);
    svg("path", { d: "M 540 890 C 640 890 700 960 700 1060 C 700 1160 630 1240 540 1240 C 450 1240 380 1160 380 1060 C 380 960 440 890 540 890 Z", fill: gradient("sleeper-skin", "radial", [["0", "#f8d2b8"], ["0.7", "#eab496"], ["1", "#d49576"]], { cx: 0.42, cy: 0.45, r: 0.62 }) }, head);
    svg("path", { d: "M 382 1040 C 376 940 450 882 544 884 C 640 888 702 950 698 1036 C 676 984 632 954 570 950 C 530 986 450 1004 382 1040 Z", fill: hairFill }, head);
    svg("path", { d: "M 430 960 C 470 930 520 918 560 918", fill: "none", stroke: "#9b6a52", "stroke-width": 6, opacity: 0.5, "stroke-linecap": "round" }, head);
    for (const ex of [480, 600]) {
      svg("path", { d: `M ${ex - 38} 1066 Q ${ex} 1096 ${ex + 38} 1066`, fill: "none", stroke: "#3a2320", "stroke-width": 7, "stroke-linecap": "round" }, head);
      for (const k of [-22, -8, 6, 20]) svg("path", { d: `M ${ex + k} ${1082 - Math.abs(k) * 0.3} q ${k * 0.15} 8 ${k * 0.35} 12`, fill: "none", stroke: "#3a2320", "stroke-width": 3.5, "stroke-linecap": "round" }, head);
      svg("path", { d: `M ${ex - 36} 1036 Q ${ex} 1020 ${ex + 36} 1034`, fill: "none", stroke: "#4a2c22", "stroke-width": 8, "stroke-linecap": "round" }, head);
    }
    for (const ex of [440, 640]) svg("ellipse", { cx: ex, cy: 1132, rx: 42, ry: 26, fill: gradient("blush", "radial", [["0", "#f2786b", 0.5], ["1", "#f2786b", 0]]) }, head);
    svg("path", { d: "M 540 1080 Q 532 1122 520 1138 Q 540 1150 560 1138", fill: "none", stroke: "#c98468", "stroke-width": 6, "stroke-linecap": "round", "stroke-linejoin": "round" }, head);
    svg("ellipse", { cx: 544, cy: 1126, rx: 12, ry: 9, fill: "#fff", opacity: 0.25 }, head);
    svg("path", { d: "M 516 1180 Q 540 1194 564 1180", fill: "none", stroke: "#b5574a", "stroke-width": 8, "stroke-linecap": "round" }, head);
    yield;
    const blanket = drawing(scene, [0, 1190, 1080, 730]);
    svg("path", { d: "M 0 1260 C 200 1210 420 1250 540 1238 C 700 1222 880 1210 1080 1260 L 1080 1920 L 0 1920 Z", fill: gradient("blanket", "linear", [["0", "#7a6af0"], ["0.5", "#6252dc"], ["1", "#4a3cb8"]], { x1: 0, y1: 0, x2: 0, y2: 1 }) }, blanket);
    for (const d of ["M 120 1360 C 220 1500 200 1700 260 1920", "M 760 1340 C 700 1520 780 1720 740 1920", "M 460 1400 C 500 1560 440 1760 480 1920"]) {
      svg("path", { d, fill: "none", stroke: "#3e30a0", "stroke-width": 26, opacity: 0.35, "stroke-linecap": "round", filter: blur("soft8", 8) }, blanket);
      svg("path", { d, fill: "none", stroke: "#9a8cff", "stroke-width": 5, opacity: 0.35, "stroke-linecap": "round", transform: "translate(-16 0)" }, blanket);
    }
    svg("path", { d: "M 0 1300 C 220 1256 420 1290 540 1280 C 700 1266 880 1256 1080 1300", fill: "none", stroke: "#a89cf6", "stroke-width": 26 }, blanket);
    svg("path", { d: "M 0 1300 C 220 1256 420 1290 540 1280 C 700 1266 880 1256 1080 1300", fill: "none", stroke: "#8c7ef0", "stroke-width": 26, "stroke-dasharray": "2 10" }, blanket);
    for (let i = 0; i < 30; i++) {
      const x = rnd() * 1080, y = 1360 + rnd() * 540, s = 7 + rnd() * 6;
      let d = "";
      for (let k = 0; k < 10; k++) {
        const a = -Math.PI / 2 + (k * Math.PI) / 5, rr = k % 2 ? s * 0.45 : s;
        d += `${k ? "L" : "M"} ${(x + Math.cos(a) * rr).toFixed(1)} ${(y + Math.sin(a) * rr).toFixed(1)} `;
      }
      svg("path", { d: d + "Z", fill: "#b3a8ff", opacity: 0.7 }, blanket);
    }
    const zs = [];
    [[730, 880, 60], [810, 770, 80], [900, 630, 100]].forEach(([x, y, size], i) => {
      const z = drawing(scene, [x - size, y - 1.1 * size, 2 * size, 1.4 * size]);
      svgText(z, x, y, "z", { "font-size": size, fill: "#fff" });
      zs.push(z);
      const at = when(8, "duermes") - 0.2 + i * 0.4;
      tl.fromTo(z, { opacity: 0, y: 30 }, { opacity: 0.9, y: 0, duration: 0.5 }, at);
      moving(z, at, at + 0.5);
    });
    // the mites going about their night on the face, each with a faint glow to be seen
    // each walks a short way over the skin (cheeks, between the brows, the chin), head first
    const walkers = [];
    const walks = [[420, 1120, 42, 48], [660, 1115, -42, 50], [540, 998, 0, 40], [496, 1214, 84, 0]];
    walks.forEach(([x, y, dx, dy]) => {
      const w = drawing(sleeper, around(x, y, 36));
      glow(w, x, y, 34, "#fffbe8", 0.35);
      mite(w, x, y, 0.13, (Math.atan2(dx, -dy) * 180) / Math.PI);
      walkers.push({ w, dx, dy });
    });
    scene.classList.add("dark");
    title(scene, tl, "Vida propia", null, when(8, "vida"));
    tl.fromTo(sleeper, { y: 30 }, { y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.fromTo(blanket, { y: 90 }, { y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.to(blanket, { y: 8, duration: 1.2, yoyo: true, repeat: 3, ease: "sine.inOut" }, t.start + 0.9);
    popIn(tl, walkers.map(({ w }) => w), when(8, "cara"), 0.1);
    walkers.forEach(({ w, dx, dy }, i) => tl.to(w, { x: dx, y: dy, duration: 1.8, ease: "sine.inOut" }, when(8, "cara") + 0.5 + i * 0.1));
    // The "z"s bob for as long as the video has left, never past its end.
    const bobAt = when(8, "duermes") + 1.2;
    // A repeat runs the whole staggered group again: one round is a bob and the stagger.
    const bobs = Math.floor((DURATION - bobAt) / (0.8 + 0.15 * (zs.length - 1)));
    if (bobs > 0) tl.to(zs, { y: -16, duration: 0.8, yoyo: true, repeat: Math.min(bobs, 4) - 1, ease: "sine.inOut", stagger: 0.15 }, bobAt);
  },
];

// `hidden`: each scene is made hidden, for the runtime to show when its time comes; until the
// timeline is registered nothing else would hide it, and the page would lay out and paint
// every scene made so far over each other between two slices of the making.
function* buildScenes(tl, hidden) {
  const root = document.getElementById("scenes");
  for (const [index, sentence] of NARRATION.entries()) {
    const scene = html("section", "clip scene", null, root);
    scene.id = "scene-" + (index + 1);
    scene.dataset.start = String(sentence.start);
    scene.dataset.duration = String(sentence.duration);
    if (hidden) scene.style.visibility = "hidden";
    yield* SCENES[index](scene, drawing(scene), tl, sceneTimes(index), seeded(1000 + index));
    yield;
  }
}

const WORD_IN = 0.22;     // seconds a word takes to fade and sharpen in
const LINE_IN = 0.1;      // seconds a line's first word and its bar take to fade in
const WORD_BLUR = 14;     // pixels of blur it starts from
const WORD_DIM = 0.15;    // seconds a spoken word takes to dim when the next one comes
const DIMMED = 0.55;      // how much of its brightness a word already spoken keeps
const BOX_IN = 0.25;      // seconds the highlight box takes to open
const GROW = 0.14;        // seconds a caption line takes to widen for a new word

// Caption geometry on the 1080 × 1920 frame: where the first line's bar sits, how tall a
// bar is, the gap between two bars, the widest a bar may be, and the room around words.
const CAPTION = { top: 1486, height: 108, gap: 14, maxWidth: 960, pad: 30, space: 0.26 };

// Word-by-word captions in chunks: a chunk shows from its first word until the next chunk
// begins; each word fades and sharpens in when it is spoken, the earlier ones dim when the
// next one comes, and chosen words get a box. Each line of a chunk is a bar that widens as
// its words arrive, so it never shows empty room for words still to come. One tween spans
// the timeline and draws everything from the time alone, so it is right wherever playback
// jumps.
function buildCaptions(tl) {
  const box = document.getElementById("captions");
  const groups = [];
  for (const sentence of NARRATION) for (const w of sentence.words) (groups[w.c] = groups[w.c] || []).push(w);
  const chunks = groups.map((words, index) => {
    const el = html("div", "chunk", null, box);
    el.dataset.chunk = String(index);
    const parts = words.map((w) => {
      const span = html("span", "word", null, el);
      const mark = w.hi ? html("span", "box", null, span) : null;
      const text = html("span", "text", w.w, span); // after the box, so it paints above it
      return { w, span, mark, text, width: 0, line: 0 };
    });
    return { el, parts, lines: [], start: words[0].t, end: index + 1 < groups.length ? groups[index + 1][0].t : DURATION };
  });
  // Lines are laid out from the words' measured widths (the chunks are in the page, only
  // hidden): as many words per line as fit, each line a bar of its own. The fonts may still
  // be on their way when the film is built, so the layout is made again once they are in.
  const layout = () => {
    for (const chunk of chunks) {
      const space = parseFloat(getComputedStyle(chunk.el).fontSize) * CAPTION.space;
      for (const part of chunk.parts) chunk.el.appendChild(part.span);
      for (const line of chunk.lines) line.bar.remove();
      chunk.lines = [];
      let current = null;
      for (const part of chunk.parts) {
        part.width = part.text.getBoundingClientRect().width;
        const widthWith = current ? current.words + space + part.width : part.width;
        if (!current || widthWith + 2 * CAPTION.pad > CAPTION.maxWidth) {
          current = { bar: html("div", "line", null, null), parts: [], words: part.width, space };
          chunk.lines.push(current);
        } else {
          current.words = widthWith;
        }
        current.parts.push(part);
      }
      // Two highlighted words side by side share one box: the first one's reaches across the
      // space to where the next one's begins, and the corners where they meet are square.
      const reach = parseFloat(getComputedStyle(chunk.el).fontSize) * 0.14;
      for (const line of chunk.lines) {
        line.parts.forEach((part, k) => {
          const next = line.parts[k + 1], prev = line.parts[k - 1];
          if (!part.mark) return;
          const joinsNext = !!(next && next.mark);
          part.mark.style.right = joinsNext ? `${-(line.space - reach + 1)}px` : "";
          part.mark.classList.toggle("joins-next", joinsNext);
          part.mark.classList.toggle("joins-previous", !!(prev && prev.mark));
        });
      }
      // Each line's bar holds its own words, so the words read in order inside the chunk.
      chunk.lines.forEach((line, i) => {
        line.bar.style.top = `${CAPTION.top + i * (CAPTION.height + CAPTION.gap)}px`;
        for (const part of line.parts) line.bar.appendChild(part.span);
        chunk.el.appendChild(line.bar);
      });
    }
  };
  layout();
  const clamp = (v) => Math.min(1, Math.max(0, v));
  const easeIn = gsap.parseEase("power1.out");
  const easeGrow = gsap.parseEase("power2.out");
  const draw = (t) => {
    for (const { el, from, to } of MOVING) el.toggleAttribute("data-layout-moving", from <= t && t < to);
    for (const chunk of chunks) {
      const on = chunk.start <= t && t < chunk.end;
      chunk.el.style.visibility = on ? "visible" : "hidden";
      if (!on) continue;
      const all = chunk.parts;
      for (const line of chunk.lines) {
        // the bar's width follows the words spoken so far, each one after the first widening
        // it briefly; the bar comes in with its first word, never empty
        let inner = 0;
        line.parts.forEach((part, k) => {
          const grown = k ? easeGrow(clamp((t - part.w.t) / GROW)) : 1;
          part.left = inner + (k ? line.space * grown : 0);
          inner = part.left + part.width * grown;
        });
        const width = inner + 2 * CAPTION.pad;
        const opacity = easeIn(clamp((t - line.parts[0].w.t) / LINE_IN));
        line.bar.style.opacity = String(opacity);
        line.bar.toggleAttribute("data-layout-moving", opacity < 1);
        line.bar.style.width = `${width.toFixed(2)}px`;
        line.bar.style.transform = `translateX(${(540 - width / 2).toFixed(2)}px)`;
        for (const part of line.parts) part.span.style.transform = `translateX(${(CAPTION.pad + part.left).toFixed(2)}px)`;
      }
      const firsts = new Set(chunk.lines.map((line) => line.parts[0]));
      all.forEach((part, k) => {
        const { w, span, mark, text } = part;
        const next = all[k + 1];
        // a line's first word comes in with its bar, sharp; the rest fade and sharpen in
        const shown = firsts.has(part) ? 1 : easeIn(clamp((t - w.t) / WORD_IN));
        const dim = next ? clamp((t - next.w.t) / WORD_DIM) : 0;
        span.style.opacity = String(shown);
        span.style.filter = shown < 1 ? `blur(${((1 - shown) * WORD_BLUR).toFixed(2)}px)` : "none";
        span.toggleAttribute("data-layout-moving", shown < 1);
        // Only the letters dim; a highlight box keeps its colour.
        text.style.opacity = String(1 - (1 - DIMMED) * dim * (mark ? 0.5 : 1));
        if (mark) mark.style.transform = `scaleX(${easeIn(clamp((t - w.t) / BOX_IN))})`;
      });
    }
  };
  let now = 0;
  animate(tl, 0, DURATION, (t) => draw((now = t)));
  if (document.fonts && document.fonts.status !== "loaded") {
    document.fonts.ready.then(() => {
      layout();
      draw(now);
    });
  }
}

// The film is made in steps (a scene's builder yields between its parts): all at once where
// nothing waits on the page, a step a slice in a player's frame.
function* filmSteps(hidden) {
  const tl = gsap.timeline({ paused: true });
  buildDefs();
  yield* buildScenes(tl, hidden);
  buildCaptions(tl);
  // The timeline lasts exactly as long as the video, whatever the last tween.
  tl.set({}, {}, DURATION);
  return tl;
}

// In a player's frame the film shares its thread with the app's page: made at once it held
// that thread for a second or more on a busy machine, and a click on the page (Stop) waited
// for it. A page of its own (a render's), a hidden one (whose timers the browser slows down)
// or one under the engine's virtual clock (whose timers run only when the engine says) makes
// the film at once, as it always did.
const inPlayer = () => window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;

// Makes the film and hands its timeline to `register`: at once, or in a player's frame once
// the last slice is made.
function startFilm(register) {
  if (!inPlayer()) {
    const steps = filmSteps(false);
    let step;
    while (!(step = steps.next()).done);
    register(step.value);
    return;
  }
  filmInSlices(register);
}

// Gives the page its thread back until a later task. A timer, not a message: WebKitGTK ran
// slice after slice posted as messages (MessageChannel) while a click on the page waited for
// the last one; between two timers' tasks it takes the input.
function pageTurn() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The shapes a slice makes at the least (it ends with the step that reaches them). Fewer
// would hold the page longer; more slices would each wait for a timer (4 ms, and longer on
// busy cores), and the film must come well within the 3 s the app's preview gives a
// composition after its load to register its timeline.
const SLICE_SHAPES = 120;

// The runtime seeks the registered timeline through the whole video at 60 steps a second
// (it looks for sound whose volume is animated) in one task once it has it, and it seeks it
// again at every frame. A seek of the film costs a tenth of a millisecond or more, so that
// task alone held the page's thread for half a second or more. Here the runtime gets a bare
// timeline as long as the video, and the film follows the time the runtime announces with
// every seek it makes (hf-seek), as the runtime itself would seek it: just past the time and
// back, so what starts at that very time is drawn started.
async function filmInSlices(register) {
  let film = null;
  let asked = 0;
  const follow = () => {
    const time = Math.min(asked, film.totalDuration());
    film.totalTime(time + 0.001, true);
    film.totalTime(time, true);
  };
  window.addEventListener("hf-seek", (event) => {
    const d = event.detail;
    asked = typeof d === "number" ? d : (d && d.time) || 0;
    if (film) follow();
  });
  const root = document.getElementById("root");
  // A step is a part of a scene (a figure, a patch of skin, a mite); a slice ends after the
  // step that makes it hold enough shapes.
  const steps = filmSteps(true);
  let sliced = 0;
  let step;
  while (!(step = steps.next()).done) {
    // a page hidden meanwhile slows its timers down, and nothing waits on it: the rest at once
    if (shapesMade - sliced < SLICE_SHAPES || document.visibilityState !== "visible") continue;
    sliced = shapesMade;
    // the shapes just made are laid out in this slice, not in one long task later
    root.getBoundingClientRect();
    await pageTurn();
  }
  film = step.value;
  follow();
  const bare = gsap.timeline({ paused: true });
  bare.set({}, {}, DURATION);
  register(bare);
}

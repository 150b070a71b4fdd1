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

function svg(tag, attrs, parent) {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v);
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

// Gradients live in one hidden drawing that every scene refers to by id.
let DEFS = null;
function gradient(id, kind, stops, attrs) {
  const g = svg(kind === "radial" ? "radialGradient" : "linearGradient", Object.assign({ id }, attrs), DEFS);
  for (const [offset, color, opacity] of stops) {
    svg("stop", { offset, "stop-color": color, "stop-opacity": opacity === undefined ? 1 : opacity }, g);
  }
  return `url(#${id})`;
}

function buildDefs() {
  DEFS = svg("svg", { class: "defs", "aria-hidden": "true" }, document.getElementById("root"));
  gradient("mite-body", "linear", [["0", "#dcc19f"], ["0.42", "#fff9ef"], ["0.6", "#fbf0de"], ["1", "#cfae88"]], { x1: 0, y1: 0, x2: 1, y2: 0 });
  gradient("sebum-drop", "radial", [["0", "#fff6c8"], ["0.55", "#f5cf52"], ["1", "#d9a21f"]], { cx: 0.38, cy: 0.35, r: 0.7 });
  gradient("lobe", "radial", [["0", "#fff8d6"], ["0.7", "#f9e08a"], ["1", "#efc34a"]], { cx: 0.45, cy: 0.4, r: 0.65 });
  gradient("skin-zoom", "radial", [["0", "#f9d3b8"], ["0.7", "#f0b797"], ["1", "#e1a07f"]], { cx: 0.45, cy: 0.4, r: 0.7 });
  gradient("glass", "linear", [["0", "#ffffff", 0.55], ["0.35", "#ffffff", 0], ["1", "#ffffff", 0]], { x1: 0, y1: 0, x2: 1, y2: 1 });
}

// Parts that fade, slide or pop in (or out) are marked as moving while they do, so a
// layout check of still frames leaves them out. Each entry: element, from, to (seconds).
const MOVING = [];
function moving(el, from, to) {
  MOVING.push({ el, from, to });
}

// A Demodex mite, head up, about 300 units long around its centre: mouthparts, a front
// body with four pairs of short clawed legs and a long ringed tail. `wrap` carries no
// transform of its own, so tweens may move and scale it.
function mite(parent, x, y, scale, angle) {
  const wrap = svg("g", {}, parent);
  const g = svg("g", { transform: `translate(${x} ${y}) rotate(${angle || 0}) scale(${scale})` }, wrap);
  const line = "var(--mite-line)";
  svg("path", { d: bodyPath(10, 12), fill: "#3a1f18", opacity: 0.12 }, g);
  const legs = svg("g", { class: "legs" }, g);
  [-102, -76, -50, -24].forEach((ly) => {
    for (const side of [-1, 1]) {
      const leg = svg("g", { class: "leg" }, legs);
      const d = `M ${side * 22} ${ly} L ${side * 50} ${ly + 3} L ${side * 60} ${ly + 18}`;
      svg("path", { d, fill: "none", stroke: line, "stroke-width": 13, "stroke-linecap": "round", "stroke-linejoin": "round" }, leg);
      svg("path", { d, fill: "none", stroke: "#f3e2c8", "stroke-width": 5, "stroke-linecap": "round", "stroke-linejoin": "round" }, leg);
      svg("path", {
        class: "claw",
        d: `M ${side * 60} ${ly + 18} l ${side * 9} 7 M ${side * 60} ${ly + 18} l ${side * -1} 11`,
        fill: "none", stroke: line, "stroke-width": 4.5, "stroke-linecap": "round",
      }, leg);
    }
  });
  // mouthparts and palps
  for (const side of [-1, 1]) {
    svg("ellipse", { cx: side * 17, cy: -138, rx: 8, ry: 13, fill: "#efdcc0", stroke: line, "stroke-width": 4.5 }, g);
  }
  svg("path", { d: "M -13 -156 Q 0 -164 13 -156 L 19 -120 L -19 -120 Z", fill: "#efdcc0", stroke: line, "stroke-width": 5, "stroke-linejoin": "round" }, g);
  svg("path", { d: bodyPath(0, 0), fill: "url(#mite-body)", stroke: line, "stroke-width": 5.5 }, g);
  // the rings of the long tail
  for (let ry = -4; ry < 146; ry += 9) {
    const half = Math.max(3, halfWidth(ry) - 4);
    svg("path", { d: `M ${-half} ${ry} Q 0 ${ry + 5} ${half} ${ry}`, fill: "none", stroke: line, "stroke-width": 2.4, opacity: 0.38 }, g);
  }
  svg("path", { d: "M -22 -100 C -29 -50 -26 30 -12 112", fill: "none", stroke: "#fff", "stroke-width": 6, "stroke-linecap": "round", opacity: 0.5 }, g);
  return wrap;
}

function bodyPath(dx, dy) {
  const p = (x, y) => `${x + dx} ${y + dy}`;
  return `M ${p(0, -124)} C ${p(30, -124)} ${p(40, -100)} ${p(40, -62)} C ${p(40, -22)} ${p(36, 20)} ${p(28, 60)} ` +
    `C ${p(20, 100)} ${p(11, 138)} ${p(0, 152)} C ${p(-11, 138)} ${p(-20, 100)} ${p(-28, 60)} ` +
    `C ${p(-36, 20)} ${p(-40, -22)} ${p(-40, -62)} C ${p(-40, -100)} ${p(-30, -124)} ${p(0, -124)} Z`;
}

// Half the tail's width at a height of the mite's own drawing.
function halfWidth(y) {
  if (y < -20) return 40;
  const f = (y + 20) / 172;
  return 40 * (1 - f * f * 0.55) * (1 - Math.pow(f, 3));
}

// A mite that tweens can carry (pos: x, y), bob (bob: y) and turn about its own centre
// (turn: rotation) without the three sharing one transform.
function actor(parent, x, y, scale, angle) {
  const pos = svg("g", {}, parent);
  const bob = svg("g", {}, pos);
  const turn = svg("g", {}, bob);
  mite(turn, 0, 0, scale, 0);
  gsap.set(pos, { x, y });
  gsap.set(turn, { rotation: angle || 0, svgOrigin: "0 0" });
  return { pos, bob, turn };
}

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

// The scene's heading: a title, and a smaller line under it.
function title(scene, tl, big, small, at, smallClass) {
  const head = html("div", "heading", null, scene);
  const b = html("div", "label big", big, head);
  tl.fromTo(b, { opacity: 0, y: 40 }, { opacity: 1, y: 0, duration: 0.5, ease: "power3.out" }, at);
  moving(b, at, at + 0.5);
  if (small) {
    const s = html("div", "label small" + (smallClass ? " " + smallClass : ""), small, head);
    tl.fromTo(s, { opacity: 0, y: 16 }, { opacity: 0.78, y: 0, duration: 0.5, ease: "power2.out" }, at + 0.3);
    moving(s, at + 0.3, at + 0.8);
  }
  return head;
}

// Skin seen from above through a lens: pores with their hairs and the furrows between them.
function skinPatch(group, rnd, cx, cy, r, pores) {
  svg("circle", { cx, cy, r, fill: "url(#skin-zoom)" }, group);
  for (let i = 0; i < 9; i++) {
    const y = cy - r + (i + 0.5) * (2 * r / 9) + (rnd() - 0.5) * 30;
    svg("path", {
      d: `M ${cx - r} ${y} C ${cx - r / 3} ${y + (rnd() - 0.5) * 90} ${cx + r / 3} ${y + (rnd() - 0.5) * 90} ${cx + r} ${y + (rnd() - 0.5) * 60}`,
      fill: "none", stroke: "#d99478", "stroke-width": 3 + rnd() * 3, opacity: 0.45,
    }, group);
  }
  const spots = [];
  for (let i = 0; i < pores; i++) {
    const a = rnd() * Math.PI * 2, d = Math.sqrt(rnd()) * r * 0.82;
    const x = cx + Math.cos(a) * d, y = cy + Math.sin(a) * d;
    svg("ellipse", { cx: x, cy: y + 3, rx: 22, ry: 15, fill: "#e9a98a" }, group);
    svg("ellipse", { cx: x, cy: y, rx: 17, ry: 11, fill: "#a8614d" }, group);
    svg("path", { d: `M ${x} ${y} q ${12 + rnd() * 20} ${-30 - rnd() * 20} ${30 + rnd() * 30} ${-50 - rnd() * 30}`, fill: "none", stroke: "#5a3a2c", "stroke-width": 5, "stroke-linecap": "round" }, group);
    spots.push([x, y]);
  }
  return spots;
}

// Skin cut open from the side: the outer layer at `surface`, the dermis with its fibres,
// a blood vessel and the fat below.
function skinSection(art, rnd, surface) {
  const skin = svg("g", {}, art);
  const wave = (y) => `M 0 ${y} C 180 ${y - 24} 360 ${y + 24} 540 ${y} C 720 ${y - 24} 900 ${y + 24} 1080 ${y - 4} L 1080 1920 L 0 1920 Z`;
  svg("path", { d: wave(surface), fill: "#eeaa8f" }, skin);
  svg("path", { d: wave(surface + 80), fill: "#f9d6c4" }, skin);
  for (let i = 0; i < 16; i++) {
    const y = surface + 140 + rnd() * (1380 - surface), x = rnd() * 1080;
    svg("path", { d: `M ${x - 90} ${y} q 45 -22 90 0 t 90 0`, fill: "none", stroke: "#f0bba4", "stroke-width": 6, "stroke-linecap": "round", opacity: 0.7 }, skin);
  }
  svg("path", { d: "M 0 1440 C 200 1400 330 1480 560 1430 S 900 1400 1080 1450", fill: "none", stroke: "#d8605a", "stroke-width": 18, opacity: 0.6 }, skin);
  for (let i = 0; i < 20; i++) {
    svg("circle", { cx: rnd() * 1080, cy: 1500 + rnd() * 440, r: 40 + rnd() * 40, fill: "#fbe7b9", stroke: "#f0d08e", "stroke-width": 4 }, skin);
  }
  return skin;
}

// One drawing per sentence.
const SCENES = [
  function face(scene, art, tl, t, rnd) {
    backdrop(art, gradient("face-bg", "radial", [["0", "#ffeadf"], ["1", "#f8cdb8"]], { cx: 0.5, cy: 0.45, r: 0.75 }));
    for (let i = 0; i < 14; i++) {
      svg("circle", { cx: rnd() * 1080, cy: 420 + rnd() * 1400, r: 30 + rnd() * 90, fill: "#fff", opacity: 0.12 + rnd() * 0.12 }, art);
    }
    const person = svg("g", {}, art);
    const skin = gradient("face-skin", "radial", [["0", "#fbd9c2"], ["0.75", "#f2bd9d"], ["1", "#e6a886"]], { cx: 0.5, cy: 0.42, r: 0.62 });
    // sweater, neck, hair behind the head, ears
    svg("path", { d: "M 60 1920 L 90 1520 C 110 1400 250 1345 380 1330 L 560 1330 C 690 1345 830 1400 850 1520 L 880 1920 Z", fill: "#3f8f8c" }, person);
    svg("path", { d: "M 380 1330 Q 470 1420 560 1330", fill: "none", stroke: "#2f706d", "stroke-width": 18, "stroke-linecap": "round" }, person);
    svg("path", { d: "M 410 1150 L 408 1336 Q 470 1390 532 1336 L 530 1150 Z", fill: "#e8ad8c" }, person);
    svg("path", { d: "M 410 1180 Q 470 1240 530 1180 L 530 1230 Q 470 1270 410 1230 Z", fill: "#d89676", opacity: 0.7 }, person);
    svg("path", { d: "M 236 900 C 216 640 330 510 470 510 C 610 510 724 640 704 900 L 716 1230 C 690 1270 630 1262 616 1200 L 324 1200 C 310 1262 250 1270 224 1230 Z", fill: "#4a2c22" }, person);
    for (const ex of [252, 688]) svg("ellipse", { cx: ex, cy: 930, rx: 30, ry: 52, fill: "#eeb292" }, person);
    svg("path", {
      d: "M 470 590 C 612 590 692 700 692 860 C 692 1000 652 1100 582 1170 C 542 1210 506 1226 470 1226 C 434 1226 398 1210 358 1170 C 288 1100 248 1000 248 860 C 248 700 328 590 470 590 Z",
      fill: skin,
    }, person);
    // freckles and pores on the cheeks and nose
    for (let i = 0; i < 46; i++) {
      const side = i % 2 ? 1 : -1, cx = 470 + side * (70 + rnd() * 120), cy = 940 + rnd() * 110;
      svg("circle", { cx, cy, r: 2 + rnd() * 3, fill: "#c98468", opacity: 0.45 + rnd() * 0.3 }, person);
    }
    for (const cx of [350, 590]) svg("ellipse", { cx, cy: 1000, rx: 64, ry: 40, fill: "#f08a7a", opacity: 0.26 }, person);
    // fringe
    svg("path", { d: "M 246 890 C 228 660 350 560 470 560 C 620 560 720 660 694 890 C 676 770 618 704 540 690 C 500 748 400 782 306 770 C 280 810 258 850 246 890 Z", fill: "#5b3629" }, person);
    svg("path", { d: "M 330 660 C 380 610 450 598 520 606", fill: "none", stroke: "#8a5a45", "stroke-width": 10, "stroke-linecap": "round", opacity: 0.7 }, person);
    // brows, eyes, nose, lips
    svg("path", { d: "M 322 820 Q 368 792 420 812", fill: "none", stroke: "#4a2c22", "stroke-width": 13, "stroke-linecap": "round" }, person);
    svg("path", { d: "M 520 812 Q 572 792 618 820", fill: "none", stroke: "#4a2c22", "stroke-width": 13, "stroke-linecap": "round" }, person);
    const iris = gradient("face-iris", "radial", [["0", "#8a6241"], ["1", "#3e2416"]], { cx: 0.5, cy: 0.5, r: 0.5 });
    const eyes = [];
    for (const ex of [370, 570]) {
      const eye = svg("g", {}, person);
      svg("path", { d: `M ${ex - 52} 874 Q ${ex} 832 ${ex + 52} 874 Q ${ex} 906 ${ex - 52} 874 Z`, fill: "#fffaf5" }, eye);
      svg("circle", { cx: ex, cy: 872, r: 23, fill: iris }, eye);
      svg("circle", { cx: ex, cy: 872, r: 10, fill: "#1d1010" }, eye);
      svg("circle", { cx: ex + 8, cy: 864, r: 6, fill: "#fff" }, eye);
      svg("path", { d: `M ${ex - 56} 876 Q ${ex} 826 ${ex + 56} 872`, fill: "none", stroke: "#3a2320", "stroke-width": 7, "stroke-linecap": "round" }, eye);
      eyes.push(eye);
    }
    svg("path", { d: "M 470 880 Q 462 960 442 1002 Q 470 1022 498 1002", fill: "none", stroke: "#c98468", "stroke-width": 8, "stroke-linecap": "round", "stroke-linejoin": "round" }, person);
    svg("path", { d: "M 408 1092 Q 438 1074 470 1086 Q 502 1074 532 1092 Q 500 1106 470 1104 Q 440 1106 408 1092 Z", fill: "#c65a58" }, person);
    svg("path", { d: "M 412 1094 Q 470 1146 528 1094 Q 470 1110 412 1094 Z", fill: "#dc726b" }, person);
    // a few specks on the right cheek: what the lens will show
    const specks = [];
    for (let i = 0; i < 5; i++) specks.push(mite(person, 560 + rnd() * 90, 990 + rnd() * 60, 0.06, rnd() * 360));

    // the lens over the cheek, with the mites it shows
    const lens = svg("g", {}, art);
    const clip = svg("clipPath", { id: "lens-clip" }, DEFS);
    svg("circle", { cx: 770, cy: 1080, r: 182 }, clip);
    svg("path", { d: "M 900 1212 L 1000 1316", stroke: "#2b1d2e", "stroke-width": 50, "stroke-linecap": "round" }, lens);
    svg("path", { d: "M 905 1206 L 990 1294", stroke: "#6d5470", "stroke-width": 12, "stroke-linecap": "round" }, lens);
    const view = svg("g", { "clip-path": "url(#lens-clip)" }, lens);
    skinPatch(view, rnd, 770, 1080, 190, 5);
    // three mites well inside the lens, each by a pore of its own
    const seen = [[-70, -30, -20], [58, -52, 18], [22, 76, 74]].map(([dx, dy, angle]) => mite(view, 770 + dx, 1080 + dy, 0.4, angle));
    svg("circle", { cx: 770, cy: 1080, r: 182, fill: "url(#glass)" }, lens);
    svg("circle", { cx: 770, cy: 1080, r: 190, fill: "none", stroke: "#2b1d2e", "stroke-width": 22 }, lens);
    svg("circle", { cx: 770, cy: 1080, r: 174, fill: "none", stroke: "#fff", "stroke-width": 4, opacity: 0.5 }, lens);

    const found = when(0, "ácaros");
    title(scene, tl, "Ácaros de la cara", "Demodex folliculorum", t.start + 0.1, "sci");
    tl.fromTo(person, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.fromTo(person, { x: 70 }, { x: 0, duration: 0.7, ease: "power2.inOut" }, found - 0.5);
    popIn(tl, specks, when(0, "viven"), 0.08);
    eyes.forEach((eye) => tl.to(eye, { scaleY: 0.08, svgOrigin: "470 872", duration: 0.08, yoyo: true, repeat: 1 }, t.start + 2.4));
    tl.fromTo(lens, { opacity: 0, scale: 0.5, svgOrigin: "770 1080" }, { opacity: 1, scale: 1, duration: 0.55, ease: "back.out(1.6)" }, found - 0.15);
    popIn(tl, seen, found + 0.2, 0.12);
    seen.forEach((m, i) => tl.to(m, { x: i % 2 ? 18 : -14, y: -16, duration: 1.6, ease: "sine.inOut" }, found + 0.7));
  },

  function size(scene, art, tl, t) {
    backdrop(art, "var(--paper)");
    const grid = svg("g", { stroke: "#f3dfcd", "stroke-width": 2 }, art);
    for (let x = 30; x < 1080; x += 56) svg("line", { x1: x, y1: 0, x2: x, y2: 1920 }, grid);
    for (let y = 20; y < 1920; y += 56) svg("line", { x1: 0, y1: y, x2: 1080, y2: y }, grid);

    const ruler = svg("g", {}, art);
    svg("rect", { x: 86, y: 812, width: 916, height: 132, rx: 18, fill: "#c9962e", opacity: 0.35 }, ruler);
    svg("rect", { x: 80, y: 800, width: 916, height: 132, rx: 18, fill: gradient("ruler", "linear", [["0", "#ffe08a"], ["1", "#f4bd45"]], { x1: 0, y1: 0, x2: 0, y2: 1 }), stroke: "var(--ink)", "stroke-width": 5 }, ruler);
    for (let i = 0; i <= 100; i++) {
      const x = 120 + i * 8.4, long = i % 10 === 0 ? 62 : i % 5 === 0 ? 44 : 26;
      svg("line", { x1: x, y1: 800, x2: x, y2: 800 + long, stroke: "var(--ink)", "stroke-width": i % 10 === 0 ? 4 : 2.5 }, ruler);
    }
    svgText(ruler, 120, 1000, "0", { "font-size": 44, fill: "var(--ink)" });
    svgText(ruler, 960, 1000, "1 mm", { "font-size": 44, fill: "var(--ink)" });

    const m = mite(art, 246, 706, 0.84, 90);
    const mark = svg("g", {}, art);
    svg("path", { d: "M 120 634 L 120 610 L 372 610 L 372 634", fill: "none", stroke: "var(--accent)", "stroke-width": 8, "stroke-linecap": "round", "stroke-linejoin": "round" }, mark);
    svg("line", { x1: 120, y1: 760, x2: 120, y2: 800, stroke: "var(--accent)", "stroke-width": 5, "stroke-dasharray": "8 8" }, mark);
    svg("line", { x1: 372, y1: 760, x2: 372, y2: 800, stroke: "var(--accent)", "stroke-width": 5, "stroke-dasharray": "8 8" }, mark);
    svgText(mark, 246, 584, "0,3 mm", { "font-size": 64, fill: "var(--accent)" });

    // an eye that looks for the mite and cannot see it
    const eye = svg("g", {}, art);
    const white = "M 350 1236 Q 540 1096 730 1236 Q 540 1364 350 1236 Z";
    svg("path", { d: white, fill: "#fff", stroke: "var(--ink)", "stroke-width": 8, "stroke-linejoin": "round" }, eye);
    const eyeClip = svg("clipPath", { id: "eye-clip" }, DEFS);
    svg("path", { d: white }, eyeClip);
    const ball = svg("g", { "clip-path": "url(#eye-clip)" }, eye);
    const look = svg("g", { transform: "translate(-44 -30)" }, ball);
    const iris = svg("g", {}, look);
    svg("circle", { cx: 540, cy: 1236, r: 72, fill: gradient("size-iris", "radial", [["0", "#7cc0e0"], ["0.7", "#3a86b0"], ["1", "#23577a"]], { r: 0.5 }) }, iris);
    svg("circle", { cx: 540, cy: 1236, r: 32, fill: "#15151f" }, iris);
    svg("circle", { cx: 560, cy: 1214, r: 13, fill: "#fff" }, iris);
    // lashes along the upper lid, each along the lid's outward normal
    for (let i = 0; i < 7; i++) {
      const u = 0.2 + i * 0.1, x = 350 + 380 * u, y = 1236 * (1 - u) * (1 - u) + 2 * (1 - u) * u * 1096 + 1236 * u * u;
      const dx = 380, dy = 2 * (1 - u) * (1096 - 1236) + 2 * u * (1236 - 1096), n = Math.hypot(dx, dy);
      const nx = dy / n, ny = -dx / n;
      svg("line", { x1: x + nx * 6, y1: y + ny * 6, x2: x + nx * 40, y2: y + ny * 40, stroke: "var(--ink)", "stroke-width": 8, "stroke-linecap": "round" }, eye);
    }
    const slash = svg("path", { d: "M 360 1380 L 720 1090", stroke: "var(--accent)", "stroke-width": 22, "stroke-linecap": "round" }, art);
    slash.setAttribute("stroke-dasharray", 470);

    title(scene, tl, "Un tercio de milímetro", null, t.start + 0.1);
    tl.fromTo(ruler, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.6, ease: "power2.out" }, t.start + 0.2);
    moving(ruler, t.start + 0.2, t.start + 0.8);
    tl.fromTo(m, { opacity: 0, x: -160 }, { opacity: 1, x: 0, duration: 0.8, ease: "power2.out" }, when(1, "tercio") - 0.3);
    tl.fromTo(mark, { opacity: 0 }, { opacity: 1, duration: 0.4 }, when(1, "milímetro"));
    moving(mark, when(1, "milímetro"), when(1, "milímetro") + 0.4);
    // the eye is there from the start, looking up at the ruler; it searches and gives up
    tl.fromTo(eye, { opacity: 0, scale: 0.7, svgOrigin: "540 1236" }, { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(1.8)" }, t.start + 0.6);
    tl.to(look, { x: 0, y: 0, duration: 0.3, ease: "sine.inOut" }, when(1, "nadie") - 0.2);
    tl.to(iris, { x: -70, duration: 0.35, ease: "sine.inOut" }, when(1, "puede"));
    tl.to(iris, { x: 60, duration: 0.5, ease: "sine.inOut" }, when(1, "puede") + 0.4);
    tl.to(iris, { x: 0, duration: 0.35, ease: "sine.inOut" }, when(1, "puede") + 1.0);
    tl.fromTo(slash, { strokeDashoffset: 470 }, { strokeDashoffset: 0, duration: 0.35, ease: "power2.out" }, when(1, "simple"));
  },

  function anatomy(scene, art, tl, t, rnd) {
    backdrop(art, gradient("anatomy-bg", "radial", [["0", "#eef8f2"], ["1", "#cfe7dc"]], { cx: 0.5, cy: 0.47, r: 0.7 }));
    const field = svg("g", {}, art);
    svg("circle", { cx: 540, cy: 900, r: 412, fill: "#f7fcf9" }, field);
    svg("circle", { cx: 540, cy: 900, r: 412, fill: "none", stroke: "#b9d9c9", "stroke-width": 18 }, field);
    svg("circle", { cx: 540, cy: 900, r: 440, fill: "none", stroke: "#cfe7dc", "stroke-width": 6, opacity: 0.8 }, field);
    for (let i = 0; i < 18; i++) {
      const a = rnd() * Math.PI * 2, d = 150 + rnd() * 230;
      svg("circle", { cx: 540 + Math.cos(a) * d, cy: 900 + Math.sin(a) * d, r: 6 + rnd() * 14, fill: "#cfe7dc", opacity: 0.7 }, field);
    }
    const body = svg("g", {}, art);
    const m = mite(body, 540, 900, 2.0, 0);
    const legs = Array.from(m.querySelectorAll(".leg"));
    const claws = Array.from(m.querySelectorAll(".claw"));
    const ruler = svg("g", {}, art);
    svg("path", { d: "M 770 604 L 770 1204 M 752 626 L 770 604 L 788 626 M 752 1182 L 770 1204 L 788 1182", fill: "none", stroke: "var(--accent)", "stroke-width": 7, "stroke-linecap": "round", "stroke-linejoin": "round" }, ruler);
    const tag = html("div", "label tag", "cuerpo alargado", scene);
    tag.style.top = "1354px";

    title(scene, tl, "Ocho patas", null, t.start + 0.1);
    tl.fromTo(field, { opacity: 0, scale: 0.85, svgOrigin: "540 900" }, { opacity: 1, scale: 1, duration: 0.6, ease: "power2.out" }, t.start);
    tl.fromTo(body, { opacity: 0, y: 80 }, { opacity: 1, y: 0, duration: 0.7, ease: "power2.out" }, t.start + 0.1);
    tl.fromTo(legs, { opacity: 0 }, { opacity: 1, duration: 0.2, stagger: 0.1 }, when(2, "ocho") - 0.1);
    tl.fromTo(ruler, { opacity: 0, scaleY: 0.2, svgOrigin: "770 904" }, { opacity: 1, scaleY: 1, duration: 0.5, ease: "power2.out" }, when(2, "cuerpo"));
    tl.fromTo(tag, { opacity: 0, y: 20 }, { opacity: 0.9, y: 0, duration: 0.4 }, when(2, "alargado"));
    moving(tag, when(2, "alargado"), when(2, "alargado") + 0.4);
    tl.to(m, { rotation: 5, yoyo: true, repeat: 3, duration: 0.4, ease: "sine.inOut", svgOrigin: "540 1100" }, when(2, "gusano") - 0.3);
    tl.to(claws, { stroke: "#ff6b4a", duration: 0.25 }, when(2, "garras"));
  },

  function follicle(scene, art, tl, t, rnd) {
    backdrop(art, gradient("air", "linear", [["0", "#d8ecfb"], ["1", "#f3f9ff"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const skin = skinSection(art, rnd, 640);
    // two more follicles further off, fainter, so the cut reads as a stretch of skin
    for (const [x, lean] of [[130, -1], [950, 1]]) {
      const far = svg("g", { opacity: 0.55 }, skin);
      svg("path", { d: `M ${x - 56} 636 C ${x - 36} 660 ${x - 34} 700 ${x - 34} 740 L ${x - 34} 1080 Q ${x} 1130 ${x + 34} 1080 L ${x + 34} 740 C ${x + 34} 700 ${x + 36} 660 ${x + 56} 636 Z`, fill: "#fce7dc", stroke: "#d98f74", "stroke-width": 7 }, far);
      svg("path", { d: `M ${x} 1090 L ${x} 700 C ${x} 620 ${x + lean * 20} 560 ${x + lean * 70} 500`, fill: "none", stroke: "#4a3024", "stroke-width": 14, "stroke-linecap": "round" }, far);
    }
    // the oil gland at the follicle's side
    const gland = svg("g", {}, skin);
    svg("path", { d: "M 664 880 C 700 872 720 876 746 884 L 746 924 C 720 918 700 920 664 926 Z", fill: "#f9e08a", stroke: "#d9a93c", "stroke-width": 5 }, gland);
    for (const [cx, cy, r] of [[790, 860, 62], [862, 906, 54], [800, 956, 52]]) {
      svg("circle", { cx, cy, r, fill: "url(#lobe)", stroke: "#d9a93c", "stroke-width": 6 }, gland);
    }
    const tube = svg("g", {}, art);
    svg("path", { d: "M 356 628 C 394 664 408 720 408 780 L 408 1280 C 408 1372 470 1414 540 1414 C 610 1414 672 1372 672 1280 L 672 780 C 672 720 686 664 724 628 Z", fill: "#fbe3d6", stroke: "#d98f74", "stroke-width": 10 }, tube);
    svg("path", { d: "M 430 780 L 430 1280 C 430 1352 480 1390 540 1390 C 600 1390 650 1352 650 1280 L 650 780", fill: "none", stroke: "#f3c9b5", "stroke-width": 8 }, tube);
    svg("ellipse", { cx: 540, cy: 1362, rx: 92, ry: 52, fill: "#e79c85" }, tube);
    svg("ellipse", { cx: 540, cy: 1384, rx: 40, ry: 22, fill: "#cf6c59" }, tube);
    const hair = svg("path", { d: "M 540 1350 L 540 700 C 540 610 568 566 632 532 C 694 500 774 490 874 500", fill: "none", stroke: "#4a3024", "stroke-width": 28, "stroke-linecap": "round" }, art);
    const len = 1420;
    hair.setAttribute("stroke-dasharray", len);
    const mites = [mite(art, 470, 860, 0.56, 180), mite(art, 610, 1050, 0.56, 182), mite(art, 472, 1236, 0.56, 178)];
    title(scene, tl, "Cabeza abajo", "en el folículo del pelo", t.start + 0.1);
    tl.fromTo(skin, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.6, ease: "power2.out" }, t.start);
    tl.fromTo(tube, { opacity: 0 }, { opacity: 1, duration: 0.5 }, t.start + 0.2);
    tl.fromTo(hair, { strokeDashoffset: len }, { strokeDashoffset: 0, duration: 1.1, ease: "power2.out" }, t.start + 0.3);
    tl.fromTo(mites, { opacity: 0, y: -320 }, { opacity: 1, y: 0, duration: 0.9, ease: "power2.out", stagger: 0.22 }, when(3, "metidos") - 0.2);
    mites.forEach((mm, i) => tl.to(mm, { y: i % 2 ? 16 : -14, duration: 0.45, yoyo: true, repeat: 1, ease: "sine.inOut" }, when(3, "cabeza") + i * 0.12));
  },

  function sebum(scene, art, tl, t, rnd) {
    backdrop(art, gradient("air2", "linear", [["0", "#d8ecfb"], ["1", "#f3f9ff"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const skin = skinSection(art, rnd, 540);
    // the follicle, on the left, with its hair
    svg("path", { d: "M 214 528 C 252 566 268 620 268 680 L 268 1260 C 268 1352 328 1398 394 1398 C 460 1398 520 1352 520 1260 L 520 680 C 520 620 536 566 574 528 Z", fill: "#fbe3d6", stroke: "#d98f74", "stroke-width": 10 }, skin);
    svg("ellipse", { cx: 394, cy: 1350, rx: 84, ry: 48, fill: "#e79c85" }, skin);
    svg("path", { d: "M 394 1340 L 394 640 C 394 570 410 520 450 470", fill: "none", stroke: "#4a3024", "stroke-width": 26, "stroke-linecap": "round" }, skin);
    // the oil gland: a bunch of lobes full of cells, joined to the follicle by a duct
    const gland = svg("g", {}, art);
    svg("path", { d: "M 508 958 C 560 946 610 950 664 962 L 664 1018 C 610 1008 560 1010 508 1016 Z", fill: "#f9e08a", stroke: "#d9a93c", "stroke-width": 6, "stroke-linejoin": "round" }, gland);
    const lobes = [[730, 900, 100], [870, 940, 92], [716, 1080, 96], [862, 1100, 88], [796, 1000, 92]];
    for (const [cx, cy, r] of lobes) svg("circle", { cx, cy, r, fill: "url(#lobe)", stroke: "#d9a93c", "stroke-width": 7 }, gland);
    for (const [cx, cy, r] of lobes) {
      for (let i = 0; i < 6; i++) {
        const a = rnd() * Math.PI * 2, d = rnd() * r * 0.6;
        const x = cx + Math.cos(a) * d, y = cy + Math.sin(a) * d;
        svg("circle", { cx: x, cy: y, r: 16, fill: "#fff3c4", stroke: "#e8c25a", "stroke-width": 3 }, gland);
        svg("circle", { cx: x + 2, cy: y + 1, r: 5, fill: "#d9a93c" }, gland);
      }
    }
    // two mites head down by the duct's mouth, and the drops that reach them
    const mites = [mite(art, 462, 880, 0.55, 180), mite(art, 326, 1110, 0.55, 178)];
    const mouths = [[462, 968], [326, 1196]];
    const drops = [];
    for (let i = 0; i < 12; i++) {
      const [cx, cy, r] = lobes[i % lobes.length];
      const a = rnd() * Math.PI * 2, d = rnd() * r * 0.5;
      drops.push(svg("circle", { cx: cx + Math.cos(a) * d, cy: cy + Math.sin(a) * d, r: 14 + rnd() * 9, fill: "url(#sebum-drop)" }, art));
    }
    title(scene, tl, "Comen sebo", "la grasa de tu piel", t.start + 0.1);
    tl.fromTo(skin, { opacity: 0, y: 50 }, { opacity: 1, y: 0, duration: 0.6, ease: "power2.out" }, t.start);
    tl.fromTo(gland, { opacity: 0, scale: 0.6, svgOrigin: "790 1000" }, { opacity: 1, scale: 1, duration: 0.6, ease: "back.out(1.6)" }, t.start + 0.2);
    tl.fromTo(mites, { opacity: 0, y: -60 }, { opacity: 1, y: 0, duration: 0.6, stagger: 0.15 }, t.start + 0.3);
    popIn(tl, drops, when(4, "sebo") - 0.3, 0.04);
    // the drops run along the duct into the follicle, to a mite's mouth, and are eaten
    drops.forEach((drop, i) => {
      const x0 = Number(drop.getAttribute("cx")), y0 = Number(drop.getAttribute("cy"));
      const [mx, my] = mouths[i % 2];
      const at = when(4, "grasa") - 0.1 + i * 0.12;
      tl.to(drop, { x: 580 - x0, y: 988 - y0, duration: 0.5, ease: "power1.in" }, at);
      tl.to(drop, { x: mx - x0, y: my - y0, duration: 0.5 + (i % 2) * 0.3, ease: "power1.out" }, at + 0.5);
      tl.to(drop, { opacity: 0, scale: 0.2, transformOrigin: "50% 50%", duration: 0.25 }, at + 0.9 + (i % 2) * 0.3);
    });
    tl.to(gland, { scale: 1.04, svgOrigin: "790 1000", duration: 0.22, yoyo: true, repeat: 3, ease: "sine.inOut" }, when(4, "fabrica"));
    mites.forEach((mm, i) => tl.to(mm, { y: 10, duration: 0.25, yoyo: true, repeat: 5, ease: "sine.inOut" }, when(4, "grasa") + 0.6 + i * 0.3));
  },

  function night(scene, art, tl, t, rnd) {
    backdrop(art, gradient("night-sky", "linear", [["0", "#12103a"], ["0.6", "#2a2266"], ["1", "#3b2d78"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    const dawn = svg("rect", { x: 0, y: 0, width: 1080, height: 1300, fill: gradient("dawn", "linear", [["0", "#ff9a6b", 0], ["0.45", "#ff8f70", 0.3], ["0.8", "#ffab70", 0.85], ["1", "#ffd27a", 1]], { x1: 0, y1: 0, x2: 0, y2: 1 }), opacity: 0 }, art);
    const stars = [], twinkle = [];
    for (let i = 0; i < 90; i++) {
      const s = svg("circle", { cx: rnd() * 1080, cy: 40 + rnd() * 1060, r: 1.5 + rnd() * 3.5, fill: "#fff8d0", opacity: 0.4 + rnd() * 0.6 }, art);
      stars.push(s);
      if (i % 6 === 0) twinkle.push(s);
    }
    const moon = svg("g", {}, art);
    svg("circle", { cx: 850, cy: 540, r: 150, fill: "#fff3c4", opacity: 0.08 }, moon);
    svg("circle", { cx: 850, cy: 540, r: 84, fill: "#fff3c4" }, moon);
    svg("circle", { cx: 892, cy: 512, r: 76, fill: "#12103a" }, moon);
    const sun = svg("g", {}, art);
    svg("circle", { cx: 540, cy: 1200, r: 170, fill: "#ffe3a0", opacity: 0.35 }, sun);
    svg("circle", { cx: 540, cy: 1200, r: 104, fill: "#ffd36b" }, sun);
    const ground = svg("g", {}, art);
    svg("path", { d: "M 0 1180 C 200 1150 340 1200 540 1180 C 740 1160 880 1200 1080 1172 L 1080 1920 L 0 1920 Z", fill: "#c0826d" }, ground);
    svg("path", { d: "M 0 1270 C 200 1240 340 1290 540 1270 C 740 1250 880 1290 1080 1262 L 1080 1920 L 0 1920 Z", fill: "#d99a82" }, ground);
    for (let i = 0; i < 12; i++) svg("circle", { cx: rnd() * 1080, cy: 1330 + rnd() * 560, r: 20 + rnd() * 40, fill: "#e6ad95", opacity: 0.6 }, ground);
    // pores opening on the surface, cut away to show the mites inside, each with its hair
    const homes = [190, 890];
    for (const px of homes) {
      svg("path", { d: `M ${px - 84} 1174 C ${px - 56} 1200 ${px - 52} 1232 ${px - 52} 1266 L ${px - 52} 1470 Q ${px} 1526 ${px + 52} 1470 L ${px + 52} 1266 C ${px + 52} 1232 ${px + 56} 1200 ${px + 84} 1174 Z`, fill: "#7c4a3e" }, ground);
      svg("path", { d: `M ${px - 40} 1266 L ${px - 40} 1464 Q ${px} 1506 ${px + 40} 1464 L ${px + 40} 1266`, fill: "none", stroke: "#6a3c32", "stroke-width": 6 }, ground);
    }
    for (const [x, lean, w] of [[190, 1, 14], [890, -1, 14], [330, -0.6, 9], [700, 0.5, 9], [1010, 0.8, 9], [60, -0.7, 9]]) {
      const base = x === 190 || x === 890 ? 1470 : 1180;
      svg("path", { d: `M ${x + lean * 10} ${base} C ${x + lean * 10} 1150 ${x + lean * 40} 1000 ${x + lean * 110} 880`, fill: "none", stroke: "#2e1c18", "stroke-width": w, "stroke-linecap": "round" }, ground);
    }
    scene.classList.add("dark");
    const a = actor(art, homes[0], 1380, 0.68, 0), b = actor(art, homes[1], 1380, 0.68, 0);
    const heart = svg("path", { d: "M 540 960 C 500 910 430 940 462 1000 L 540 1070 L 618 1000 C 650 940 580 910 540 960 Z", fill: "var(--accent)" }, art);
    title(scene, tl, "De noche salen", null, t.start + 0.1);
    tl.fromTo(stars, { opacity: 0 }, { opacity: (i) => 0.4 + ((i * 37) % 60) / 100, duration: 0.6, stagger: 0.005 }, t.start);
    twinkle.forEach((s, i) => tl.to(s, { opacity: 0.15, duration: 0.5, yoyo: true, repeat: 3, ease: "sine.inOut" }, t.start + 0.8 + i * 0.23));
    // Out at "salen", meet at "pareja", home again from "vuelven" to the scene's end; the
    // phases stretch with the narration's pace.
    const out = when(5, "salen"), back = when(5, "vuelven");
    const walk = Math.max(0.4, when(5, "pareja") - out - 1.1), home = Math.max(1.2, t.end - back - 0.15);
    for (const [m, dir, stop, pore] of [[a, 1, 428, homes[0]], [b, -1, 652, homes[1]]]) {
      tl.to(m.pos, { y: 1130, duration: 0.9, ease: "power2.out" }, out);
      tl.to(m.turn, { rotation: 90 * dir, svgOrigin: "0 0", duration: 0.4, ease: "power1.inOut" }, out + 0.8);
      tl.to(m.pos, { x: stop, duration: walk, ease: "sine.inOut" }, out + 1.1);
      tl.to(m.bob, { y: -8, duration: walk / 4, yoyo: true, repeat: 3, ease: "sine.inOut" }, out + 1.1);
      tl.to(m.turn, { rotation: -90 * dir, svgOrigin: "0 0", duration: home * 0.16, ease: "power1.inOut" }, back);
      tl.to(m.pos, { x: pore, duration: home * 0.44, ease: "sine.inOut" }, back + home * 0.15);
      tl.to(m.bob, { y: -8, duration: home * 0.44 / 6, yoyo: true, repeat: 5, ease: "sine.inOut" }, back + home * 0.15);
      tl.to(m.turn, { rotation: -180 * dir, svgOrigin: "0 0", duration: home * 0.14, ease: "power1.inOut" }, back + home * 0.6);
      tl.to(m.pos, { y: 1380, duration: home * 0.26, ease: "power2.in" }, back + home * 0.74);
    }
    popIn(tl, heart, when(5, "pareja"));
    tl.to(heart, { opacity: 0, y: -60, duration: 0.5 }, back);
    const dawnAt = when(5, "amanecer") - 0.3;
    tl.to(dawn, { opacity: 1, duration: 1.4, ease: "power1.inOut" }, dawnAt);
    tl.fromTo(sun, { y: 160 }, { y: 0, duration: 1.6, ease: "power2.out" }, dawnAt);
    tl.to([...stars, moon], { opacity: 0.15, duration: 1.4 }, dawnAt);
  },

  function adults(scene, art, tl, t, rnd) {
    backdrop(art, gradient("adults-bg", "radial", [["0", "#f6f7ff"], ["1", "#dde1fb"]], { cx: 0.5, cy: 0.45, r: 0.75 }));
    const tones = ["#f6d0b4", "#e8b48f", "#c98d66", "#a86b47", "#7d4b31", "#f3c7a6"];
    const hairs = ["#2b1d18", "#5a3629", "#a8653a", "#e0b45e", "#1e1a1a", "#8a8a8a"];
    const shirts = ["#ff8a65", "#4fc3f7", "#9575cd", "#81c784", "#ffb74d", "#f06292", "#4db6ac"];
    const people = [], badges = [];
    for (let row = 0; row < 5; row++) {
      for (let col = 0; col < 6; col++) {
        const g = svg("g", {}, art);
        const x = 165 + col * 150, y = 530 + row * 160;
        const tone = tones[Math.floor(rnd() * tones.length)], hairColor = hairs[Math.floor(rnd() * hairs.length)];
        const style = Math.floor(rnd() * 3);
        svg("path", { d: `M ${x - 58} ${y + 98} Q ${x - 58} ${y + 40} ${x} ${y + 40} Q ${x + 58} ${y + 40} ${x + 58} ${y + 98} Z`, fill: shirts[Math.floor(rnd() * shirts.length)] }, g);
        if (style === 1) svg("path", { d: `M ${x - 40} ${y + 40} L ${x - 44} ${y - 10} Q ${x} ${y - 62} ${x + 44} ${y - 10} L ${x + 40} ${y + 40} Z`, fill: hairColor }, g);
        svg("circle", { cx: x, cy: y, r: 36, fill: tone }, g);
        if (style === 2) svg("circle", { cx: x, cy: y - 42, r: 16, fill: hairColor }, g);
        svg("path", { d: `M ${x - 37} ${y - 2} Q ${x - 36} ${y - 40} ${x} ${y - 40} Q ${x + 36} ${y - 40} ${x + 37} ${y - 2} Q ${x + 10} ${y - 26} ${x - 37} ${y - 2} Z`, fill: hairColor }, g);
        for (const ex of [-12, 12]) svg("circle", { cx: x + ex, cy: y + 4, r: 3.6, fill: "#2b1d2e" }, g);
        svg("path", { d: `M ${x - 10} ${y + 16} Q ${x} ${y + 24} ${x + 10} ${y + 16}`, fill: "none", stroke: "#8a3d3a", "stroke-width": 3.5, "stroke-linecap": "round" }, g);
        people.push(g);
        if (rnd() > 0.07) {
          const badge = svg("g", {}, art);
          svg("circle", { cx: x + 38, cy: y + 30, r: 22, fill: "#fff", stroke: "var(--accent)", "stroke-width": 4 }, badge);
          mite(badge, x + 38, y + 30, 0.11, 35);
          badges.push(badge);
        }
      }
    }
    const shield = svg("g", {}, art);
    svg("path", { d: "M 540 1270 L 640 1306 L 640 1370 C 640 1420 600 1456 540 1476 C 480 1456 440 1420 440 1370 L 440 1306 Z", fill: "#2e9d5b", stroke: "#fff", "stroke-width": 8, "stroke-linejoin": "round" }, shield);
    const check = svg("path", { d: "M 496 1370 L 530 1404 L 590 1334", fill: "none", stroke: "#fff", "stroke-width": 20, "stroke-linecap": "round", "stroke-linejoin": "round" }, shield);
    check.setAttribute("stroke-dasharray", 160);
    title(scene, tl, "Casi todos", "los tenemos", t.start + 0.1);
    popIn(tl, people, t.start + 0.15, 0.02);
    popIn(tl, badges, when(6, "tenemos") - 0.1, 0.025);
    tl.fromTo(shield, { opacity: 0, scale: 0.5, svgOrigin: "540 1370" }, { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(2)" }, when(6, "inofensivos") - 0.1);
    tl.fromTo(check, { strokeDashoffset: 160 }, { strokeDashoffset: 0, duration: 0.4 }, when(6, "inofensivos") + 0.25);
  },

  function crowd(scene, art, tl, t, rnd) {
    backdrop(art, gradient("crowd-bg", "radial", [["0", "#f6d2bd"], ["1", "#e0a58a"]], { cx: 0.5, cy: 0.48, r: 0.72 }));
    const cx = 540, cy = 930, r = 420;
    const clip = svg("clipPath", { id: "crowd-clip" }, DEFS);
    svg("circle", { cx, cy, r }, clip);
    svg("circle", { cx: cx + 10, cy: cy + 16, r: r + 22, fill: "#6d3b30", opacity: 0.2 }, art);
    const view = svg("g", { "clip-path": "url(#crowd-clip)" }, art);
    const pores = skinPatch(view, rnd, cx, cy, r + 10, 8);
    const red = svg("g", { opacity: 0 }, view);
    svg("circle", { cx, cy, r, fill: "#e0403a", opacity: 0.22 }, red);
    for (let i = 0; i < 7; i++) {
      const [px, py] = pores[i % pores.length];
      svg("circle", { cx: px, cy: py, r: 70 + rnd() * 50, fill: gradient("sore" + i, "radial", [["0", "#e0403a", 0.55], ["1", "#e0403a", 0]], { r: 0.5 }) }, red);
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
    const mites = places.map(([x, y]) => mite(view, x, y, 0.24 + rnd() * 0.07, rnd() * 360));
    const rim = svg("g", {}, art);
    svg("circle", { cx, cy, r: r + 4, fill: "url(#glass)", opacity: 0.7 }, rim);
    svg("circle", { cx, cy, r: r + 14, fill: "none", stroke: "#2b1d2e", "stroke-width": 30 }, rim);
    svg("circle", { cx, cy, r: r - 4, fill: "none", stroke: "#fff", "stroke-width": 5, opacity: 0.45 }, rim);
    title(scene, tl, "Demasiados", null, t.start + 0.1);
    tl.fromTo([view, rim], { opacity: 0, scale: 0.9, svgOrigin: `${cx} ${cy}` }, { opacity: 1, scale: 1, duration: 0.5, ease: "power2.out" }, t.start);
    // a few from the start, then more and more, faster and faster
    popIn(tl, mites.slice(0, 6), t.start + 0.1, 0.08);
    const from = when(7, "multiplican") - 0.3, span = when(7, "pueden") - from;
    mites.slice(6).forEach((m, i, rest) => popIn(tl, m, from + span * Math.sqrt((i + 1) / rest.length)));
    mites.forEach((m, i) => tl.to(m, { x: (i % 3 - 1) * 16, y: (i % 2 ? 1 : -1) * 12, duration: 2.4, ease: "sine.inOut" }, when(7, "pueden") - 0.4 + (i % 5) * 0.05));
    tl.to(red, { opacity: 1, duration: 0.9 }, when(7, "irritar"));
  },

  function ending(scene, art, tl, t, rnd) {
    backdrop(art, gradient("room", "linear", [["0", "#1a1640"], ["1", "#2c2560"]], { x1: 0, y1: 0, x2: 0, y2: 1 }));
    // the window, with the night outside
    const win = svg("g", {}, art);
    svg("rect", { x: 96, y: 400, width: 380, height: 440, rx: 18, fill: "#0e0c2a", stroke: "#4b4290", "stroke-width": 18 }, win);
    for (let i = 0; i < 26; i++) svg("circle", { cx: 120 + rnd() * 330, cy: 420 + rnd() * 400, r: 1.5 + rnd() * 3, fill: "#fff8d0", opacity: 0.4 + rnd() * 0.6 }, win);
    svg("circle", { cx: 370, cy: 520, r: 52, fill: "#fff3c4" }, win);
    svg("circle", { cx: 396, cy: 502, r: 48, fill: "#0e0c2a" }, win);
    svg("path", { d: "M 286 400 L 286 840 M 96 620 L 476 620", stroke: "#4b4290", "stroke-width": 12 }, win);
    svg("path", { d: "M 70 380 C 130 520 110 700 70 870 L 40 870 L 40 380 Z M 502 380 C 442 520 462 700 502 870 L 532 870 L 532 380 Z", fill: "#5b4a8b" }, win);
    // a string of small lights across the wall
    const lights = svg("g", {}, art);
    svg("path", { d: "M -20 280 Q 540 420 1100 280", fill: "none", stroke: "#0f0c2a", "stroke-width": 4 }, lights);
    for (let i = 0; i < 13; i++) {
      const u = (i + 0.5) / 13, x = -20 + 1120 * u, y = 280 * (1 - u) * (1 - u) + 2 * (1 - u) * u * 420 + 280 * u * u;
      const color = ["#ffd36b", "#ff8a65", "#81c784", "#4fc3f7"][i % 4];
      svg("circle", { cx: x, cy: y + 16, r: 26, fill: color, opacity: 0.18 }, lights);
      svg("ellipse", { cx: x, cy: y + 16, rx: 9, ry: 13, fill: color }, lights);
    }
    // moonlight on the wall
    svg("path", { d: "M 120 840 L 476 840 L 700 1400 L 200 1400 Z", fill: "#fff3c4", opacity: 0.05 }, art);
    // bed: headboard, pillow, the sleeper, the blanket
    svg("rect", { x: 60, y: 900, width: 960, height: 300, rx: 60, fill: "#4a3d7e" }, art);
    const sleeper = svg("g", {}, art);
    svg("rect", { x: 180, y: 960, width: 720, height: 280, rx: 120, fill: "#dfe4fb" }, sleeper);
    svg("path", { d: "M 220 1200 C 380 1230 700 1230 860 1200", fill: "none", stroke: "#c3c9ec", "stroke-width": 10, "stroke-linecap": "round" }, sleeper);
    svg("path", { d: "M 330 1100 C 300 920 400 850 540 850 C 680 850 780 920 750 1100 C 790 1180 700 1230 640 1220 L 440 1220 C 380 1230 290 1180 330 1100 Z", fill: "#4a2c22" }, sleeper);
    const head = svg("g", {}, sleeper);
    svg("path", { d: "M 540 890 C 640 890 700 960 700 1060 C 700 1160 630 1240 540 1240 C 450 1240 380 1160 380 1060 C 380 960 440 890 540 890 Z", fill: gradient("sleeper-skin", "radial", [["0", "#f8d2b8"], ["1", "#e3a786"]], { cx: 0.42, cy: 0.45, r: 0.6 }) }, head);
    svg("path", { d: "M 382 1040 C 376 940 450 882 544 884 C 640 888 702 950 698 1036 C 676 984 632 954 570 950 C 530 986 450 1004 382 1040 Z", fill: "#5b3629" }, head);
    for (const ex of [480, 600]) {
      svg("path", { d: `M ${ex - 34} 1070 Q ${ex} 1094 ${ex + 34} 1070`, fill: "none", stroke: "#3a2320", "stroke-width": 8, "stroke-linecap": "round" }, head);
      for (const k of [-20, 0, 20]) svg("line", { x1: ex + k, y1: 1086 - Math.abs(k) * 0.25, x2: ex + k * 1.2, y2: 1098, stroke: "#3a2320", "stroke-width": 4, "stroke-linecap": "round" }, head);
    }
    for (const ex of [440, 640]) svg("ellipse", { cx: ex, cy: 1130, rx: 40, ry: 24, fill: "#f08a7a", opacity: 0.3 }, head);
    svg("path", { d: "M 540 1080 Q 532 1122 520 1138 Q 540 1150 560 1138", fill: "none", stroke: "#c98468", "stroke-width": 6, "stroke-linecap": "round", "stroke-linejoin": "round" }, head);
    svg("path", { d: "M 516 1180 Q 540 1196 564 1180", fill: "none", stroke: "#b5574a", "stroke-width": 8, "stroke-linecap": "round" }, head);
    const blanket = svg("g", {}, art);
    svg("path", { d: "M 0 1260 C 200 1210 420 1250 540 1238 C 700 1222 880 1210 1080 1260 L 1080 1920 L 0 1920 Z", fill: "#6c5ce7" }, blanket);
    svg("path", { d: "M 0 1300 C 220 1256 420 1290 540 1280 C 700 1266 880 1256 1080 1300", fill: "none", stroke: "#8c7ef0", "stroke-width": 22 }, blanket);
    for (let i = 0; i < 40; i++) svg("circle", { cx: rnd() * 1080, cy: 1340 + rnd() * 560, r: 5 + rnd() * 6, fill: "#8c7ef0", opacity: 0.8 }, blanket);
    const zs = [];
    [[730, 880, 60], [810, 770, 80], [900, 630, 100]].forEach(([x, y, size], i) => {
      const z = svgText(art, x, y, "z", { "font-size": size, fill: "#fff", opacity: 0.9 });
      zs.push(z);
      const at = when(8, "duermes") - 0.2 + i * 0.4;
      tl.fromTo(z, { opacity: 0, y: 30 }, { opacity: 0.9, y: 0, duration: 0.5 }, at);
      moving(z, at, at + 0.5);
    });
    // the mites going about their night on the face, each with a faint glow to be seen
    const walkers = [];
    const spots = [[450, 1000], [620, 1010], [470, 1160], [600, 1150], [540, 960]];
    spots.forEach(([x, y]) => {
      const w = svg("g", {}, head);
      svg("circle", { cx: x, cy: y, r: 26, fill: "#fff", opacity: 0.1 }, w);
      mite(w, x, y, 0.13, rnd() * 360);
      walkers.push(w);
    });
    scene.classList.add("dark");
    title(scene, tl, "Vida propia", null, when(8, "vida"));
    tl.fromTo(sleeper, { opacity: 0, y: 40 }, { opacity: 1, y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.fromTo(blanket, { y: 120 }, { y: 0, duration: 0.8, ease: "power2.out" }, t.start);
    tl.to(blanket, { y: 8, duration: 1.2, yoyo: true, repeat: 3, ease: "sine.inOut" }, t.start + 0.9);
    popIn(tl, walkers, when(8, "cara"), 0.1);
    walkers.forEach((w, i) => tl.to(w, { x: (i % 2 ? 36 : -36), y: i % 3 ? -24 : 20, duration: 1.8, ease: "sine.inOut" }, when(8, "cara") + 0.6));
    // The "z"s bob for as long as the video has left, never past its end.
    const bobAt = when(8, "duermes") + 1.2;
    // A repeat runs the whole staggered group again: one round is a bob and the stagger.
    const bobs = Math.floor((DURATION - bobAt) / (0.8 + 0.15 * (zs.length - 1)));
    if (bobs > 0) tl.to(zs, { y: -16, duration: 0.8, yoyo: true, repeat: Math.min(bobs, 4) - 1, ease: "sine.inOut", stagger: 0.15 }, bobAt);
  },
];

function buildScenes(tl) {
  const root = document.getElementById("scenes");
  NARRATION.forEach((sentence, index) => {
    const scene = html("section", "clip scene", null, root);
    scene.id = "scene-" + (index + 1);
    scene.dataset.start = String(sentence.start);
    scene.dataset.duration = String(sentence.duration);
    const art = svg("svg", { class: "art", viewBox: "0 0 1080 1920" }, scene);
    SCENES[index](scene, art, tl, sceneTimes(index), seeded(1000 + index));
  });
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

const WORD_IN = 0.22;     // seconds a word takes to fade and sharpen in
const WORD_BLUR = 14;     // pixels of blur it starts from
const WORD_DIM = 0.15;    // seconds a spoken word takes to dim when the next one comes
const DIMMED = 0.55;      // how much of its brightness a word already spoken keeps
const BOX_IN = 0.25;      // seconds the highlight box takes to open
const GROW = 0.14;        // seconds a caption line takes to widen for a new word

// Caption geometry on the 1080 × 1920 frame: where the first line's bar sits, how tall a
// bar is, the gap between two bars, the widest a bar may be, and the room around words.
const CAPTION = { top: 1486, height: 108, gap: 14, maxWidth: 960, pad: 32, space: 0.26 };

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
  // Lines are laid out once, from the words' measured widths (the chunks are in the page,
  // only hidden): as many words per line as fit, each line a bar of its own.
  for (const chunk of chunks) {
    const space = parseFloat(getComputedStyle(chunk.el).fontSize) * CAPTION.space;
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
    // space to the next.
    for (const line of chunk.lines) {
      line.parts.forEach((part, k) => {
        const next = line.parts[k + 1];
        if (part.mark && next && next.mark) part.mark.style.right = `${-(line.space + 4)}px`;
      });
    }
    // Each line's bar holds its own words, so the words read in order inside the chunk.
    chunk.lines.forEach((line, i) => {
      line.bar.style.top = `${CAPTION.top + i * (CAPTION.height + CAPTION.gap)}px`;
      for (const part of line.parts) line.bar.appendChild(part.span);
      chunk.el.appendChild(line.bar);
    });
  }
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
        // the bar's width follows the words spoken so far, each one widening it briefly
        let inner = 0;
        line.parts.forEach((part, k) => {
          const grown = easeGrow(clamp((t - part.w.t) / GROW));
          part.left = inner + (k ? line.space * grown : 0);
          inner = part.left + part.width * grown;
        });
        const first = easeGrow(clamp((t - line.parts[0].w.t) / GROW));
        const width = inner + 2 * CAPTION.pad;
        line.bar.style.opacity = String(first);
        line.bar.style.width = `${width.toFixed(2)}px`;
        line.bar.style.transform = `translateX(${(540 - width / 2).toFixed(2)}px)`;
        for (const part of line.parts) part.span.style.transform = `translateX(${(CAPTION.pad + part.left).toFixed(2)}px)`;
      }
      all.forEach(({ w, span, mark, text }, k) => {
        const next = all[k + 1];
        const shown = easeIn(clamp((t - w.t) / WORD_IN));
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
  const clock = driven(0, draw);
  tl.to(clock, { v: DURATION, duration: DURATION, ease: "none" }, 0);
}

function buildFilm() {
  const tl = gsap.timeline({ paused: true });
  buildDefs();
  buildScenes(tl);
  buildCaptions(tl);
  // The timeline lasts exactly as long as the video, whatever the last tween.
  tl.set({}, {}, DURATION);
  return tl;
}

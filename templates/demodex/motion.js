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

// A Demodex mite, head up, about 300 units long: a short head, a front body with four
// pairs of stubby legs and a long ringed tail.
// The returned group carries no transform of its own, so tweens may move and scale it.
function mite(parent, x, y, scale, angle) {
  const wrap = svg("g", {}, parent);
  const g = svg("g", { transform: `translate(${x} ${y}) rotate(${angle || 0}) scale(${scale})` }, wrap);
  const legs = svg("g", { class: "legs" }, g);
  [-108, -84, -60, -36].forEach((ly) => {
    for (const side of [-1, 1]) {
      svg("path", {
        d: `M ${side * 26} ${ly} L ${side * 56} ${ly + 10} L ${side * 60} ${ly + 24}`,
        fill: "none", stroke: "var(--mite-line)", "stroke-width": 9, "stroke-linecap": "round", "stroke-linejoin": "round",
      }, legs);
    }
  });
  svg("ellipse", { cx: 0, cy: -140, rx: 15, ry: 20, fill: "var(--mite)", stroke: "var(--mite-line)", "stroke-width": 6 }, g);
  svg("path", {
    d: "M 0 -126 C 40 -126 42 -60 36 -20 C 30 60 14 130 0 152 C -14 130 -30 60 -36 -20 C -42 -60 -40 -126 0 -126 Z",
    fill: "var(--mite)", stroke: "var(--mite-line)", "stroke-width": 6,
  }, g);
  for (let ry = -6; ry < 136; ry += 14) {
    const half = Math.max(4, 34 - (ry + 20) * 0.19);
    svg("path", { d: `M ${-half} ${ry} Q 0 ${ry + 6} ${half} ${ry}`, fill: "none", stroke: "var(--mite-line)", "stroke-width": 3, opacity: 0.5 }, g);
  }
  return wrap;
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
  svg("rect", { x: 0, y: 0, width: 1080, height: 1920, fill: color }, art);
}

function popIn(tl, targets, at, stagger) {
  tl.fromTo(targets, { opacity: 0, scale: 0.3, transformOrigin: "50% 50%" },
    { opacity: 1, scale: 1, duration: 0.45, ease: "back.out(2)", stagger: stagger || 0 }, at);
}

function title(scene, tl, big, small, at) {
  const b = html("div", "label big", big, scene);
  tl.fromTo(b, { opacity: 0, y: 40 }, { opacity: 1, y: 0, duration: 0.5, ease: "power3.out" }, at);
  if (small) {
    const s = html("div", "label small", small, scene);
    s.style.top = "400px";
    tl.fromTo(s, { opacity: 0 }, { opacity: 0.75, duration: 0.5 }, at + 0.3);
  }
}

// One drawing per sentence.
const SCENES = [
  function face(scene, art, tl, t, rnd) {
    backdrop(art, "#ffe9dc");
    const head = svg("g", {}, art);
    svg("ellipse", { cx: 540, cy: 1000, rx: 330, ry: 420, fill: "var(--skin)" }, head);
    for (const ex of [420, 660]) svg("ellipse", { cx: ex, cy: 900, rx: 34, ry: 22, fill: "var(--ink)" }, head);
    svg("path", { d: "M 540 930 Q 520 1040 560 1060", fill: "none", stroke: "var(--skin-deep)", "stroke-width": 10, "stroke-linecap": "round" }, head);
    svg("path", { d: "M 440 1170 Q 540 1240 640 1170", fill: "none", stroke: "#b5574a", "stroke-width": 14, "stroke-linecap": "round" }, head);
    for (let i = 0; i < 70; i++) {
      const cx = 330 + rnd() * 180 + (i % 2) * 240, cy = 1010 + rnd() * 130;
      svg("circle", { cx: cx + (i % 2 ? 60 : 0), cy, r: 2 + rnd() * 3, fill: "var(--skin-deep)", opacity: 0.6 }, head);
    }
    const mites = [];
    for (let i = 0; i < 7; i++) mites.push(mite(head, 350 + rnd() * 90, 1030 + rnd() * 90, 0.07, rnd() * 360));
    title(scene, tl, "Ácaros de la cara", "Demodex folliculorum", t.start + 0.1);
    tl.fromTo(head, { scale: 0.9, svgOrigin: "400 1080" }, { scale: 1, duration: 1.2, ease: "power2.out" }, t.start);
    popIn(tl, mites, when(0, "ácaros") - 0.1, 0.06);
    tl.to(head, { scale: 2.6, svgOrigin: "400 1080", duration: 1.4, ease: "power2.inOut" }, when(0, "ácaros"));
  },

  function size(scene, art, tl, t) {
    backdrop(art, "var(--paper)");
    const ruler = svg("g", {}, art);
    svg("rect", { x: 90, y: 1000, width: 900, height: 110, rx: 14, fill: "#ffd36b", stroke: "var(--ink)", "stroke-width": 5 }, ruler);
    for (let i = 0; i <= 20; i++) {
      svg("line", { x1: 90 + i * 45, y1: 1000, x2: 90 + i * 45, y2: i % 10 === 0 ? 1070 : i % 5 === 0 ? 1055 : 1040, stroke: "var(--ink)", "stroke-width": 4 }, ruler);
    }
    for (const [i, label] of [[0, "0"], [20, "1 mm"]]) {
      const tx = svg("text", { x: 90 + i * 45, y: 1160, "text-anchor": "middle", "font-size": 44, "font-weight": 700, fill: "var(--ink)" }, ruler);
      tx.textContent = label;
    }
    const m = mite(art, 90 + 150, 890, 1, 90);
    const bracket = svg("path", { d: "M 90 780 L 90 760 L 390 760 L 390 780", fill: "none", stroke: "var(--accent)", "stroke-width": 8 }, art);
    const measure = svg("text", { x: 240, y: 730, "text-anchor": "middle", "font-size": 64, "font-weight": 800, fill: "var(--accent)" }, art);
    measure.textContent = "0,3 mm";
    title(scene, tl, "Un tercio de milímetro", null, t.start + 0.1);
    tl.fromTo(ruler, { opacity: 0, y: 60 }, { opacity: 1, y: 0, duration: 0.6, ease: "power2.out" }, t.start + 0.2);
    tl.fromTo(m, { opacity: 0 }, { opacity: 1, duration: 0.5 }, when(1, "tercio"));
    tl.fromTo([bracket, measure], { opacity: 0 }, { opacity: 1, duration: 0.4 }, when(1, "milímetro"));
    const eye = svg("g", { opacity: 0 }, art);
    svg("ellipse", { cx: 540, cy: 1450, rx: 150, ry: 80, fill: "#fff", stroke: "var(--ink)", "stroke-width": 8 }, eye);
    svg("circle", { cx: 540, cy: 1450, r: 46, fill: "var(--ink)" }, eye);
    svg("line", { x1: 380, y1: 1560, x2: 700, y2: 1340, stroke: "var(--accent)", "stroke-width": 16, "stroke-linecap": "round" }, eye);
    tl.to(eye, { opacity: 1, duration: 0.4 }, when(1, "nadie"));
  },

  function anatomy(scene, art, tl, t) {
    backdrop(art, "#e8f3ee");
    const m = mite(art, 540, 1000, 2.6, 0);
    const legs = Array.from(m.querySelector(".legs").children);
    title(scene, tl, "Ocho patas", null, t.start + 0.1);
    tl.fromTo(m, { opacity: 0, y: 80 }, { opacity: 1, y: 0, duration: 0.7, ease: "power2.out" }, t.start);
    tl.fromTo(legs, { opacity: 0 }, { opacity: 1, duration: 0.2, stagger: 0.12 }, when(2, "patas") - 0.6);
    const tag = html("div", "label small", "cuerpo alargado", scene);
    tag.style.top = "1430px";
    tl.fromTo(tag, { opacity: 0 }, { opacity: 0.85, duration: 0.4 }, when(2, "alargado"));
    tl.to(m, { rotation: 6, yoyo: true, repeat: 3, duration: 0.5, ease: "sine.inOut", svgOrigin: "540 1000" }, when(2, "gusano"));
  },

  function follicle(scene, art, tl, t, rnd) {
    backdrop(art, "#fbe3d6");
    svg("rect", { x: 0, y: 0, width: 1080, height: 620, fill: "#cfe8ff" }, art);
    svg("path", { d: "M 0 620 Q 270 590 540 620 T 1080 620 L 1080 1920 L 0 1920 Z", fill: "var(--skin)" }, art);
    svg("path", { d: "M 0 760 Q 270 730 540 760 T 1080 760", fill: "none", stroke: "var(--skin-deep)", "stroke-width": 6, opacity: 0.5 }, art);
    const tube = svg("path", { d: "M 450 610 L 440 1500 Q 540 1620 640 1500 L 630 610", fill: "#f9d7c3", stroke: "var(--skin-deep)", "stroke-width": 10 }, art);
    const hair = svg("path", { d: "M 540 1540 C 540 1100 560 700 520 260", fill: "none", stroke: "#4a3024", "stroke-width": 26, "stroke-linecap": "round" }, art);
    const len = 1300;
    hair.setAttribute("stroke-dasharray", len);
    const mites = [mite(art, 485, 1000, 0.42, 180), mite(art, 590, 1160, 0.42, 184), mite(art, 490, 1310, 0.42, 178)];
    title(scene, tl, "Cabeza abajo", "en el folículo del pelo", t.start + 0.1);
    tl.fromTo(tube, { opacity: 0 }, { opacity: 1, duration: 0.5 }, t.start + 0.2);
    tl.fromTo(hair, { strokeDashoffset: len }, { strokeDashoffset: 0, duration: 1, ease: "power2.out" }, t.start + 0.3);
    tl.fromTo(mites, { opacity: 0, y: -260 }, { opacity: 1, y: 0, duration: 0.8, ease: "power2.out", stagger: 0.2 }, when(3, "folículos"));
    for (let i = 0; i < 14; i++) svg("circle", { cx: 120 + rnd() * 840, cy: 820 + rnd() * 1000, r: 6 + rnd() * 10, fill: "var(--skin-deep)", opacity: 0.25 }, art);
  },

  function sebum(scene, art, tl, t, rnd) {
    backdrop(art, "#fbe3d6");
    svg("path", { d: "M 450 300 L 440 1500 Q 540 1620 640 1500 L 630 300", fill: "#f9d7c3", stroke: "var(--skin-deep)", "stroke-width": 10 }, art);
    const gland = svg("path", { d: "M 640 900 C 900 760 1000 1060 860 1180 C 760 1260 660 1160 640 1100 Z", fill: "#fff1b8", stroke: "#d9a93c", "stroke-width": 8 }, art);
    const drops = [];
    for (let i = 0; i < 16; i++) drops.push(svg("circle", { cx: 720 + rnd() * 180, cy: 930 + rnd() * 220, r: 12 + rnd() * 16, fill: "var(--sebum)" }, art));
    const mites = [mite(art, 500, 1060, 0.5, 180), mite(art, 580, 1300, 0.5, 176)];
    title(scene, tl, "Comen sebo", "la grasa de tu piel", t.start + 0.1);
    tl.fromTo(gland, { opacity: 0, scale: 0.6, svgOrigin: "800 1030" }, { opacity: 1, scale: 1, duration: 0.6, ease: "back.out(1.6)" }, t.start + 0.2);
    popIn(tl, drops, when(4, "sebo") - 0.2, 0.04);
    tl.to(drops, { x: -230, y: (i) => 60 + (i % 5) * 50, opacity: 0, duration: 1.4, ease: "power1.in", stagger: 0.08 }, when(4, "grasa"));
    tl.fromTo(mites, { opacity: 0 }, { opacity: 1, duration: 0.4 }, t.start + 0.4);
  },

  function night(scene, art, tl, t, rnd) {
    backdrop(art, "var(--night)");
    const stars = [];
    for (let i = 0; i < 80; i++) stars.push(svg("circle", { cx: rnd() * 1080, cy: rnd() * 1100, r: 2 + rnd() * 4, fill: "#fff8d0" }, art));
    svg("circle", { cx: 820, cy: 330, r: 110, fill: "#fff3c4" }, art);
    svg("circle", { cx: 870, cy: 300, r: 100, fill: "var(--night)" }, art);
    svg("path", { d: "M 0 1300 Q 270 1220 540 1300 T 1080 1300 L 1080 1920 L 0 1920 Z", fill: "#b9836e" }, art);
    const a = mite(art, -120, 1250, 0.45, 80), b = mite(art, 1200, 1290, 0.45, -80);
    scene.classList.add("dark");
    title(scene, tl, "De noche salen", null, t.start + 0.1);
    tl.fromTo(stars, { opacity: 0 }, { opacity: () => 0.4 + rnd() * 0.6, duration: 0.6, stagger: 0.01 }, t.start);
    tl.to(a, { x: 520, duration: 3.4, ease: "power1.inOut" }, when(5, "salen"));
    tl.to(b, { x: -520, duration: 3.4, ease: "power1.inOut" }, when(5, "salen"));
    const heart = svg("path", { d: "M 540 1130 C 500 1080 440 1110 470 1160 L 540 1220 L 610 1160 C 640 1110 580 1080 540 1130 Z", fill: "var(--accent)" }, art);
    popIn(tl, heart, when(5, "pareja"));
  },

  function adults(scene, art, tl, t, rnd) {
    backdrop(art, "#eef0ff");
    const people = [];
    const colors = ["#ff8a65", "#4fc3f7", "#9575cd", "#81c784", "#ffb74d", "#f06292"];
    for (let row = 0; row < 6; row++) {
      for (let col = 0; col < 6; col++) {
        const g = svg("g", {}, art);
        const x = 165 + col * 150, y = 540 + row * 150;
        svg("circle", { cx: x, cy: y - 34, r: 26, fill: "var(--skin)" }, g);
        svg("path", { d: `M ${x - 42} ${y + 50} Q ${x - 42} ${y} ${x} ${y} Q ${x + 42} ${y} ${x + 42} ${y + 50} Z`, fill: colors[Math.floor(rnd() * colors.length)] }, g);
        if (rnd() > 0.06) svg("circle", { cx: x + 22, cy: y - 50, r: 9, fill: "var(--mite-line)", class: "dot" }, g);
        people.push(g);
      }
    }
    title(scene, tl, "Casi todos", "los tenemos", t.start + 0.1);
    popIn(tl, people, t.start + 0.2, 0.02);
    const dots = Array.from(scene.querySelectorAll(".dot"));
    tl.fromTo(dots, { opacity: 0 }, { opacity: 1, duration: 0.2, stagger: 0.015 }, when(6, "tenemos"));
    const check = svg("path", { d: "M 450 1450 L 515 1505 L 630 1390", fill: "none", stroke: "#2e9d5b", "stroke-width": 34, "stroke-linecap": "round", "stroke-linejoin": "round" }, art);
    check.setAttribute("stroke-dasharray", 300);
    tl.fromTo(check, { strokeDashoffset: 300 }, { strokeDashoffset: 0, duration: 0.5 }, when(6, "inofensivos"));
  },

  function crowd(scene, art, tl, t, rnd) {
    backdrop(art, "var(--skin)");
    const glow = svg("rect", { x: 0, y: 0, width: 1080, height: 1920, fill: "#e0403a", opacity: 0 }, art);
    const mites = [];
    for (let i = 0; i < 64; i++) mites.push(mite(art, 90 + rnd() * 900, 640 + rnd() * 1000, 0.16 + rnd() * 0.06, rnd() * 360));
    title(scene, tl, "Demasiados", null, t.start + 0.1);
    const span = when(7, "demasiado") - t.start + 0.2;
    mites.forEach((m, i) => popIn(tl, m, t.start + span * Math.log2(i + 2) / 6));
    tl.to(glow, { opacity: 0.35, duration: 0.8 }, when(7, "irritar"));
  },

  function ending(scene, art, tl, t, rnd) {
    backdrop(art, "var(--night)");
    for (let i = 0; i < 60; i++) svg("circle", { cx: rnd() * 1080, cy: rnd() * 600, r: 2 + rnd() * 3, fill: "#fff8d0", opacity: 0.3 + rnd() * 0.6 }, art);
    const face = svg("g", {}, art);
    svg("ellipse", { cx: 540, cy: 1060, rx: 300, ry: 380, fill: "var(--skin)" }, face);
    for (const ex of [430, 650]) svg("path", { d: `M ${ex - 40} 980 Q ${ex} 1010 ${ex + 40} 980`, fill: "none", stroke: "var(--ink)", "stroke-width": 10, "stroke-linecap": "round" }, face);
    svg("path", { d: "M 490 1240 Q 540 1265 590 1240", fill: "none", stroke: "#b5574a", "stroke-width": 10, "stroke-linecap": "round" }, face);
    const zs = [];
    for (let i = 0; i < 3; i++) {
      const z = svg("text", { x: 800 + i * 60, y: 760 - i * 80, "font-size": 70 + i * 20, "font-weight": 800, fill: "#fff" }, art);
      z.textContent = "z";
      zs.push(z);
    }
    const walkers = [];
    for (let i = 0; i < 5; i++) walkers.push(mite(face, 380 + rnd() * 320, 1080 + rnd() * 140, 0.08, rnd() * 360));
    scene.classList.add("dark");
    title(scene, tl, "Vida propia", null, when(8, "vida"));
    tl.fromTo(face, { opacity: 0 }, { opacity: 1, duration: 0.6 }, t.start);
    tl.fromTo(zs, { opacity: 0, y: 30 }, { opacity: 1, y: 0, duration: 0.5, stagger: 0.4 }, when(8, "duermes") - 0.2);
    popIn(tl, walkers, when(8, "cara"), 0.1);
    walkers.forEach((w, i) => tl.to(w, { x: (i % 2 ? 40 : -40), y: -30, duration: 1.6, ease: "sine.inOut" }, when(8, "cara") + 0.6));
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
const DIMMED = 0.55;      // opacity of a word already spoken
const BOX_IN = 0.25;      // seconds the highlight box takes to open

// Word-by-word captions in chunks: a chunk shows from its first word until the next chunk
// begins; each word fades and sharpens in when it is spoken, the earlier ones dim when the
// next one comes, and chosen words get a box. One tween spans the timeline and draws them
// from the time alone, so they are right wherever playback jumps.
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
      html("span", "text", w.w, span); // after the box, so it paints above it
      return { w, span, mark };
    });
    return { el, parts, start: words[0].t, end: index + 1 < groups.length ? groups[index + 1][0].t : DURATION };
  });
  const clamp = (v) => Math.min(1, Math.max(0, v));
  const easeIn = gsap.parseEase("power1.out");
  const draw = (t) => {
    for (const chunk of chunks) {
      const on = chunk.start <= t && t < chunk.end;
      chunk.el.style.visibility = on ? "visible" : "hidden";
      if (!on) continue;
      chunk.parts.forEach(({ w, span, mark }, k) => {
        const next = chunk.parts[k + 1];
        const shown = easeIn(clamp((t - w.t) / WORD_IN));
        const dim = next ? clamp((t - next.w.t) / WORD_DIM) : 0;
        span.style.opacity = String(shown * (1 - (1 - DIMMED) * dim));
        span.style.filter = `blur(${((1 - shown) * WORD_BLUR).toFixed(2)}px)`;
        if (mark) mark.style.transform = `scaleX(${easeIn(clamp((t - w.t) / BOX_IN))})`;
      });
    }
  };
  const clock = driven(0, draw);
  tl.to(clock, { v: DURATION, duration: DURATION, ease: "none" }, 0);
}

function buildFilm() {
  const tl = gsap.timeline({ paused: true });
  buildScenes(tl);
  buildCaptions(tl);
  // The timeline lasts exactly as long as the video, whatever the last tween.
  tl.set({}, {}, DURATION);
  return tl;
}

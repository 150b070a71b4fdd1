// Outspend your competitors: a narrated explainer of the LTV to CAC ratio. Everything is
// built once at load and animated by one paused timeline whose tweens sit at absolute times
// taken from the narration table.

// The narration's words and the second each is spoken, written by
// scripts/template-narration.py from the synthesis itself; remake it there, not here.
// narration:begin
const NARRATION = [
  {"start": 0.0, "duration": 5.745, "words": [
    {"w": "Why", "t": 0.675, "e": 0.845},
    {"w": "can", "t": 0.845, "e": 1.06},
    {"w": "some", "t": 1.06, "e": 1.335},
    {"w": "companies", "t": 1.335, "e": 1.985},
    {"w": "outspend", "t": 1.985, "e": 2.59},
    {"w": "every", "t": 2.59, "e": 2.97},
    {"w": "competitor,", "t": 2.97, "e": 3.88},
    {"w": "and", "t": 4.015, "e": 4.17},
    {"w": "still", "t": 4.17, "e": 4.44},
    {"w": "win?", "t": 4.44, "e": 4.77}
  ]},
  {"start": 5.745, "duration": 5.916, "words": [
    {"w": "It", "t": 5.995, "e": 6.101},
    {"w": "comes", "t": 6.101, "e": 6.426},
    {"w": "down", "t": 6.426, "e": 6.731},
    {"w": "to", "t": 6.731, "e": 6.841},
    {"w": "one", "t": 6.841, "e": 7.115},
    {"w": "ratio:", "t": 7.115, "e": 7.785},
    {"w": "lifetime", "t": 7.92, "e": 8.415},
    {"w": "value", "t": 8.415, "e": 8.811},
    {"w": "to", "t": 8.811, "e": 8.936},
    {"w": "customer", "t": 8.936, "e": 9.521},
    {"w": "acquisition", "t": 9.521, "e": 10.295},
    {"w": "cost.", "t": 10.295, "e": 10.775}
  ]},
  {"start": 11.661, "duration": 6.746, "words": [
    {"w": "Lifetime", "t": 11.911, "e": 12.406},
    {"w": "value,", "t": 12.406, "e": 12.946},
    {"w": "or", "t": 13.081, "e": 13.261},
    {"w": "LTV,", "t": 13.261, "e": 14.006},
    {"w": "is", "t": 14.141, "e": 14.286},
    {"w": "the", "t": 14.286, "e": 14.376},
    {"w": "gross", "t": 14.376, "e": 14.701},
    {"w": "profit", "t": 14.701, "e": 15.291},
    {"w": "a", "t": 15.366, "e": 15.416},
    {"w": "customer", "t": 15.416, "e": 16.001},
    {"w": "brings", "t": 16.001, "e": 16.331},
    {"w": "you", "t": 16.331, "e": 16.461},
    {"w": "while", "t": 16.461, "e": 16.766},
    {"w": "they", "t": 16.766, "e": 16.941},
    {"w": "stay.", "t": 16.941, "e": 17.446}
  ]},
  {"start": 18.407, "duration": 6.8, "words": [
    {"w": "Say", "t": 18.657, "e": 18.966},
    {"w": "a", "t": 18.966, "e": 19.021},
    {"w": "customer", "t": 19.021, "e": 19.576},
    {"w": "pays", "t": 19.576, "e": 19.941},
    {"w": "fifty", "t": 19.941, "e": 20.351},
    {"w": "dollars", "t": 20.351, "e": 20.936},
    {"w": "a", "t": 21.076, "e": 21.127},
    {"w": "month,", "t": 21.127, "e": 21.561},
    {"w": "at", "t": 21.642, "e": 21.787},
    {"w": "an", "t": 21.787, "e": 21.877},
    {"w": "eighty", "t": 21.877, "e": 22.291},
    {"w": "percent", "t": 22.291, "e": 22.772},
    {"w": "margin,", "t": 22.772, "e": 23.272},
    {"w": "for", "t": 23.372, "e": 23.571},
    {"w": "two", "t": 23.571, "e": 23.841},
    {"w": "years.", "t": 23.841, "e": 24.381}
  ]},
  {"start": 25.207, "duration": 4.726, "words": [
    {"w": "That", "t": 25.457, "e": 25.657},
    {"w": "customer", "t": 25.657, "e": 26.227},
    {"w": "is", "t": 26.227, "e": 26.377},
    {"w": "worth", "t": 26.377, "e": 26.627},
    {"w": "nine", "t": 26.627, "e": 26.892},
    {"w": "hundred", "t": 26.892, "e": 27.267},
    {"w": "and", "t": 27.267, "e": 27.447},
    {"w": "sixty", "t": 27.447, "e": 27.957},
    {"w": "dollars", "t": 27.957, "e": 28.327},
    {"w": "of", "t": 28.327, "e": 28.452},
    {"w": "profit.", "t": 28.452, "e": 29.057}
  ]},
  {"start": 29.933, "duration": 5.94, "words": [
    {"w": "Customer", "t": 30.183, "e": 30.753},
    {"w": "acquisition", "t": 30.753, "e": 31.547},
    {"w": "cost,", "t": 31.547, "e": 32.027},
    {"w": "or", "t": 32.127, "e": 32.258},
    {"w": "CAC,", "t": 32.258, "e": 32.682},
    {"w": "is", "t": 32.797, "e": 32.948},
    {"w": "what", "t": 32.948, "e": 33.102},
    {"w": "you", "t": 33.102, "e": 33.252},
    {"w": "spend", "t": 33.252, "e": 33.602},
    {"w": "to", "t": 33.602, "e": 33.727},
    {"w": "win", "t": 33.727, "e": 33.982},
    {"w": "one", "t": 33.982, "e": 34.202},
    {"w": "customer.", "t": 34.202, "e": 34.903}
  ]},
  {"start": 35.873, "duration": 7.19, "words": [
    {"w": "Spend", "t": 36.123, "e": 36.473},
    {"w": "thirty", "t": 36.473, "e": 36.908},
    {"w": "thousand", "t": 36.908, "e": 37.398},
    {"w": "dollars,", "t": 37.398, "e": 37.958},
    {"w": "win", "t": 38.098, "e": 38.308},
    {"w": "one", "t": 38.308, "e": 38.503},
    {"w": "hundred", "t": 38.503, "e": 38.918},
    {"w": "customers,", "t": 38.918, "e": 39.783},
    {"w": "and", "t": 39.923, "e": 40.058},
    {"w": "your", "t": 40.058, "e": 40.273},
    {"w": "CAC", "t": 40.273, "e": 40.593},
    {"w": "is", "t": 40.593, "e": 40.888},
    {"w": "three", "t": 40.968, "e": 41.208},
    {"w": "hundred", "t": 41.208, "e": 41.623},
    {"w": "dollars.", "t": 41.623, "e": 42.218}
  ]},
  {"start": 43.063, "duration": 4.381, "words": [
    {"w": "Divide", "t": 43.313, "e": 43.689},
    {"w": "the", "t": 43.689, "e": 43.749},
    {"w": "two,", "t": 43.749, "e": 44.124},
    {"w": "and", "t": 44.258, "e": 44.394},
    {"w": "you", "t": 44.394, "e": 44.548},
    {"w": "get", "t": 44.548, "e": 44.754},
    {"w": "a", "t": 44.754, "e": 44.788},
    {"w": "ratio", "t": 44.788, "e": 45.319},
    {"w": "of", "t": 45.319, "e": 45.428},
    {"w": "about", "t": 45.428, "e": 45.684},
    {"w": "three", "t": 45.684, "e": 45.924},
    {"w": "to", "t": 45.924, "e": 46.083},
    {"w": "one.", "t": 46.083, "e": 46.468}
  ]},
  {"start": 47.444, "duration": 4.256, "words": [
    {"w": "Three", "t": 47.694, "e": 47.934},
    {"w": "to", "t": 47.934, "e": 48.094},
    {"w": "one", "t": 48.094, "e": 48.339},
    {"w": "is", "t": 48.339, "e": 48.489},
    {"w": "the", "t": 48.489, "e": 48.594},
    {"w": "classic", "t": 48.594, "e": 49.209},
    {"w": "mark", "t": 49.209, "e": 49.614},
    {"w": "of", "t": 49.729, "e": 49.839},
    {"w": "a", "t": 49.839, "e": 49.894},
    {"w": "healthy", "t": 49.894, "e": 50.334},
    {"w": "business.", "t": 50.334, "e": 50.889}
  ]},
  {"start": 51.7, "duration": 3.97, "words": [
    {"w": "Below", "t": 51.95, "e": 52.164},
    {"w": "one,", "t": 52.164, "e": 52.549},
    {"w": "every", "t": 52.685, "e": 53.025},
    {"w": "new", "t": 53.025, "e": 53.19},
    {"w": "customer", "t": 53.19, "e": 53.775},
    {"w": "loses", "t": 53.775, "e": 54.19},
    {"w": "you", "t": 54.19, "e": 54.295},
    {"w": "money.", "t": 54.295, "e": 54.7}
  ]},
  {"start": 55.67, "duration": 4.85, "words": [
    {"w": "Far", "t": 55.92, "e": 56.205},
    {"w": "above", "t": 56.205, "e": 56.405},
    {"w": "five,", "t": 56.405, "e": 56.91},
    {"w": "you", "t": 56.99, "e": 57.225},
    {"w": "are", "t": 57.225, "e": 57.325},
    {"w": "probably", "t": 57.325, "e": 57.97},
    {"w": "leaving", "t": 57.97, "e": 58.31},
    {"w": "growth", "t": 58.31, "e": 58.72},
    {"w": "on", "t": 58.8, "e": 58.945},
    {"w": "the", "t": 58.945, "e": 59.01},
    {"w": "table.", "t": 59.01, "e": 59.545}
  ]},
  {"start": 60.52, "duration": 5.471, "words": [
    {"w": "Time", "t": 60.77, "e": 61.09},
    {"w": "matters", "t": 61.09, "e": 61.601},
    {"w": "too:", "t": 61.601, "e": 61.976},
    {"w": "how", "t": 62.111, "e": 62.355},
    {"w": "many", "t": 62.355, "e": 62.711},
    {"w": "months", "t": 62.711, "e": 63.215},
    {"w": "until", "t": 63.296, "e": 63.626},
    {"w": "a", "t": 63.626, "e": 63.651},
    {"w": "customer", "t": 63.651, "e": 64.205},
    {"w": "pays", "t": 64.205, "e": 64.55},
    {"w": "you", "t": 64.55, "e": 64.655},
    {"w": "back?", "t": 64.655, "e": 65.081}
  ]},
  {"start": 65.991, "duration": 6.635, "words": [
    {"w": "At", "t": 66.241, "e": 66.396},
    {"w": "forty", "t": 66.396, "e": 66.856},
    {"w": "dollars", "t": 66.856, "e": 67.226},
    {"w": "of", "t": 67.226, "e": 67.351},
    {"w": "profit", "t": 67.351, "e": 67.956},
    {"w": "a", "t": 68.056, "e": 68.106},
    {"w": "month,", "t": 68.106, "e": 68.541},
    {"w": "a", "t": 68.621, "e": 68.676},
    {"w": "three", "t": 68.676, "e": 68.916},
    {"w": "hundred", "t": 68.916, "e": 69.331},
    {"w": "dollar", "t": 69.331, "e": 69.596},
    {"w": "CAC", "t": 69.596, "e": 70.021},
    {"w": "pays", "t": 70.106, "e": 70.436},
    {"w": "back", "t": 70.436, "e": 70.721},
    {"w": "in", "t": 70.721, "e": 70.836},
    {"w": "under", "t": 70.836, "e": 71.136},
    {"w": "eight", "t": 71.136, "e": 71.331},
    {"w": "months.", "t": 71.331, "e": 71.816}
  ]},
  {"start": 72.626, "duration": 4.871, "words": [
    {"w": "Now", "t": 72.876, "e": 73.091},
    {"w": "the", "t": 73.091, "e": 73.192},
    {"w": "key", "t": 73.192, "e": 73.437},
    {"w": "insight:", "t": 73.437, "e": 73.947},
    {"w": "acquisition", "t": 74.022, "e": 74.737},
    {"w": "gets", "t": 74.737, "e": 75.026},
    {"w": "more", "t": 75.026, "e": 75.281},
    {"w": "expensive", "t": 75.281, "e": 75.977},
    {"w": "as", "t": 75.977, "e": 76.092},
    {"w": "you", "t": 76.092, "e": 76.231},
    {"w": "grow.", "t": 76.231, "e": 76.536}
  ]},
  {"start": 77.497, "duration": 6.37, "words": [
    {"w": "The", "t": 77.747, "e": 77.832},
    {"w": "cheapest", "t": 77.832, "e": 78.367},
    {"w": "channels", "t": 78.367, "e": 78.877},
    {"w": "fill", "t": 78.877, "e": 79.132},
    {"w": "up", "t": 79.132, "e": 79.312},
    {"w": "first,", "t": 79.312, "e": 79.777},
    {"w": "and", "t": 79.877, "e": 80.017},
    {"w": "every", "t": 80.017, "e": 80.397},
    {"w": "extra", "t": 80.397, "e": 80.847},
    {"w": "customer", "t": 80.847, "e": 81.547},
    {"w": "costs", "t": 81.682, "e": 82.112},
    {"w": "a", "t": 82.112, "e": 82.147},
    {"w": "little", "t": 82.147, "e": 82.537},
    {"w": "more.", "t": 82.537, "e": 82.892}
  ]},
  {"start": 83.867, "duration": 5.876, "words": [
    {"w": "A", "t": 84.117, "e": 84.172},
    {"w": "company", "t": 84.172, "e": 84.762},
    {"w": "with", "t": 84.762, "e": 84.947},
    {"w": "a", "t": 84.947, "e": 84.992},
    {"w": "higher", "t": 84.992, "e": 85.317},
    {"w": "lifetime", "t": 85.317, "e": 85.812},
    {"w": "value", "t": 85.812, "e": 86.353},
    {"w": "can", "t": 86.488, "e": 86.677},
    {"w": "afford", "t": 86.677, "e": 87.062},
    {"w": "to", "t": 87.062, "e": 87.177},
    {"w": "climb", "t": 87.177, "e": 87.552},
    {"w": "further", "t": 87.552, "e": 87.993},
    {"w": "up", "t": 87.993, "e": 88.158},
    {"w": "that", "t": 88.158, "e": 88.368},
    {"w": "curve.", "t": 88.368, "e": 88.832}
  ]},
  {"start": 89.743, "duration": 6.585, "words": [
    {"w": "It", "t": 89.993, "e": 90.083},
    {"w": "can", "t": 90.083, "e": 90.278},
    {"w": "bid", "t": 90.278, "e": 90.473},
    {"w": "more", "t": 90.473, "e": 90.713},
    {"w": "for", "t": 90.713, "e": 90.963},
    {"w": "ads,", "t": 90.963, "e": 91.328},
    {"w": "hire", "t": 91.408, "e": 91.758},
    {"w": "more", "t": 91.758, "e": 91.993},
    {"w": "sales", "t": 91.993, "e": 92.473},
    {"w": "people,", "t": 92.473, "e": 93.023},
    {"w": "and", "t": 93.158, "e": 93.313},
    {"w": "still", "t": 93.313, "e": 93.583},
    {"w": "profit", "t": 93.583, "e": 94.123},
    {"w": "on", "t": 94.123, "e": 94.278},
    {"w": "every", "t": 94.278, "e": 94.658},
    {"w": "customer.", "t": 94.658, "e": 95.358}
  ]},
  {"start": 96.328, "duration": 5.551, "words": [
    {"w": "Its", "t": 96.578, "e": 96.778},
    {"w": "rivals,", "t": 96.778, "e": 97.453},
    {"w": "with", "t": 97.594, "e": 97.763},
    {"w": "weaker", "t": 97.763, "e": 98.113},
    {"w": "value,", "t": 98.113, "e": 98.653},
    {"w": "hit", "t": 98.788, "e": 98.993},
    {"w": "their", "t": 98.993, "e": 99.163},
    {"w": "limit", "t": 99.163, "e": 99.453},
    {"w": "early,", "t": 99.453, "e": 99.798},
    {"w": "and", "t": 99.933, "e": 100.074},
    {"w": "have", "t": 100.074, "e": 100.268},
    {"w": "to", "t": 100.268, "e": 100.393},
    {"w": "stop.", "t": 100.393, "e": 100.893}
  ]},
  {"start": 101.879, "duration": 7.031, "words": [
    {"w": "That", "t": 102.129, "e": 102.314},
    {"w": "is", "t": 102.314, "e": 102.459},
    {"w": "how", "t": 102.459, "e": 102.659},
    {"w": "you", "t": 102.659, "e": 102.894},
    {"w": "outspend", "t": 102.894, "e": 103.504},
    {"w": "your", "t": 103.504, "e": 103.714},
    {"w": "competitors:", "t": 103.714, "e": 104.789},
    {"w": "not", "t": 104.929, "e": 105.164},
    {"w": "with", "t": 105.164, "e": 105.329},
    {"w": "a", "t": 105.329, "e": 105.374},
    {"w": "bigger", "t": 105.374, "e": 105.699},
    {"w": "budget,", "t": 105.699, "e": 106.059},
    {"w": "but", "t": 106.134, "e": 106.289},
    {"w": "with", "t": 106.289, "e": 106.449},
    {"w": "more", "t": 106.449, "e": 106.674},
    {"w": "valuable", "t": 106.674, "e": 107.219},
    {"w": "customers.", "t": 107.219, "e": 108.084}
  ]},
  {"start": 108.91, "duration": 6.74, "words": [
    {"w": "Raise", "t": 109.16, "e": 109.465},
    {"w": "retention,", "t": 109.465, "e": 110.225},
    {"w": "raise", "t": 110.359, "e": 110.704},
    {"w": "prices,", "t": 110.704, "e": 111.41},
    {"w": "expand", "t": 111.55, "e": 112.06},
    {"w": "your", "t": 112.06, "e": 112.294},
    {"w": "best", "t": 112.294, "e": 112.609},
    {"w": "accounts,", "t": 112.609, "e": 113.185},
    {"w": "and", "t": 113.324, "e": 113.475},
    {"w": "the", "t": 113.475, "e": 113.535},
    {"w": "ratio", "t": 113.535, "e": 114.074},
    {"w": "does", "t": 114.074, "e": 114.299},
    {"w": "the", "t": 114.299, "e": 114.38},
    {"w": "rest.", "t": 114.38, "e": 114.775}
  ]},
  {"start": 115.65, "duration": 5.95, "words": [
    {"w": "Know", "t": 115.9, "e": 116.095},
    {"w": "your", "t": 116.095, "e": 116.345},
    {"w": "LTV", "t": 116.345, "e": 117.105},
    {"w": "to", "t": 117.24, "e": 117.37},
    {"w": "CAC", "t": 117.37, "e": 117.71},
    {"w": "ratio,", "t": 117.71, "e": 118.375},
    {"w": "and", "t": 118.51, "e": 118.645},
    {"w": "you", "t": 118.645, "e": 118.775},
    {"w": "know", "t": 118.775, "e": 118.985},
    {"w": "how", "t": 118.985, "e": 119.23},
    {"w": "hard", "t": 119.23, "e": 119.52},
    {"w": "you", "t": 119.52, "e": 119.665},
    {"w": "can", "t": 119.665, "e": 119.885},
    {"w": "push.", "t": 119.885, "e": 120.275}
  ]}
];
// narration:end

const DURATION = Number(document.getElementById("root").dataset.duration);
const SVG_NS = "http://www.w3.org/2000/svg";
const CAPTION_HOLD = 1.6;
const CAPTION_FADE = 0.12;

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

function label(parent, x, y, text, attrs) {
  const el = svg("text", Object.assign({ x, y, fill: "var(--muted)", "font-size": 36, "font-weight": 600, "text-anchor": "middle" }, attrs), parent);
  el.textContent = text;
  return el;
}

// The time a word of a sentence is spoken, found by its letters and digits.
function when(index, word) {
  const found = NARRATION[index].words.find((w) => w.w.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase() === word);
  return found ? found.t : NARRATION[index].start;
}

function enter(tl, targets, at, from) {
  tl.fromTo(targets, Object.assign({ opacity: 0, y: 50 }, from), { opacity: 1, y: 0, x: 0, duration: 0.55, ease: "power3.out", stagger: 0.08 }, at);
}

function heading(scene, tl, kicker, text, at) {
  const k = html("div", "kicker", kicker, scene);
  const h = html("div", "headline", null, scene);
  h.innerHTML = text; // texts of this file only
  enter(tl, [k, h], at);
  return h;
}

// An object whose property "v" applies every value the timeline gives it. Tweens set it
// on every render, also when a seek suppresses callbacks, so what it drives always
// matches the time.
function driven(initial, apply) {
  let value = initial;
  apply(value);
  return {
    get v() { return value; },
    set v(next) { value = next; apply(next); },
  };
}

// A number that counts from one value to another.
function counter(tl, el, from, to, at, duration, format) {
  const state = driven(from, (v) => { el.textContent = format(v); });
  tl.to(state, { v: to, duration, ease: "power2.out" }, at);
}

const dollars = (v) => "$" + Math.round(v).toLocaleString("en-US");

// Vertical bars standing on a base line; each grows at its own time.
function bars(art, tl, { x, base, width, gap, max, height, items }) {
  return items.map((item, i) => {
    const left = x + i * (width + gap);
    const h = (item.value / max) * height;
    const bar = svg("rect", { x: left, y: base - h, width, height: h, rx: 18, fill: item.color }, art);
    const name = label(art, left + width / 2, base + 56, item.label, { "font-size": 40 });
    const value = label(art, left + width / 2, base - h - 26, item.text || "", { fill: "var(--text)", "font-size": 52, "font-weight": 800 });
    tl.fromTo(bar, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: 1, duration: 0.8, ease: "power3.out" }, item.at);
    tl.fromTo([name, value], { opacity: 0 }, { opacity: 1, duration: 0.4 }, item.at + 0.2);
    return bar;
  });
}

function baseline(art, x1, x2, y) {
  return svg("line", { x1, y1: y, x2, y2: y, stroke: "var(--line)", "stroke-width": 4 }, art);
}

// A line drawn along its length.
function draw(tl, path, at, duration) {
  const length = path.getTotalLength();
  path.setAttribute("stroke-dasharray", `${length} ${length}`);
  tl.fromTo(path, { strokeDashoffset: length }, { strokeDashoffset: 0, duration, ease: "power2.inOut" }, at);
}

// The cost of one more customer as a company grows: flat at first, then steeper.
const CURVE = { x: 150, y: 1380, w: 800, h: 700 };
function costAt(u) {
  return 0.08 + 0.92 * Math.pow(u, 2.4);
}
function curvePoint(u) {
  return [CURVE.x + u * CURVE.w, CURVE.y - costAt(u) * CURVE.h];
}
function costCurve(art, tl, at, drawIt) {
  svg("line", { x1: CURVE.x, y1: CURVE.y, x2: CURVE.x + CURVE.w + 20, y2: CURVE.y, stroke: "var(--line)", "stroke-width": 4 }, art);
  svg("line", { x1: CURVE.x, y1: CURVE.y, x2: CURVE.x, y2: CURVE.y - CURVE.h - 40, stroke: "var(--line)", "stroke-width": 4 }, art);
  label(art, CURVE.x + CURVE.w / 2, CURVE.y + 70, "customers won", { "font-size": 36 });
  label(art, CURVE.x - 30, CURVE.y - CURVE.h - 60, "cost of the next customer", { "font-size": 36, "text-anchor": "start" });
  let d = "";
  for (let i = 0; i <= 60; i++) {
    const [px, py] = curvePoint(i / 60);
    d += (i ? " L " : "M ") + px.toFixed(1) + " " + py.toFixed(1);
  }
  const path = svg("path", { d, fill: "none", stroke: "var(--gold)", "stroke-width": 12, "stroke-linecap": "round" }, art);
  if (drawIt) draw(tl, path, at, 1.6);
  return path;
}

// The point where the curve's cost reaches a level (0..1 of the chart's height).
function reach(level) {
  let lo = 0, hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (costAt(mid) < level) lo = mid; else hi = mid;
  }
  return lo;
}

function limitLine(art, tl, level, color, text, at) {
  const y = CURVE.y - level * CURVE.h;
  const line = svg("line", { x1: CURVE.x, y1: y, x2: CURVE.x + CURVE.w, y2: y, stroke: color, "stroke-width": 6, "stroke-dasharray": "18 14" }, art);
  const name = label(art, CURVE.x + CURVE.w, y - 24, text, { fill: color, "text-anchor": "end", "font-size": 40, "font-weight": 800 });
  tl.fromTo([line, name], { opacity: 0 }, { opacity: 1, duration: 0.5 }, at);
}

// A dot that climbs the curve up to where its cost meets a level.
function climber(art, tl, level, color, at, duration) {
  const dot = svg("circle", { cx: 0, cy: 0, r: 22, fill: color, stroke: "var(--bg)", "stroke-width": 6 }, art);
  const state = driven(0, (u) => {
    const [px, py] = curvePoint(u);
    dot.setAttribute("cx", px);
    dot.setAttribute("cy", py);
  });
  tl.fromTo(dot, { opacity: 0 }, { opacity: 1, duration: 0.3 }, at);
  tl.to(state, { v: reach(level), duration, ease: "power1.inOut" }, at);
  return dot;
}

function person(parent, x, y, r, color) {
  const g = svg("g", {}, parent);
  svg("circle", { cx: x, cy: y - r * 1.3, r: r * 0.7, fill: color }, g);
  svg("path", { d: `M ${x - r} ${y + r} Q ${x - r} ${y} ${x} ${y} Q ${x + r} ${y} ${x + r} ${y + r} Z`, fill: color }, g);
  return g;
}

// One drawing per sentence.
const SCENES = [
  function opening(scene, art, tl, s) {
    heading(scene, tl, "Growth economics", "Outspend your <em>competitors</em>", s.start + 0.1);
    baseline(art, 160, 920, 1380);
    bars(art, tl, { x: 220, base: 1380, width: 260, gap: 140, max: 100, height: 620, items: [
      { label: "you", value: 92, color: "var(--ltv)", at: when(0, "outspend") },
      { label: "them", value: 48, color: "var(--cac)", at: when(0, "competitor") },
    ] });
  },

  function ratio(scene, art, tl, s) {
    const big = html("div", "big-number", null, scene);
    big.style.top = "620px";
    big.innerHTML = '<span style="color:var(--ltv)">LTV</span> : <span style="color:var(--cac)">CAC</span>';
    enter(tl, big, when(1, "ratio") - 0.3);
    const a = html("div", "kicker", "lifetime value", scene), b = html("div", "kicker", "acquisition cost", scene);
    a.style.top = b.style.top = "940px";
    a.style.textAlign = "left";
    b.style.textAlign = "right";
    enter(tl, a, when(1, "lifetime"));
    enter(tl, b, when(1, "acquisition"));
    heading(scene, tl, "One ratio", "It comes down to", s.start + 0.1);
  },

  function lifetime(scene, art, tl, s) {
    heading(scene, tl, "LTV", "<em>Lifetime value</em>: profit while they stay", s.start + 0.1);
    baseline(art, 120, 960, 1380);
    const blocks = [];
    for (let m = 0; m < 24; m++) {
      const h = 60 + m * 24;
      blocks.push(svg("rect", { x: 130 + m * 35, y: 1380 - h, width: 26, height: h, rx: 6, fill: "var(--ltv)", opacity: 0.35 + m * 0.027 }, art));
    }
    label(art, 140, 1440, "month 1", { "text-anchor": "start" });
    label(art, 950, 1440, "month 24", { "text-anchor": "end" });
    tl.fromTo(blocks, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: 1, duration: 0.3, stagger: 0.12, ease: "power2.out" }, when(2, "profit"));
  },

  function example(scene, art, tl, s) {
    heading(scene, tl, "An example", "One customer", s.start + 0.1);
    const rows = [["pays", "$50", "fifty"], ["margin", "80%", "eighty"], ["stays", "24 mo", "two"]];
    rows.forEach(([name, value, word], i) => {
      const card = html("div", "card", null, scene);
      card.style.top = 640 + i * 250 + "px";
      card.innerHTML = `<span>${name}</span><b>${value}</b>`;
      enter(tl, card, when(3, word) - 0.1, { x: 80, y: 0 });
    });
  },

  function worth(scene, art, tl, s) {
    heading(scene, tl, "LTV", "$40 profit × 24 months", s.start + 0.1);
    const big = html("div", "big-number", null, scene);
    big.style.top = "620px";
    big.style.color = "var(--ltv)";
    counter(tl, big, 0, 960, when(4, "worth"), 1.6, dollars);
    enter(tl, big, s.start + 0.2);
    baseline(art, 240, 840, 1420);
    bars(art, tl, { x: 400, base: 1420, width: 280, gap: 0, max: 960, height: 420, items: [
      { label: "lifetime value", value: 960, color: "var(--ltv)", at: when(4, "worth") },
    ] });
  },

  function acquisition(scene, art, tl, s) {
    heading(scene, tl, "CAC", '<span class="cac">Acquisition cost</span>: the price of one customer', s.start + 0.1);
    const channels = ["ads", "sales", "events"];
    const chips = channels.map((name, i) => {
      const g = svg("g", {}, art);
      svg("rect", { x: 110 + i * 300, y: 820, width: 260, height: 120, rx: 60, fill: "var(--panel)", stroke: "var(--cac)", "stroke-width": 4 }, g);
      label(g, 240 + i * 300, 898, name, { fill: "var(--text)", "font-size": 46 });
      return g;
    });
    const arrows = channels.map((_, i) => svg("path", { d: `M ${240 + i * 300} 960 Q ${240 + i * 300} 1120 540 1180`, fill: "none", stroke: "var(--cac)", "stroke-width": 6 }, art));
    const who = person(art, 540, 1300, 70, "var(--text)");
    enter(tl, chips, when(5, "spend") - 0.2);
    arrows.forEach((a, i) => draw(tl, a, when(5, "spend") + 0.2 + i * 0.1, 0.8));
    enter(tl, who, when(5, "customer"));
  },

  function costExample(scene, art, tl, s) {
    heading(scene, tl, "Example", "Spend ÷ customers won", s.start + 0.1);
    const spend = html("div", "card", null, scene), won = html("div", "card", null, scene), cac = html("div", "card", null, scene);
    spend.style.top = "620px"; won.style.top = "870px"; cac.style.top = "1120px";
    spend.innerHTML = "<span>spend</span><b>$30,000</b>";
    won.innerHTML = "<span>customers</span><b>100</b>";
    cac.innerHTML = '<span>CAC</span><b style="color:var(--cac)">$300</b>';
    enter(tl, spend, when(6, "thirty") - 0.1, { x: -80, y: 0 });
    enter(tl, won, when(6, "hundred") - 0.2, { x: -80, y: 0 });
    enter(tl, cac, when(6, "three") - 0.1, { x: -80, y: 0 });
  },

  function divide(scene, art, tl, s) {
    heading(scene, tl, "The ratio", "$960 ÷ $300", s.start + 0.1);
    baseline(art, 180, 900, 1380);
    bars(art, tl, { x: 230, base: 1380, width: 260, gap: 120, max: 960, height: 600, items: [
      { label: "LTV", value: 960, text: "$960", color: "var(--ltv)", at: s.start + 0.3 },
      { label: "CAC", value: 300, text: "$300", color: "var(--cac)", at: s.start + 0.6 },
    ] });
    const r = html("div", "big-number", "3.2 : 1", scene);
    r.style.top = "1420px";
    r.style.fontSize = "150px";
    enter(tl, r, when(7, "ratio"));
  },

  function healthy(scene, art, tl, s) {
    heading(scene, tl, "Benchmark", "<em>3 : 1</em> is healthy", s.start + 0.1);
    const zones = [[0, 1, "var(--cac)"], [1, 3, "var(--gold)"], [3, 5, "var(--ltv)"], [5, 6, "var(--blue)"]];
    const x0 = 120, w = 840, y = 980;
    const parts = zones.map(([a, b, color]) => svg("rect", { x: x0 + (a / 6) * w, y, width: ((b - a) / 6) * w - 6, height: 90, rx: 14, fill: color, opacity: 0.85 }, art));
    const ticks = [0, 1, 3, 5].map((v) => label(art, x0 + (v / 6) * w, y + 150, String(v), { "font-size": 44, "text-anchor": v ? "middle" : "start" }));
    const marker = svg("path", { d: `M ${x0} ${y - 20} l -26 -46 h 52 z`, fill: "var(--text)" }, art);
    enter(tl, parts.concat(ticks), s.start + 0.2);
    tl.fromTo(marker, { x: 0, opacity: 0 }, { x: (3 / 6) * w, opacity: 1, duration: 1.2, ease: "power3.inOut" }, when(8, "three"));
    const ok = label(art, 540, 1350, "healthy", { fill: "var(--ltv)", "font-size": 90, "font-weight": 800 });
    enter(tl, ok, when(8, "healthy"));
  },

  function below(scene, art, tl, s) {
    heading(scene, tl, "Below 1 : 1", '<span class="cac">Every customer loses money</span>', s.start + 0.1);
    baseline(art, 180, 900, 1380);
    bars(art, tl, { x: 230, base: 1380, width: 260, gap: 120, max: 500, height: 560, items: [
      { label: "LTV", value: 240, text: "$240", color: "var(--ltv)", at: s.start + 0.3 },
      { label: "CAC", value: 480, text: "$480", color: "var(--cac)", at: s.start + 0.6 },
    ] });
    const loss = html("div", "big-number", "−$240", scene);
    loss.style.top = "1470px";
    loss.style.fontSize = "140px";
    loss.style.color = "var(--cac)";
    enter(tl, loss, when(9, "loses"));
  },

  function above(scene, art, tl, s) {
    heading(scene, tl, "Above 5 : 1", "Growth left on the table", s.start + 0.1);
    baseline(art, 180, 900, 1380);
    bars(art, tl, { x: 230, base: 1380, width: 260, gap: 120, max: 960, height: 640, items: [
      { label: "LTV", value: 960, text: "$960", color: "var(--ltv)", at: s.start + 0.3 },
      { label: "CAC", value: 120, text: "$120", color: "var(--cac)", at: s.start + 0.6 },
    ] });
    const room = svg("rect", { x: 610, y: 740, width: 260, height: 520, rx: 18, fill: "none", stroke: "var(--gold)", "stroke-width": 5, "stroke-dasharray": "16 12" }, art);
    const note = label(art, 740, 710, "room to spend", { fill: "var(--gold)", "font-size": 40, "font-weight": 800 });
    enter(tl, [room, note], when(10, "growth"));
  },

  function paybackQuestion(scene, art, tl, s) {
    heading(scene, tl, "Payback", "How many months to earn it back?", s.start + 0.1);
    baseline(art, 120, 960, 1200);
    const ticks = [];
    for (let m = 0; m <= 12; m++) ticks.push(svg("line", { x1: 120 + m * 70, y1: 1180, x2: 120 + m * 70, y2: 1220, stroke: "var(--muted)", "stroke-width": 4 }, art));
    label(art, 120, 1290, "0", { "text-anchor": "middle" });
    label(art, 960, 1290, "12 months", { "text-anchor": "end" });
    const q = label(art, 540, 1080, "?", { fill: "var(--gold)", "font-size": 220, "font-family": "Instrument Serif" });
    tl.fromTo(ticks, { opacity: 0 }, { opacity: 1, duration: 0.2, stagger: 0.05 }, s.start + 0.3);
    tl.fromTo(q, { opacity: 0, scale: 0.4, transformOrigin: "50% 50%" }, { opacity: 1, scale: 1, duration: 0.5, ease: "back.out(2)" }, when(11, "months"));
  },

  function payback(scene, art, tl, s) {
    heading(scene, tl, "Payback", "Under <em>8 months</em>", s.start + 0.1);
    const base = 1380, unit = 1.3;
    baseline(art, 110, 970, base);
    const cols = [];
    for (let m = 1; m <= 12; m++) {
      const h = 40 * m * unit;
      cols.push(svg("rect", { x: 60 + m * 70, y: base - h, width: 52, height: h, rx: 8, fill: m >= 8 ? "var(--ltv)" : "var(--muted)", opacity: m >= 8 ? 1 : 0.5 }, art));
    }
    const line = svg("line", { x1: 110, y1: base - 300 * unit, x2: 970, y2: base - 300 * unit, stroke: "var(--cac)", "stroke-width": 6, "stroke-dasharray": "18 12" }, art);
    const name = label(art, 120, base - 300 * unit - 24, "CAC $300", { fill: "var(--cac)", "text-anchor": "start", "font-size": 40, "font-weight": 800 });
    tl.fromTo(cols, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: 1, duration: 0.3, stagger: 0.18, ease: "power2.out" }, when(12, "forty"));
    tl.fromTo([line, name], { opacity: 0 }, { opacity: 1, duration: 0.4 }, when(12, "cac"));
    label(art, 540, base + 70, "+$40 profit every month", { "font-size": 40 });
  },

  function curve(scene, art, tl, s) {
    heading(scene, tl, "Key insight", "Growth makes customers <span class=\"cac\">pricier</span>", s.start + 0.1);
    costCurve(art, tl, when(13, "acquisition"), true);
  },

  function channels(scene, art, tl, s) {
    heading(scene, tl, "Channels", "The cheap ones fill up first", s.start + 0.1);
    costCurve(art, tl, 0, false);
    [["referrals", 0.12], ["search", 0.42], ["social", 0.66], ["TV", 0.88]].forEach(([name, u], i) => {
      const [px, py] = curvePoint(u);
      const dot = svg("circle", { cx: px, cy: py, r: 20, fill: "var(--text)" }, art);
      const tag = label(art, px - 20, py - 40, name, { fill: "var(--text)", "font-size": 40, "text-anchor": "end" });
      enter(tl, [dot, tag], when(14, "cheapest") + i * 0.7);
    });
  },

  function climb(scene, art, tl, s) {
    heading(scene, tl, "Higher LTV", "Climb further up the curve", s.start + 0.1);
    costCurve(art, tl, 0, false);
    limitLine(art, tl, 0.78, "var(--ltv)", "your LTV", when(15, "higher"));
    climber(art, tl, 0.78, "var(--ltv)", when(15, "climb"), 2.2);
  },

  function spend(scene, art, tl, s) {
    heading(scene, tl, "More room", "Bid more, hire more, still profit", s.start + 0.1);
    baseline(art, 110, 970, 1380);
    const groups = [["ad bids", "bid"], ["sales team", "hire"], ["profit", "profit"]];
    groups.forEach(([name, word], i) => {
      bars(art, tl, { x: 140 + i * 290, base: 1380, width: 110, gap: 20, max: 100, height: 560, items: [
        { label: "", value: 90 - i * 10, color: "var(--ltv)", at: when(16, word) },
        { label: "", value: 45 - i * 10, color: "var(--cac)", at: when(16, word) + 0.15 },
      ] });
      label(art, 205 + i * 290, 1450, name, { "font-size": 40 });
    });
    const key = label(art, 540, 1530, "you   vs   rivals", { fill: "var(--text)", "font-size": 40 });
    enter(tl, key, s.start + 0.5);
  },

  function rivals(scene, art, tl, s) {
    heading(scene, tl, "Rivals", "Weaker value, an early <span class=\"cac\">stop</span>", s.start + 0.1);
    costCurve(art, tl, 0, false);
    limitLine(art, tl, 0.78, "var(--ltv)", "your LTV", s.start + 0.2);
    limitLine(art, tl, 0.3, "var(--cac)", "rival LTV", when(17, "rivals"));
    climber(art, tl, 0.3, "var(--cac)", when(17, "weaker"), 1.4);
    const [px, py] = curvePoint(reach(0.3));
    const stop = label(art, px, py - 60, "STOP", { fill: "var(--cac)", "font-size": 56, "font-weight": 900 });
    enter(tl, stop, when(17, "stop") - 0.1);
  },

  function thesis(scene, art, tl, s) {
    heading(scene, tl, "The point", "How you <em>outspend</em>", s.start + 0.1);
    const no = html("div", "headline", "Not a bigger budget.", scene);
    no.style.top = "760px";
    no.style.color = "var(--muted)";
    const yes = html("div", "headline", null, scene);
    yes.style.top = "1040px";
    yes.innerHTML = "<em>More valuable customers.</em>";
    enter(tl, no, when(18, "bigger") - 0.3);
    const strike = svg("line", { x1: 90, y1: 820, x2: 990, y2: 820, stroke: "var(--cac)", "stroke-width": 10 }, art);
    tl.fromTo(strike, { scaleX: 0, transformOrigin: "0% 50%" }, { scaleX: 1, duration: 0.5 }, when(18, "budget") + 0.2);
    art.style.zIndex = 2;
    enter(tl, yes, when(18, "valuable") - 0.2);
  },

  function levers(scene, art, tl, s) {
    heading(scene, tl, "Levers", "Push the ratio up", s.start + 0.1);
    baseline(art, 110, 970, 1380);
    bars(art, tl, { x: 150, base: 1380, width: 200, gap: 90, max: 100, height: 560, items: [
      { label: "retention", value: 60, color: "var(--ltv)", at: when(19, "retention") },
      { label: "price", value: 75, color: "var(--ltv)", at: when(19, "prices") },
      { label: "expansion", value: 90, color: "var(--ltv)", at: when(19, "expand") },
    ] });
    const r = html("div", "big-number", null, scene);
    r.style.top = "1430px";
    r.style.fontSize = "150px";
    counter(tl, r, 3.2, 4.8, when(19, "ratio"), 1.2, (v) => v.toFixed(1) + " : 1");
    enter(tl, r, when(19, "ratio") - 0.2);
  },

  function closing(scene, art, tl, s) {
    const big = html("div", "big-number", null, scene);
    big.style.top = "640px";
    big.innerHTML = '<span style="color:var(--ltv)">LTV</span> : <span style="color:var(--cac)">CAC</span>';
    enter(tl, big, s.start + 0.2);
    const line = html("div", "headline", "Know your ratio. Know how hard to push.", scene);
    line.style.top = "1000px";
    line.style.textAlign = "center";
    enter(tl, line, when(20, "know") + 1.2);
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
    SCENES[index](scene, art, tl, sentence);
  });
}

// One word at a time, from the second it is spoken until the next word or for at most
// CAPTION_HOLD seconds, fading in over CAPTION_FADE. A single tween spans the timeline and
// picks the word from the time alone, so the caption is right wherever playback jumps.
function buildCaption(tl) {
  const el = document.getElementById("caption");
  const words = NARRATION.flatMap((s) => s.words);
  const show = (t) => {
    let lo = 0, hi = words.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (words[mid].t <= t) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    const w = words[found];
    const until = w ? Math.min(found + 1 < words.length ? words[found + 1].t : DURATION, w.t + CAPTION_HOLD) : 0;
    if (!w || t >= until) {
      el.textContent = "";
      el.style.opacity = "0";
      return;
    }
    if (el.textContent !== w.w) el.textContent = w.w;
    el.style.opacity = String(Math.min(1, (t - w.t) / CAPTION_FADE));
  };
  const clock = driven(0, show);
  tl.to(clock, { v: DURATION, duration: DURATION, ease: "none" }, 0);
}

function buildFilm() {
  const tl = gsap.timeline({ paused: true });
  buildScenes(tl);
  buildCaption(tl);
  tl.set({}, {}, DURATION);
  return tl;
}

// Outspend your competitors: a narrated explainer of the LTV to CAC ratio. Everything is
// built once at load and animated by one paused timeline whose tweens sit at absolute times
// taken from the narration table.

// The narration's words and the second each is spoken, written by
// scripts/template-narration.py from the synthesis itself; remake it there, not here.
// narration:begin
const NARRATION = [
  {"start": 0.0, "duration": 5.474, "words": [
    {"w": "Why", "t": 0.5, "e": 0.664},
    {"w": "can", "t": 0.664, "e": 0.879},
    {"w": "some", "t": 0.879, "e": 1.159},
    {"w": "companies", "t": 1.159, "e": 1.814},
    {"w": "outspend", "t": 1.814, "e": 2.439},
    {"w": "every", "t": 2.439, "e": 2.859},
    {"w": "competitor,", "t": 2.859, "e": 3.799},
    {"w": "and", "t": 4.118, "e": 4.278},
    {"w": "still", "t": 4.278, "e": 4.553},
    {"w": "win?", "t": 4.553, "e": 4.92}
  ]},
  {"start": 5.474, "duration": 5.996, "words": [
    {"w": "It", "t": 5.724, "e": 5.82},
    {"w": "comes", "t": 5.82, "e": 6.145},
    {"w": "down", "t": 6.145, "e": 6.46},
    {"w": "to", "t": 6.46, "e": 6.575},
    {"w": "one", "t": 6.575, "e": 6.88},
    {"w": "ratio:", "t": 6.88, "e": 7.61},
    {"w": "lifetime", "t": 8.025, "e": 8.545},
    {"w": "value", "t": 8.545, "e": 8.975},
    {"w": "to", "t": 8.975, "e": 9.105},
    {"w": "customer", "t": 9.105, "e": 9.7},
    {"w": "acquisition", "t": 9.7, "e": 10.495},
    {"w": "cost.", "t": 10.495, "e": 10.96}
  ]},
  {"start": 11.47, "duration": 6.788, "words": [
    {"w": "Lifetime", "t": 11.72, "e": 12.214},
    {"w": "value,", "t": 12.214, "e": 12.779},
    {"w": "or", "t": 13.043, "e": 13.243},
    {"w": "LTV,", "t": 13.243, "e": 14.028},
    {"w": "is", "t": 14.292, "e": 14.442},
    {"w": "the", "t": 14.442, "e": 14.537},
    {"w": "gross", "t": 14.537, "e": 14.867},
    {"w": "profit", "t": 14.867, "e": 15.447},
    {"w": "a", "t": 15.577, "e": 15.632},
    {"w": "customer", "t": 15.632, "e": 16.227},
    {"w": "brings", "t": 16.227, "e": 16.562},
    {"w": "you", "t": 16.562, "e": 16.697},
    {"w": "while", "t": 16.697, "e": 17.017},
    {"w": "they", "t": 17.017, "e": 17.207},
    {"w": "stay.", "t": 17.207, "e": 17.736}
  ]},
  {"start": 18.258, "duration": 6.888, "words": [
    {"w": "Say", "t": 18.508, "e": 18.814},
    {"w": "a", "t": 18.814, "e": 18.874},
    {"w": "customer", "t": 18.874, "e": 19.439},
    {"w": "pays", "t": 19.439, "e": 19.814},
    {"w": "fifty", "t": 19.814, "e": 20.259},
    {"w": "dollars", "t": 20.259, "e": 20.874},
    {"w": "a", "t": 21.054, "e": 21.109},
    {"w": "month,", "t": 21.109, "e": 21.559},
    {"w": "at", "t": 21.875, "e": 22.025},
    {"w": "an", "t": 22.025, "e": 22.12},
    {"w": "eighty", "t": 22.12, "e": 22.57},
    {"w": "percent", "t": 22.57, "e": 23.02},
    {"w": "margin,", "t": 23.05, "e": 23.565},
    {"w": "for", "t": 23.85, "e": 24.05},
    {"w": "two", "t": 24.05, "e": 24.345},
    {"w": "years.", "t": 24.345, "e": 24.91}
  ]},
  {"start": 25.146, "duration": 4.397, "words": [
    {"w": "That", "t": 25.396, "e": 25.553},
    {"w": "customer", "t": 25.553, "e": 26.133},
    {"w": "is", "t": 26.133, "e": 26.293},
    {"w": "worth", "t": 26.293, "e": 26.478},
    {"w": "nine", "t": 26.553, "e": 26.833},
    {"w": "hundred", "t": 26.833, "e": 27.233},
    {"w": "and", "t": 27.233, "e": 27.423},
    {"w": "sixty", "t": 27.423, "e": 27.958},
    {"w": "dollars", "t": 27.958, "e": 28.343},
    {"w": "of", "t": 28.343, "e": 28.473},
    {"w": "profit.", "t": 28.473, "e": 29.057}
  ]},
  {"start": 29.543, "duration": 5.881, "words": [
    {"w": "Customer", "t": 29.793, "e": 30.333},
    {"w": "acquisition", "t": 30.333, "e": 31.148},
    {"w": "cost,", "t": 31.148, "e": 31.608},
    {"w": "or", "t": 31.864, "e": 31.999},
    {"w": "CAC,", "t": 31.999, "e": 32.454},
    {"w": "is", "t": 32.698, "e": 32.858},
    {"w": "what", "t": 32.858, "e": 33.018},
    {"w": "you", "t": 33.018, "e": 33.183},
    {"w": "spend", "t": 33.183, "e": 33.548},
    {"w": "to", "t": 33.548, "e": 33.673},
    {"w": "win", "t": 33.673, "e": 33.948},
    {"w": "one", "t": 33.948, "e": 34.188},
    {"w": "customer.", "t": 34.188, "e": 34.914}
  ]},
  {"start": 35.424, "duration": 7.387, "words": [
    {"w": "Spend", "t": 35.674, "e": 36.009},
    {"w": "thirty", "t": 36.009, "e": 36.489},
    {"w": "thousand", "t": 36.489, "e": 36.994},
    {"w": "dollars,", "t": 36.994, "e": 37.589},
    {"w": "win", "t": 37.857, "e": 38.082},
    {"w": "one", "t": 38.082, "e": 38.292},
    {"w": "hundred", "t": 38.292, "e": 38.727},
    {"w": "customers,", "t": 38.727, "e": 39.622},
    {"w": "and", "t": 39.89, "e": 40.035},
    {"w": "your", "t": 40.035, "e": 40.275},
    {"w": "CAC", "t": 40.275, "e": 40.6},
    {"w": "is", "t": 40.6, "e": 40.905},
    {"w": "three", "t": 41.005, "e": 41.26},
    {"w": "hundred", "t": 41.26, "e": 41.695},
    {"w": "dollars.", "t": 41.695, "e": 42.325}
  ]},
  {"start": 42.811, "duration": 3.928, "words": [
    {"w": "Divide", "t": 43.061, "e": 43.429},
    {"w": "the", "t": 43.429, "e": 43.489},
    {"w": "two,", "t": 43.489, "e": 43.884},
    {"w": "and", "t": 44.155, "e": 44.295},
    {"w": "you", "t": 44.295, "e": 44.465},
    {"w": "get", "t": 44.465, "e": 44.68},
    {"w": "a", "t": 44.68, "e": 44.715},
    {"w": "ratio", "t": 44.715, "e": 45.275},
    {"w": "of", "t": 45.275, "e": 45.395},
    {"w": "about", "t": 45.395, "e": 45.63},
    {"w": "three", "t": 45.67, "e": 45.925},
    {"w": "to", "t": 45.925, "e": 46.09},
    {"w": "one.", "t": 46.09, "e": 46.503}
  ]},
  {"start": 46.739, "duration": 3.972, "words": [
    {"w": "Three", "t": 46.989, "e": 47.148},
    {"w": "to", "t": 47.148, "e": 47.313},
    {"w": "one", "t": 47.313, "e": 47.573},
    {"w": "is", "t": 47.573, "e": 47.728},
    {"w": "the", "t": 47.728, "e": 47.833},
    {"w": "classic", "t": 47.833, "e": 48.403},
    {"w": "mark", "t": 48.473, "e": 48.893},
    {"w": "of", "t": 49.043, "e": 49.163},
    {"w": "a", "t": 49.163, "e": 49.223},
    {"w": "healthy", "t": 49.223, "e": 49.703},
    {"w": "business.", "t": 49.703, "e": 50.285}
  ]},
  {"start": 50.711, "duration": 3.436, "words": [
    {"w": "Below", "t": 50.961, "e": 51.145},
    {"w": "one,", "t": 51.145, "e": 51.555},
    {"w": "every", "t": 51.809, "e": 52.174},
    {"w": "new", "t": 52.174, "e": 52.349},
    {"w": "customer", "t": 52.349, "e": 52.944},
    {"w": "loses", "t": 52.944, "e": 53.374},
    {"w": "you", "t": 53.374, "e": 53.484},
    {"w": "money.", "t": 53.484, "e": 53.911}
  ]},
  {"start": 54.147, "duration": 4.676, "words": [
    {"w": "Far", "t": 54.397, "e": 54.659},
    {"w": "above", "t": 54.659, "e": 54.864},
    {"w": "five,", "t": 54.864, "e": 55.429},
    {"w": "you", "t": 55.69, "e": 55.935},
    {"w": "are", "t": 55.935, "e": 56.035},
    {"w": "probably", "t": 56.035, "e": 56.71},
    {"w": "leaving", "t": 56.71, "e": 57.065},
    {"w": "growth", "t": 57.065, "e": 57.475},
    {"w": "on", "t": 57.575, "e": 57.725},
    {"w": "the", "t": 57.725, "e": 57.79},
    {"w": "table.", "t": 57.79, "e": 58.349}
  ]},
  {"start": 58.823, "duration": 5.574, "words": [
    {"w": "Time", "t": 59.073, "e": 59.369},
    {"w": "matters", "t": 59.369, "e": 59.889},
    {"w": "too:", "t": 59.889, "e": 60.289},
    {"w": "how", "t": 60.709, "e": 60.964},
    {"w": "many", "t": 60.964, "e": 61.354},
    {"w": "months", "t": 61.354, "e": 61.884},
    {"w": "until", "t": 61.969, "e": 62.309},
    {"w": "a", "t": 62.309, "e": 62.339},
    {"w": "customer", "t": 62.339, "e": 62.904},
    {"w": "pays", "t": 62.904, "e": 63.259},
    {"w": "you", "t": 63.259, "e": 63.369},
    {"w": "back?", "t": 63.369, "e": 63.827}
  ]},
  {"start": 64.397, "duration": 7.3, "words": [
    {"w": "At", "t": 64.647, "e": 64.796},
    {"w": "forty", "t": 64.796, "e": 65.276},
    {"w": "dollars", "t": 65.276, "e": 65.656},
    {"w": "of", "t": 65.656, "e": 65.786},
    {"w": "profit", "t": 65.786, "e": 66.386},
    {"w": "a", "t": 66.546, "e": 66.601},
    {"w": "month,", "t": 66.601, "e": 67.061},
    {"w": "a", "t": 67.365, "e": 67.425},
    {"w": "three", "t": 67.425, "e": 67.68},
    {"w": "hundred", "t": 67.68, "e": 68.11},
    {"w": "dollar", "t": 68.11, "e": 68.385},
    {"w": "CAC", "t": 68.385, "e": 68.775},
    {"w": "pays", "t": 68.955, "e": 69.3},
    {"w": "back", "t": 69.3, "e": 69.59},
    {"w": "in", "t": 69.59, "e": 69.715},
    {"w": "under", "t": 69.715, "e": 70.02},
    {"w": "eight", "t": 70.02, "e": 70.225},
    {"w": "months.", "t": 70.225, "e": 70.747}
  ]},
  {"start": 71.697, "duration": 4.625, "words": [
    {"w": "Now", "t": 71.947, "e": 72.164},
    {"w": "the", "t": 72.164, "e": 72.264},
    {"w": "key", "t": 72.264, "e": 72.524},
    {"w": "insight:", "t": 72.524, "e": 73.039},
    {"w": "acquisition", "t": 73.439, "e": 74.169},
    {"w": "gets", "t": 74.169, "e": 74.479},
    {"w": "more", "t": 74.479, "e": 74.754},
    {"w": "expensive", "t": 74.754, "e": 75.479},
    {"w": "as", "t": 75.479, "e": 75.594},
    {"w": "you", "t": 75.594, "e": 75.744},
    {"w": "grow.", "t": 75.744, "e": 76.068}
  ]},
  {"start": 76.322, "duration": 6.3, "words": [
    {"w": "The", "t": 76.572, "e": 76.617},
    {"w": "cheapest", "t": 76.617, "e": 77.112},
    {"w": "channels", "t": 77.172, "e": 77.697},
    {"w": "fill", "t": 77.697, "e": 77.972},
    {"w": "up", "t": 77.972, "e": 78.157},
    {"w": "first,", "t": 78.157, "e": 78.647},
    {"w": "and", "t": 78.939, "e": 79.089},
    {"w": "every", "t": 79.089, "e": 79.504},
    {"w": "extra", "t": 79.504, "e": 79.974},
    {"w": "customer", "t": 79.974, "e": 80.689},
    {"w": "costs", "t": 80.844, "e": 81.304},
    {"w": "a", "t": 81.304, "e": 81.339},
    {"w": "little", "t": 81.339, "e": 81.744},
    {"w": "more.", "t": 81.744, "e": 82.112}
  ]},
  {"start": 82.622, "duration": 5.491, "words": [
    {"w": "A", "t": 82.872, "e": 82.919},
    {"w": "company", "t": 82.919, "e": 83.529},
    {"w": "with", "t": 83.529, "e": 83.719},
    {"w": "a", "t": 83.719, "e": 83.764},
    {"w": "higher", "t": 83.764, "e": 84.114},
    {"w": "lifetime", "t": 84.114, "e": 84.634},
    {"w": "value", "t": 84.634, "e": 85.199},
    {"w": "can", "t": 85.354, "e": 85.549},
    {"w": "afford", "t": 85.549, "e": 85.949},
    {"w": "to", "t": 85.949, "e": 86.064},
    {"w": "climb", "t": 86.064, "e": 86.449},
    {"w": "further", "t": 86.449, "e": 86.924},
    {"w": "up", "t": 86.924, "e": 87.044},
    {"w": "that", "t": 87.094, "e": 87.284},
    {"w": "curve.", "t": 87.314, "e": 87.847}
  ]},
  {"start": 88.113, "duration": 6.689, "words": [
    {"w": "It", "t": 88.363, "e": 88.444},
    {"w": "can", "t": 88.444, "e": 88.649},
    {"w": "bid", "t": 88.649, "e": 88.854},
    {"w": "more", "t": 88.854, "e": 89.099},
    {"w": "for", "t": 89.099, "e": 89.354},
    {"w": "ads,", "t": 89.354, "e": 89.744},
    {"w": "hire", "t": 90.036, "e": 90.421},
    {"w": "more", "t": 90.421, "e": 90.656},
    {"w": "sales", "t": 90.656, "e": 91.146},
    {"w": "people,", "t": 91.146, "e": 91.731},
    {"w": "and", "t": 92.009, "e": 92.169},
    {"w": "still", "t": 92.169, "e": 92.444},
    {"w": "profit", "t": 92.444, "e": 92.999},
    {"w": "on", "t": 92.999, "e": 93.174},
    {"w": "every", "t": 93.174, "e": 93.594},
    {"w": "customer.", "t": 93.594, "e": 94.316}
  ]},
  {"start": 94.802, "duration": 6.025, "words": [
    {"w": "Its", "t": 95.052, "e": 95.243},
    {"w": "rivals,", "t": 95.243, "e": 95.918},
    {"w": "with", "t": 96.162, "e": 96.292},
    {"w": "weaker", "t": 96.337, "e": 96.692},
    {"w": "value,", "t": 96.692, "e": 97.257},
    {"w": "hit", "t": 97.533, "e": 97.718},
    {"w": "their", "t": 97.758, "e": 97.933},
    {"w": "limit", "t": 97.933, "e": 98.198},
    {"w": "early,", "t": 98.228, "e": 98.603},
    {"w": "and", "t": 98.881, "e": 99.026},
    {"w": "have", "t": 99.026, "e": 99.231},
    {"w": "to", "t": 99.231, "e": 99.356},
    {"w": "stop.", "t": 99.356, "e": 99.877}
  ]},
  {"start": 100.827, "duration": 7.339, "words": [
    {"w": "That", "t": 101.077, "e": 101.227},
    {"w": "is", "t": 101.227, "e": 101.382},
    {"w": "how", "t": 101.382, "e": 101.602},
    {"w": "you", "t": 101.602, "e": 101.857},
    {"w": "outspend", "t": 101.857, "e": 102.492},
    {"w": "your", "t": 102.492, "e": 102.717},
    {"w": "competitors:", "t": 102.717, "e": 103.822},
    {"w": "not", "t": 104.222, "e": 104.472},
    {"w": "with", "t": 104.472, "e": 104.637},
    {"w": "a", "t": 104.637, "e": 104.682},
    {"w": "bigger", "t": 104.682, "e": 105.032},
    {"w": "budget,", "t": 105.032, "e": 105.367},
    {"w": "but", "t": 105.647, "e": 105.802},
    {"w": "with", "t": 105.802, "e": 105.912},
    {"w": "more", "t": 105.967, "e": 106.197},
    {"w": "valuable", "t": 106.197, "e": 106.777},
    {"w": "customers.", "t": 106.777, "e": 107.668}
  ]},
  {"start": 108.166, "duration": 6.874, "words": [
    {"w": "Raise", "t": 108.416, "e": 108.715},
    {"w": "retention,", "t": 108.715, "e": 109.505},
    {"w": "raise", "t": 109.754, "e": 110.109},
    {"w": "prices,", "t": 110.109, "e": 110.829},
    {"w": "expand", "t": 111.073, "e": 111.613},
    {"w": "your", "t": 111.613, "e": 111.863},
    {"w": "best", "t": 111.863, "e": 112.188},
    {"w": "accounts,", "t": 112.188, "e": 112.808},
    {"w": "and", "t": 113.076, "e": 113.231},
    {"w": "the", "t": 113.231, "e": 113.291},
    {"w": "ratio", "t": 113.291, "e": 113.866},
    {"w": "does", "t": 113.866, "e": 114.091},
    {"w": "the", "t": 114.091, "e": 114.171},
    {"w": "rest.", "t": 114.171, "e": 114.542}
  ]},
  {"start": 115.04, "duration": 6.56, "words": [
    {"w": "Know", "t": 115.29, "e": 115.475},
    {"w": "your", "t": 115.475, "e": 115.745},
    {"w": "LTV", "t": 115.745, "e": 116.545},
    {"w": "to", "t": 116.7, "e": 116.83},
    {"w": "CAC", "t": 116.83, "e": 117.175},
    {"w": "ratio,", "t": 117.175, "e": 117.885},
    {"w": "and", "t": 118.192, "e": 118.332},
    {"w": "you", "t": 118.332, "e": 118.472},
    {"w": "know", "t": 118.472, "e": 118.687},
    {"w": "how", "t": 118.687, "e": 118.942},
    {"w": "hard", "t": 118.942, "e": 119.252},
    {"w": "you", "t": 119.252, "e": 119.417},
    {"w": "can", "t": 119.417, "e": 119.647},
    {"w": "push.", "t": 119.647, "e": 120.037}
  ]}
];
// narration:end

const DURATION = Number(document.getElementById("root").dataset.duration);
const SVG_NS = "http://www.w3.org/2000/svg";
const CAPTION_HOLD = 1.6;
const CAPTION_FADE = 0.12;
// A word fades in over CAPTION_FADE, or over this share of its time on screen when that is
// shorter, so that every word, however short, is shown at full strength.
const CAPTION_FADE_SHARE = 1 / 3;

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

// A scene's words lie on a layer of their own above its drawing (see buildScene): a label
// asked for on a drawing goes to that drawing's layer of words.
const WORDS_OF = new WeakMap();

// A chart that scenes in a row draw alike (the cost curve) lies on a layer of its own under the
// rest of its scene's drawing, its names with it: where the scene before drew it too, it is
// there from the scene's first frame, and where the next one carries it on, it stays to the
// end, so it holds still across the cut while everything else changes.
const CHART_OF = new WeakMap();
function chartOf(art) {
  if (!CHART_OF.has(art)) {
    const layer = svg("svg", { class: "art", viewBox: "0 0 1080 1920" });
    art.parentNode.insertBefore(layer, art);
    CHART_OF.set(art, layer);
  }
  return CHART_OF.get(art);
}
function label(parent, x, y, text, attrs) {
  const el = svg("text", Object.assign({ x, y, fill: "var(--muted)", "font-size": 36, "font-weight": 600, "text-anchor": "middle" }, attrs), WORDS_OF.get(parent) || parent);
  el.textContent = text;
  return el;
}

// The time a word of a sentence is spoken, found by its letters and digits.
function when(index, word) {
  const found = NARRATION[index].words.find((w) => w.w.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase() === word);
  return found ? found.t : NARRATION[index].start;
}

// Scenes change in the pause after a sentence's last word. The old scene leaves whole, its
// drawing with its words, and the next one comes in only once it has gone: two scenes'
// drawings or words, which often lie in the same places, never share a frame. The hand-over is
// quick enough that the caption (still showing the last word) carries it, and no two frames in
// a row are empty. The shortest pause is 0.49 s, so the new words are in place by the next
// sentence's first word.
const WORDS_OUT = 0.2;
const WORDS_IN = 0.3;
// A scene stays on a frame longer than its fade, so a chart that the next scene carries on is
// never missing from a frame, however the times round.
const OVERLAP = 1 / 30;
// The second a sentence's last word ends.
function silence(index) {
  const words = NARRATION[index].words;
  return words[words.length - 1].e;
}
// When a scene's words start to leave, just before its last word ends.
function wordsOut(index) {
  return silence(index) - 0.05;
}
// When a scene comes in: as soon as the one before has gone.
function sceneIn(s) {
  const index = NARRATION.indexOf(s);
  return index > 0 ? wordsOut(index - 1) + WORDS_OUT : 0;
}

// Elements on their way in or out, each with the spans of its moves: while one lasts the
// element carries data-layout-moving, so a check of the picture's layout leaves it aside.
const ENTRANCES = [];
function entering(targets, at, duration, stagger = 0) {
  [targets].flat().forEach((el, i) => ENTRANCES.push({ el, from: at + i * stagger, to: at + i * stagger + duration }));
}

function enter(tl, targets, at, from, stagger = 0.08) {
  tl.fromTo(targets, Object.assign({ opacity: 0, y: 50 }, from), { opacity: 1, y: 0, x: 0, duration: 0.55, ease: "power3.out", stagger }, at);
  entering(targets, at, 0.55, stagger);
}

// Fades elements in from nothing.
function fadeIn(tl, targets, at, duration) {
  tl.fromTo(targets, { opacity: 0 }, { opacity: 1, duration }, at);
  entering(targets, at, duration);
}

// The heading rises a little as its scene's words come in; `drop` holds it that much lower at
// first (the scene moves it up later).
function heading(scene, tl, kicker, text, s, drop = 0) {
  const k = html("div", "kicker", kicker, scene);
  const h = html("div", "headline", null, scene);
  h.innerHTML = text; // texts of this file only
  tl.fromTo([k, h], { y: drop + 36 }, { y: drop, duration: WORDS_IN, ease: "power2.out" }, sceneIn(s));
  entering([k, h], sceneIn(s), WORDS_IN);
  return [k, h];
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
function counter(tl, el, from, to, at, duration, format, ease = "power2.out") {
  const state = driven(from, (v) => { el.textContent = format(v); });
  tl.to(state, { v: to, duration, ease }, at);
}

const dollars = (v) => "$" + Math.round(v).toLocaleString("en-US");

// Vertical bars standing on a base line; each grows at its own time. A bar with a `first`
// { value, at } grows to that value first, its name with it, and on to its own at its time.
function bars(art, tl, { x, base, width, gap, max, height, items }) {
  return items.map((item, i) => {
    const left = x + i * (width + gap);
    const h = (item.value / max) * height;
    const bar = svg("rect", { x: left, y: base - h, width, height: h, rx: 18, fill: item.color }, art);
    const name = label(art, left + width / 2, base + 56, item.label, { "font-size": 40 });
    const value = label(art, left + width / 2, base - h - 26, item.text || "", { fill: "var(--text)", "font-size": 52, "font-weight": 800 });
    const grow = { duration: 0.8, ease: "power3.out" };
    if (item.first) {
      tl.fromTo(bar, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: item.first.value / item.value, ...grow }, item.first.at);
      tl.to(bar, { scaleY: 1, ...grow }, item.at);
      fadeIn(tl, [name, value], item.first.at, 0.4);
    } else {
      tl.fromTo(bar, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: 1, ...grow }, item.at);
      fadeIn(tl, [name, value], item.at + 0.2, 0.4);
    }
    return bar;
  });
}

function baseline(art, x1, x2, y) {
  return svg("line", { x1, y1: y, x2, y2: y, stroke: "var(--line)", "stroke-width": 4 }, art);
}

// A line drawn along its length. The gap is a little longer than the line, so no dash of
// nothing (a dot, with round caps) waits at its far end before it is drawn.
function draw(tl, path, at, duration) {
  const length = path.getTotalLength();
  path.setAttribute("stroke-dasharray", `${length} ${length + 1}`);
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
// The chart of that cost, on its scene's chart layer (see chartOf) with its axis names; its
// curve is drawn over `duration` seconds from `at`, or is there with its scene when `duration`
// is 0.
function costCurve(art, tl, at, duration) {
  const chart = chartOf(art);
  svg("line", { x1: CURVE.x, y1: CURVE.y, x2: CURVE.x + CURVE.w + 20, y2: CURVE.y, stroke: "var(--line)", "stroke-width": 4 }, chart);
  svg("line", { x1: CURVE.x, y1: CURVE.y, x2: CURVE.x, y2: CURVE.y - CURVE.h - 40, stroke: "var(--line)", "stroke-width": 4 }, chart);
  label(chart, CURVE.x + CURVE.w / 2, CURVE.y + 70, "customers won", { "font-size": 36 });
  label(chart, CURVE.x - 30, CURVE.y - CURVE.h - 60, "cost of the next customer", { "font-size": 36, "text-anchor": "start" });
  let d = "";
  for (let i = 0; i <= 60; i++) {
    const [px, py] = curvePoint(i / 60);
    d += (i ? " L " : "M ") + px.toFixed(1) + " " + py.toFixed(1);
  }
  const path = svg("path", { d, fill: "none", stroke: "var(--gold)", "stroke-width": 12, "stroke-linecap": "round" }, chart);
  if (duration > 0) draw(tl, path, at, duration);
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

// A level across the chart, named at its left end: the curve meets it on the right, where a
// climbing dot stops. It fades in at `at`, or is there with its scene when `at` is null.
function limitLine(art, tl, level, color, text, at) {
  const y = CURVE.y - level * CURVE.h;
  const line = svg("line", { x1: CURVE.x, y1: y, x2: CURVE.x + CURVE.w, y2: y, stroke: color, "stroke-width": 6, "stroke-dasharray": "18 14" }, art);
  const name = label(art, CURVE.x + 30, y - 24, text, { fill: color, "text-anchor": "start", "font-size": 40, "font-weight": 800 });
  if (at !== null) fadeIn(tl, [line, name], at, 0.5);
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

// A coin seen from a little above, its bottom face centred on (cx, y): value (green) or cost (red).
const COIN_SHADES = { ltv: ["var(--ltv)", "#86b83a"], cac: ["var(--cac)", "#c2453a"] };
function coin(parent, cx, y, kind) {
  const [face, side] = COIN_SHADES[kind];
  const rx = 130, ry = 40, th = 54;
  const g = svg("g", {}, parent);
  svg("path", { d: `M ${cx - rx} ${y - th} L ${cx - rx} ${y} A ${rx} ${ry} 0 0 0 ${cx + rx} ${y} L ${cx + rx} ${y - th} Z`, fill: side }, g);
  // Its lower rim, so coins stacked on each other read as separate coins.
  svg("path", { d: `M ${cx - rx} ${y} A ${rx} ${ry} 0 0 0 ${cx + rx} ${y}`, fill: "none", stroke: "rgba(0, 0, 0, 0.3)", "stroke-width": 4 }, g);
  svg("ellipse", { cx, cy: y - th, rx, ry, fill: face }, g);
  svg("ellipse", { cx, cy: y - th, rx: rx * 0.72, ry: ry * 0.72, fill: "none", stroke: side, "stroke-width": 6 }, g);
  return g;
}

// A dot resting on the curve where its cost meets a level.
function restingDot(art, level, color) {
  const [px, py] = curvePoint(reach(level));
  return svg("circle", { cx: px, cy: py, r: 22, fill: color, stroke: "var(--bg)", "stroke-width": 6 }, art);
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
    heading(scene, tl, "Growth economics", "Outspend your <em>competitors</em>", s);
    baseline(art, 160, 920, 1380);
    // Two companies spending alike from the first frame, until one outspends the other.
    bars(art, tl, { x: 220, base: 1380, width: 260, gap: 140, max: 100, height: 620, items: [
      { label: "you", value: 92, color: "var(--ltv)", at: when(0, "outspend"), first: { value: 36, at: 0 } },
      { label: "them", value: 48, color: "var(--cac)", at: when(0, "competitor"), first: { value: 36, at: 0.15 } },
    ] });
  },

  function ratio(scene, art, tl, s) {
    const big = html("div", "big-number", null, scene);
    big.style.top = "620px";
    big.innerHTML = '<span style="color:var(--ltv)">LTV</span> : <span style="color:var(--cac)">CAC</span>';
    const a = html("div", "kicker", "lifetime value", scene), b = html("div", "kicker", "acquisition cost", scene);
    a.style.top = b.style.top = "940px";
    a.style.textAlign = "left";
    b.style.textAlign = "right";
    enter(tl, a, when(1, "lifetime"));
    enter(tl, b, when(1, "acquisition"));
    heading(scene, tl, "One ratio", "It comes down to", s);
  },

  function lifetime(scene, art, tl, s) {
    heading(scene, tl, "LTV", "<em>Lifetime value</em>: profit while they stay", s);
    baseline(art, 120, 960, 1380);
    const blocks = [];
    for (let m = 0; m < 24; m++) {
      const h = 60 + m * 24;
      blocks.push(svg("rect", { x: 130 + m * 35, y: 1380 - h, width: 26, height: h, rx: 6, fill: "var(--ltv)", opacity: 0.35 + m * 0.027 }, art));
    }
    label(art, 140, 1440, "month 1", { "text-anchor": "start" });
    label(art, 950, 1440, "month 24", { "text-anchor": "end" });
    // A month's profit at a time, through the whole sentence.
    tl.fromTo(blocks, { scaleY: 0, transformOrigin: "50% 100%" }, { scaleY: 1, duration: 0.3, stagger: 0.22, ease: "power2.out" }, when(2, "lifetime"));
  },

  function example(scene, art, tl, s) {
    heading(scene, tl, "An example", "One customer", s);
    const rows = [["pays", "$50", "fifty"], ["margin", "80%", "eighty"], ["stays", "24 mo", "two"]];
    // The cards are there from the start; each value comes in as it is spoken.
    rows.forEach(([name, value, word], i) => {
      const card = html("div", "card", null, scene);
      card.style.top = 640 + i * 250 + "px";
      card.innerHTML = `<span>${name}</span><b>${value}</b>`;
      enter(tl, card.querySelector("b"), when(3, word) - 0.1, { x: 80, y: 0 });
    });
  },

  function worth(scene, art, tl, s) {
    heading(scene, tl, "LTV", "$40 profit × 24 months", s);
    const big = html("div", "big-number", null, scene);
    big.style.top = "620px";
    big.style.color = "var(--ltv)";
    // Twenty-four months of $40 wait in a row and drop one after another onto a stack that
    // becomes the lifetime value's bar. The count adds a month as it lands, so number and stack
    // agree, and it reaches the sum as the sum is said.
    const base = 1420, bar = { x: 400, w: 280, h: 420 }, months = 24, row = 972, cell = 35;
    const seg = bar.h / months, flight = 0.45, length = 2.9;
    const stagger = (length - flight) / (months - 1);
    baseline(art, 240, 840, base);
    label(art, bar.x + bar.w / 2, base + 56, "lifetime value", { "font-size": 40 });
    const blocks = Array.from({ length: months }, () => svg("rect", { rx: 6, fill: "var(--ltv)" }, art));
    const mix = (a, b, p) => a + (b - a) * p;
    const ease = gsap.parseEase("power2.inOut");
    // Each attribute is written only when it changes: most blocks wait or have landed, and a
    // runtime may seek the whole film in small steps at its start.
    const written = blocks.map(() => ({}));
    const put = (el, m, name, value) => {
      if (written[m][name] !== value) el.setAttribute(name, written[m][name] = value);
    };
    const state = driven(0, (t) => {
      let landed = 0;
      blocks.forEach((el, m) => {
        const p = gsap.utils.clamp(0, 1, (t - m * stagger) / flight);
        const e = ease(p);
        put(el, m, "x", mix((1080 - months * cell) / 2 + m * cell + 3, bar.x, e).toFixed(1));
        put(el, m, "y", mix(row, base - (m + 1) * seg + 1, e).toFixed(1));
        put(el, m, "width", mix(cell - 7, bar.w, e).toFixed(1));
        put(el, m, "height", mix(cell - 7, seg - 2, e).toFixed(1));
        if (p >= 1) landed++;
      });
      const total = dollars(40 * landed);
      if (big.textContent !== total) big.textContent = total;
    });
    tl.to(state, { v: length, duration: length, ease: "none" }, s.start - 0.1);
  },

  function acquisition(scene, art, tl, s) {
    heading(scene, tl, "CAC", '<span class="cac">Acquisition cost</span>: the price of one customer', s);
    const channels = ["ads", "sales", "events"];
    const chips = channels.map((name, i) => [
      svg("rect", { x: 110 + i * 300, y: 820, width: 260, height: 120, rx: 60, fill: "var(--panel)", stroke: "var(--cac)", "stroke-width": 4 }, art),
      label(art, 240 + i * 300, 898, name, { fill: "var(--text)", "font-size": 46 }),
    ]);
    const arrows = channels.map((_, i) => svg("path", { d: `M ${240 + i * 300} 960 Q ${240 + i * 300} 1120 540 1180`, fill: "none", stroke: "var(--cac)", "stroke-width": 6 }, art));
    person(art, 540, 1300, 70, "var(--text)");
    // Each chip comes in with its name.
    chips.forEach((chip, i) => enter(tl, chip, when(5, "acquisition") + i * 0.08, {}, 0));
    arrows.forEach((a, i) => draw(tl, a, when(5, "spend") + 0.2 + i * 0.1, 0.8));
  },

  function costExample(scene, art, tl, s) {
    heading(scene, tl, "Example", 'Spend <span class="keep">÷ customers won</span>', s);
    const spend = html("div", "card", null, scene), won = html("div", "card", null, scene), cac = html("div", "card", null, scene);
    spend.style.top = "620px"; won.style.top = "870px"; cac.style.top = "1120px";
    spend.innerHTML = "<span>spend</span><b>$30,000</b>";
    won.innerHTML = "<span>customers</span><b>100</b>";
    cac.innerHTML = '<span>CAC</span><b style="color:var(--cac)">$300</b>';
    // The cards are there from the start; each figure comes in as it is spoken.
    enter(tl, spend.querySelector("b"), when(6, "thirty") - 0.1, { x: 80, y: 0 });
    enter(tl, won.querySelector("b"), when(6, "hundred") - 0.2, { x: 80, y: 0 });
    enter(tl, cac.querySelector("b"), when(6, "three") - 0.1, { x: 80, y: 0 });
  },

  function divide(scene, art, tl, s) {
    heading(scene, tl, "The ratio", "$960 ÷ $300", s);
    baseline(art, 180, 900, 1290);
    bars(art, tl, { x: 230, base: 1290, width: 260, gap: 120, max: 960, height: 540, items: [
      { label: "LTV", value: 960, text: "$960", color: "var(--ltv)", at: sceneIn(s) + 0.05 },
      { label: "CAC", value: 300, text: "$300", color: "var(--cac)", at: sceneIn(s) + 0.35 },
    ] });
    const r = html("div", "big-number", "3.2 : 1", scene);
    r.style.top = "1400px";
    r.style.fontSize = "150px";
    enter(tl, r, when(7, "ratio"));
  },

  function healthy(scene, art, tl, s) {
    heading(scene, tl, "Benchmark", "<em>3 : 1</em> is healthy", s);
    const zones = [[0, 1, "var(--cac)"], [1, 3, "var(--gold)"], [3, 5, "var(--ltv)"], [5, 6, "var(--blue)"]];
    const x0 = 120, w = 840, y = 980;
    const parts = zones.map(([a, b, color]) => svg("rect", { x: x0 + (a / 6) * w, y, width: ((b - a) / 6) * w - 6, height: 90, rx: 14, fill: color, opacity: 0.85 }, art));
    const ticks = [0, 1, 3, 5].map((v) => label(art, x0 + (v / 6) * w, y + 150, String(v), { "font-size": 44, "text-anchor": v ? "middle" : "start" }));
    const marker = svg("path", { d: `M ${x0} ${y - 20} l -26 -46 h 52 z`, fill: "var(--text)" }, art);
    tl.fromTo(marker, { x: 0, opacity: 0 }, { x: (3 / 6) * w, opacity: 1, duration: 1.2, ease: "power3.inOut" }, when(8, "three"));
    // Three coins of value against one of cost, dropped in over the scale as the ratio is said.
    const coins = [[380, 0, "ltv"], [380, 1, "ltv"], [380, 2, "ltv"], [700, 0, "cac"]].map(([cx, level, kind]) => coin(art, cx, 880 - level * 54, kind));
    coins.forEach((c, i) => enter(tl, c, i < 3 ? sceneIn(s) + 0.15 + i * 0.12 : when(8, "one"), { y: -90 }));
    const ok = label(art, 540, 1350, "healthy", { fill: "var(--ltv)", "font-size": 90, "font-weight": 800 });
    enter(tl, ok, when(8, "healthy"));
  },

  function below(scene, art, tl, s) {
    heading(scene, tl, "Below 1 : 1", '<span class="cac">Every customer loses money</span>', s);
    baseline(art, 180, 900, 1380);
    bars(art, tl, { x: 230, base: 1380, width: 260, gap: 120, max: 500, height: 560, items: [
      { label: "LTV", value: 240, text: "$240", color: "var(--ltv)", at: sceneIn(s) + 0.05 },
      { label: "CAC", value: 480, text: "$480", color: "var(--cac)", at: sceneIn(s) + 0.35 },
    ] });
    const loss = html("div", "big-number", "−$240", scene);
    loss.style.top = "1470px";
    loss.style.fontSize = "140px";
    loss.style.color = "var(--cac)";
    enter(tl, loss, when(9, "loses"));
  },

  function above(scene, art, tl, s) {
    heading(scene, tl, "Above 5 : 1", "Growth left on the table", s);
    baseline(art, 180, 900, 1380);
    bars(art, tl, { x: 230, base: 1380, width: 260, gap: 120, max: 960, height: 640, items: [
      { label: "LTV", value: 960, text: "$960", color: "var(--ltv)", at: sceneIn(s) + 0.05 },
      { label: "CAC", value: 120, text: "$120", color: "var(--cac)", at: sceneIn(s) + 0.35 },
    ] });
    const room = svg("rect", { x: 610, y: 740, width: 260, height: 470, rx: 18, fill: "none", stroke: "var(--gold)", "stroke-width": 5, "stroke-dasharray": "16 12" }, art);
    const note = label(art, 740, 710, "room to spend", { fill: "var(--gold)", "font-size": 40, "font-weight": 800 });
    enter(tl, [room, note], when(10, "growth"));
  },

  function paybackQuestion(scene, art, tl, s) {
    heading(scene, tl, "Payback", "How many months to earn it back?", s);
    baseline(art, 120, 960, 1200);
    for (let m = 0; m <= 12; m++) svg("line", { x1: 120 + m * 70, y1: 1180, x2: 120 + m * 70, y2: 1220, stroke: "var(--muted)", "stroke-width": 4 }, art);
    label(art, 120, 1290, "0", { "text-anchor": "middle" });
    label(art, 960, 1290, "12 months", { "text-anchor": "end" });
    const q = label(art, 540, 1080, "?", { fill: "var(--gold)", "font-size": 220, "font-family": "Instrument Serif" });
    tl.fromTo(q, { opacity: 0, scale: 0.4, transformOrigin: "50% 50%" }, { opacity: 1, scale: 1, duration: 0.5, ease: "back.out(2)" }, sceneIn(s) + 0.05);
    entering(q, sceneIn(s) + 0.05, 0.5);
  },

  function payback(scene, art, tl, s) {
    heading(scene, tl, "Payback", "Under <em>8 months</em>", s);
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
    fadeIn(tl, [line, name], when(12, "cac"), 0.4);
    label(art, 540, base + 70, "+$40 profit every month", { "font-size": 40 });
  },

  function curve(scene, art, tl, s) {
    heading(scene, tl, "Key insight", "Growth makes customers <span class=\"cac\">pricier</span>", s);
    // Drawn as the scene comes in, rising as the insight is said.
    costCurve(art, tl, sceneIn(s) + 0.1, 2.6);
  },

  function channels(scene, art, tl, s) {
    heading(scene, tl, "Channels", "The cheap ones fill up first", s);
    costCurve(art, tl, 0, 0);
    // Each tag sits up and to the left of its dot, over the flatter part of the curve; the
    // first, near the axis, sits above its dot.
    [["referrals", 0.12, true], ["search", 0.42], ["social", 0.66], ["TV", 0.88]].forEach(([name, u, above], i) => {
      const [px, py] = curvePoint(u);
      const dot = svg("circle", { cx: px, cy: py, r: 20, fill: "var(--text)" }, art);
      const tag = above
        ? label(art, px, py - 44, name, { fill: "var(--text)", "font-size": 40 })
        : label(art, px - 20, py - 40, name, { fill: "var(--text)", "font-size": 40, "text-anchor": "end" });
      enter(tl, [dot, tag], when(14, "cheapest") + i * 0.7);
    });
  },

  function climb(scene, art, tl, s) {
    heading(scene, tl, "Higher LTV", "Climb further up the curve", s);
    costCurve(art, tl, 0, 0);
    limitLine(art, tl, 0.78, "var(--ltv)", "your LTV", when(15, "higher"));
    // It reaches the line with a beat to spare before the scene leaves.
    climber(art, tl, 0.78, "var(--ltv)", when(15, "afford") + 0.2, 1.6);
  },

  function spend(scene, art, tl, s) {
    heading(scene, tl, "More room", "Bid more, hire&nbsp;more, still profit", s);
    baseline(art, 110, 970, 1380);
    const groups = [["ad bids", "bid"], ["sales team", "hire"], ["profit", "profit"]];
    groups.forEach(([name, word], i) => {
      bars(art, tl, { x: 140 + i * 290, base: 1380, width: 110, gap: 20, max: 100, height: 560, items: [
        { label: "", value: 90 - i * 10, color: "var(--ltv)", at: when(16, word) },
        { label: "", value: 45 - i * 10, color: "var(--cac)", at: when(16, word) + 0.15 },
      ] });
      label(art, 205 + i * 290, 1450, name, { "font-size": 40 });
    });
    // The legend: a swatch of each bar's colour before its name.
    svg("rect", { x: 366, y: 1499, width: 34, height: 34, rx: 8, fill: "var(--ltv)" }, art);
    label(art, 414, 1530, "you", { fill: "var(--text)", "font-size": 40, "text-anchor": "start" });
    label(art, 540, 1530, "vs", { "font-size": 40 });
    svg("rect", { x: 590, y: 1499, width: 34, height: 34, rx: 8, fill: "var(--cac)" }, art);
    label(art, 638, 1530, "rivals", { fill: "var(--text)", "font-size": 40, "text-anchor": "start" });
  },

  function rivals(scene, art, tl, s) {
    heading(scene, tl, "Rivals", "Weaker value, an early <span class=\"cac\">stop</span>", s);
    costCurve(art, tl, 0, 0);
    limitLine(art, tl, 0.78, "var(--ltv)", "your LTV", null);
    restingDot(art, 0.78, "var(--ltv)");
    limitLine(art, tl, 0.3, "var(--cac)", "rival LTV", when(17, "rivals"));
    climber(art, tl, 0.3, "var(--cac)", when(17, "weaker"), 1.4);
    const [px, py] = curvePoint(reach(0.3));
    const stop = label(art, px, py - 60, "STOP", { fill: "var(--cac)", "font-size": 56, "font-weight": 900 });
    enter(tl, stop, when(17, "stop") - 0.1);
  },

  function thesis(scene, art, tl, s) {
    // The heading stands alone in the middle of the frame while it is said, and rises to its
    // place as the answer comes in under it.
    const drop = 480;
    const head = heading(scene, tl, "The point", "How you <em>outspend</em>", s, drop);
    const rise = when(18, "not") - 0.6;
    tl.fromTo(head, { y: drop, scale: 1.15, transformOrigin: "0% 50%" }, { y: 0, scale: 1, duration: 0.6, ease: "power3.inOut" }, rise);
    entering(head, rise, 0.6);
    const no = html("div", "headline", null, scene);
    no.style.top = "760px";
    no.style.color = "var(--muted)";
    // The strike lies inside the words' own box, so it is exactly as wide as they are.
    const words = html("span", "struck", "Not a bigger budget.", no);
    const strike = html("i", "strike", null, words);
    const yes = html("div", "headline", null, scene);
    yes.style.top = "1040px";
    yes.innerHTML = "<em>More valuable customers.</em>";
    enter(tl, no, when(18, "bigger") - 0.3);
    tl.fromTo(strike, { scaleX: 0 }, { scaleX: 1, duration: 0.5, ease: "power2.inOut" }, when(18, "budget") + 0.2);
    enter(tl, yes, when(18, "valuable") - 0.2);
  },

  function levers(scene, art, tl, s) {
    heading(scene, tl, "Levers", "Push the ratio up", s);
    baseline(art, 110, 970, 1290);
    bars(art, tl, { x: 150, base: 1290, width: 200, gap: 90, max: 100, height: 520, items: [
      { label: "retention", value: 60, color: "var(--ltv)", at: when(19, "retention") },
      { label: "price", value: 75, color: "var(--ltv)", at: when(19, "prices") },
      { label: "expansion", value: 90, color: "var(--ltv)", at: when(19, "expand") },
    ] });
    const r = html("div", "big-number", null, scene);
    r.style.top = "1400px";
    r.style.fontSize = "150px";
    counter(tl, r, 3.2, 4.8, when(19, "ratio"), 1.2, (v) => v.toFixed(1) + " : 1");
    enter(tl, r, when(19, "ratio") - 0.2);
  },

  function closing(scene, art, tl, s) {
    const big = html("div", "big-number", null, scene);
    big.style.top = "640px";
    big.innerHTML = '<span style="color:var(--ltv)">LTV</span> : <span style="color:var(--cac)">CAC</span>';
    const line = html("div", "headline", null, scene);
    line.innerHTML = "Know your ratio.<br>Know how hard to push.";
    line.style.fontSize = "100px";
    line.style.top = "1000px";
    line.style.textAlign = "center";
    enter(tl, line, when(20, "know"));
  },
];

function buildScene(tl, index) {
  const sentence = NARRATION[index];
  const scene = html("section", "clip scene", null, document.getElementById("scenes"));
  scene.id = "scene-" + (index + 1);
  // The drawing, and above it the words: the page's texts and a drawing's labels.
  const art = svg("svg", { class: "art", viewBox: "0 0 1080 1920" }, scene);
  const words = html("div", "words", null, scene);
  WORDS_OF.set(art, svg("svg", { class: "art", viewBox: "0 0 1080 1920" }, words));
  SCENES[index](words, art, tl, sentence);
  return { sentence, scene, art, words, chart: CHART_OF.get(art) };
}

// The scenes' comings and goings, once all of them are built.
function joinScenes(tl, built) {
  built.forEach(({ sentence, scene, art, words, chart }, index) => {
    const before = built[index - 1], next = built[index + 1];
    // On screen from its coming in until the next scene's.
    const from = sceneIn(sentence);
    const until = next ? sceneIn(next.sentence) + OVERLAP : DURATION;
    scene.dataset.start = String(Number(from.toFixed(3)));
    scene.dataset.duration = String(Number((until - from).toFixed(3)));
    const arriving = [art, words], leaving = [art, words];
    if (chart && !before?.chart) arriving.unshift(chart);
    if (chart && !next?.chart) leaving.unshift(chart);
    if (before) {
      tl.fromTo(arriving, { opacity: 0 }, { opacity: 1, duration: WORDS_IN, ease: "power2.out" }, from);
      entering(arriving, from, WORDS_IN);
    }
    if (next) {
      tl.fromTo(leaving, { opacity: 1 }, { opacity: 0, duration: WORDS_OUT, ease: "power1.in", immediateRender: false }, wordsOut(index));
      entering(leaving, wordsOut(index), WORDS_OUT);
    }
  });
}

// One word at a time, from the second it is spoken until the next word or for at most
// CAPTION_HOLD seconds, fading in over CAPTION_FADE (less for a word shown only briefly). A
// single tween spans the timeline and picks the word from the time alone, so the caption is
// right wherever playback jumps.
function buildCaption(tl) {
  const el = document.getElementById("caption");
  const words = NARRATION.flatMap((s) => s.words);
  // Written only when it changes: a runtime may seek the whole film in small steps at its start.
  let opacityShown = null;
  const setOpacity = (value) => {
    if (value !== opacityShown) el.style.opacity = opacityShown = value;
  };
  const show = (t) => {
    let lo = 0, hi = words.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (words[mid].t <= t) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    const w = words[found];
    const until = w ? Math.min(found + 1 < words.length ? words[found + 1].t : DURATION, w.t + CAPTION_HOLD) : 0;
    if (!w || t >= until) {
      if (el.textContent !== "") el.textContent = "";
      setOpacity("0");
      el.removeAttribute("data-layout-moving");
      return;
    }
    if (el.textContent !== w.w) el.textContent = w.w;
    const fade = Math.min(CAPTION_FADE, (until - w.t) * CAPTION_FADE_SHARE);
    const opacity = Math.min(1, (t - w.t) / fade);
    setOpacity(String(opacity));
    el.toggleAttribute("data-layout-moving", opacity < 1);
  };
  const clock = driven(0, show);
  tl.to(clock, { v: DURATION, duration: DURATION, ease: "none" }, 0);
}

// Marks what is entering or leaving at each moment (see ENTRANCES), from the time alone, as
// the caption picks its word. A runtime may seek the whole film in small steps at its start (it
// looks for volume changes on the audio), so a seek looks again only at the elements whose marks
// can change between the last time and its own: those with a span's start or end in between.
function buildEntranceMarks(tl) {
  const spans = new Map();
  for (const { el, from, to } of ENTRANCES) {
    if (!spans.has(el)) spans.set(el, []);
    spans.get(el).push([from, to]);
  }
  const mark = (el, t) => {
    const on = spans.get(el).some(([from, to]) => t >= from && t < to);
    if (on !== el.hasAttribute("data-layout-moving")) el.toggleAttribute("data-layout-moving", on);
  };
  const edges = [];
  for (const [el, list] of spans) for (const [from, to] of list) edges.push([from, el], [to, el]);
  edges.sort((a, b) => a[0] - b[0]);
  let last = null;
  const update = (t) => {
    if (last === null) {
      for (const el of spans.keys()) mark(el, t);
      last = t;
      return;
    }
    const lo = Math.min(last, t), hi = Math.max(last, t);
    last = t;
    // A span's mark differs between lo and hi only if its start or its end lies in (lo, hi].
    let i = 0, j = edges.length;
    while (i < j) {
      const mid = (i + j) >> 1;
      if (edges[mid][0] > lo) j = mid; else i = mid + 1;
    }
    for (; i < edges.length && edges[i][0] <= hi; i++) mark(edges[i][1], t);
  };
  const clock = driven(0, update);
  tl.to(clock, { v: DURATION, duration: DURATION, ease: "none" }, 0);
}

function finishFilm(tl, built) {
  joinScenes(tl, built);
  buildCaption(tl);
  buildEntranceMarks(tl);
  tl.set({}, {}, DURATION);
  return tl;
}

// Gives the film to `register` once it is whole. A page of its own (a render's), a hidden one or
// one under the engine's virtual clock builds it at once, before this returns. A player's frame
// shares its thread with the page around it, and building every scene at once holds that page
// for a good part of a second on a slow machine: there the scenes are built one at a time, in the
// same order, and the page gets its turn between two of them.
function startFilm(register) {
  if (!inPlayer()) {
    const tl = gsap.timeline({ paused: true });
    register(finishFilm(tl, NARRATION.map((_, index) => buildScene(tl, index))));
    return;
  }
  buildFilmInSlices(register);
}

function inPlayer() {
  return window.parent !== window && document.visibilityState === "visible" && !window.__HF_VIRTUAL_TIME__;
}

const SWEEP_STEP = 5;

// A message's task, unlike a timer's, is not held back a few milliseconds.
function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The runtime's first sweep of the film (see buildEntranceMarks) is its first pass over every
// tween too, which costs about twice a later one: the playhead goes through the film here
// first, SWEEP_STEP seconds of it per task, and back to the start, as the runtime's sweep ends.
// The timeline goes to a callback, never out of the promise: a timeline is itself a promise of
// its end, and a paused one would never settle.
async function buildFilmInSlices(register) {
  const tl = gsap.timeline({ paused: true });
  const built = [];
  for (let index = 0; index < NARRATION.length; index++) {
    await yieldToPage();
    built.push(buildScene(tl, index));
  }
  await yieldToPage();
  finishFilm(tl, built);
  for (let time = SWEEP_STEP; time < DURATION + SWEEP_STEP; time += SWEEP_STEP) {
    await yieldToPage();
    tl.totalTime(Math.min(time, DURATION), true);
  }
  await yieldToPage();
  tl.totalTime(0, true);
  register(tl);
}

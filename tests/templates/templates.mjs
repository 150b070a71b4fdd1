// The built-in templates as the app's table fixes them: ids, durations, frame rates and the
// exact files of each folder, in table order. The checks below hold every folder to it.
// `flashes` lists a template's deliberate flashes, [from, to] in seconds: the blink check
// (frame_scan.mjs) leaves frames of one colour there alone. `cuts` lists the seconds at which
// one scene gives way to the next (the frame comparison, compare_frames.mjs, looks at the first
// frame of each): the scenes' data-start in demodex and outspend (where a scene starts to come
// in), the scene boundaries of the frame-driven ones' drawing, in their frames; a template
// that is one continuous shot has none.
export const TEMPLATES = [
  { id: "demodex", duration: 52.85, fps: 30,
    cuts: [6.146, 12.214, 18.745, 24.204, 28.648, 34.708, 40.215, 45.902],
    files: ["index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/plus-jakarta-sans.woff2",
            "assets/fonts/lora-italic.woff2"] },
  { id: "outspend", duration: 121.6, fps: 30,
    cuts: [5.07, 11.11, 17.886, 25.06, 29.207, 35.064, 42.475, 46.653, 50.435, 54.061, 58.499, 63.977, 70.897,
           76.218, 82.262, 87.997, 94.466, 100.027, 107.818, 114.692],
    files: ["index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/inter.woff2",
            "assets/fonts/instrument-serif.woff2"] },
  { id: "hundred-users", duration: 13.0, fps: 30,
    // The crowd starts to leave; the slot machine comes in as it goes.
    cuts: [200 / 30, 211 / 30],
    files: ["index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "app-stores", threeD: true, duration: 5.667, fps: 30, cuts: [],
    files: ["index.html", "style.css", "motion.js", "assets/fonts/inter.woff2"] },
  { id: "three-paths", duration: 12.5, fps: 30, cuts: [],
    files: ["index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "space-pullback", duration: 5.333, fps: 30, cuts: [],
    files: ["index.html", "style.css", "stickman.js", "motion.js", "assets/swoosh.wav", "assets/fonts/inter.woff2"] },
  { id: "jury-trial", threeD: true, duration: 2.933, fps: 30, cuts: [],
    files: ["index.html", "style.css", "motion.js", "assets/fonts/inter.woff2", "assets/fonts/lora-italic.woff2"] },
  { id: "world-idea", threeD: true, duration: 6.5, fps: 30,
    // The Earth shrinks into the spark and the bulb opens; the devices come up as the bulb closes.
    cuts: [70 / 30, 126 / 30],
    files: ["index.html", "style.css", "phone-screen.js", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "every-rep", duration: 15.0, fps: 60, flashes: [[12.0, 12.25]],
    // One rep, a set, a streak, a year, the brand card: frames 180, 360, 540 and 720.
    cuts: [3, 6, 9, 12],
    files: ["index.html", "style.css", "scene.js", "motion.js", "assets/fonts/instrument-serif-italic.woff2",
            "assets/fonts/montserrat.woff2", "assets/soundtrack.m4a"] },
];

export const TEXT_EXTENSIONS = [".html", ".css", ".js"];

// What CI renders (rendering all of them takes too long on two cores): the two shortest present
// templates and, unless one of those draws 3D, the shortest present 3D one.
export function ciSelection(presentIds) {
  const present = TEMPLATES.filter((t) => presentIds.includes(t.id)).sort((a, b) => a.duration - b.duration);
  const chosen = present.slice(0, 2);
  const threeD = present.find((t) => t.threeD);
  if (threeD && !chosen.some((t) => t.threeD)) chosen.push(threeD);
  return chosen.map((t) => t.id);
}

export function template(id) {
  return TEMPLATES.find((t) => t.id === id);
}

// The built-in templates as the app's table fixes them: ids, durations, frame rates and the
// exact files of each folder, in table order. The checks below hold every folder to it.
// `flashes` lists a template's deliberate flashes, [from, to] in seconds: the blink check
// (frame_scan.mjs) leaves frames of one colour there alone.
export const TEMPLATES = [
  { id: "demodex", duration: 52.85, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/plus-jakarta-sans.woff2",
            "assets/fonts/lora-italic.woff2"] },
  { id: "outspend", duration: 121.6, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/inter.woff2",
            "assets/fonts/instrument-serif.woff2"] },
  { id: "hundred-users", duration: 13.0, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "app-stores", threeD: true, duration: 5.667, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/fonts/inter.woff2"] },
  { id: "three-paths", duration: 12.5, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "space-pullback", duration: 5.333, fps: 30,
    files: ["index.html", "style.css", "stickman.js", "motion.js", "assets/swoosh.wav", "assets/fonts/inter.woff2"] },
  { id: "jury-trial", threeD: true, duration: 2.933, fps: 30,
    files: ["index.html", "style.css", "motion.js", "assets/fonts/inter.woff2", "assets/fonts/lora-italic.woff2"] },
  { id: "world-idea", threeD: true, duration: 6.5, fps: 30,
    files: ["index.html", "style.css", "phone-screen.js", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"] },
  { id: "every-rep", duration: 15.0, fps: 60, flashes: [[12.0, 12.25]],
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

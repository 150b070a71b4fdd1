// Where a composition's texts lie on the frame over its length. The composition is loaded in
// headless Chromium with the engine's own runtime, seeked to 24 evenly spaced times the way a
// render seeks (the runtime's frame seek: the registered timeline, then the "hf-seek" event),
// and at each time the visible texts are read:
//   - DOM text: every direct, non-blank text node of an element under the root that is shown
//     (not display none, not visibility hidden, opacities up the tree multiplied above 0.05).
//     Each line it runs over is one box: across, the line's extent; up and down, the ink of
//     its letters (so a centred block is its words, not its full width, a parent's text is
//     not confused with a child's, and tightly set lines do not count as touching), clipped
//     by any ancestor below the root that hides its overflow.
//   - Drawn text: a composition that draws on a canvas lists the texts of each drawn frame in
//     window.__canvasTexts, entries { text, x, y, w, h, moving? } in frame pixels; one with a
//     canvas and no such list fails.
// A text is left out at that moment when it is entering or leaving: the element or an ancestor
// carries data-layout-moving, or the drawn entry says moving: true. Every other text must lie
// inside the 1080×1920 frame with at least MARGIN px to spare on each side, and no two may
// overlap (by 1 px or more both ways).
import fs from "node:fs";
import path from "node:path";
import { offlineCopy } from "./offline_copy.mjs";
import { frameChecks, GL_SWITCH } from "./frame_scan.mjs";
import { FONT_RECORDER, fontUsageFaults } from "./font_checks.mjs";

export const SAMPLES = 24;
export const MARGIN = 24;
export const FRAME = { w: 1080, h: 1920 };
// Below this much (px) an overlap or a step into the margin is rounding, not a fault.
export const SLACK = 1;
// Ceilings for a page to load and for a seek to settle; generous for a busy two-core machine.
const LOAD_MS = 90_000;

const HOST = "http://composition.localhost";
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".woff2": "font/woff2",
  ".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg", ".svg": "image/svg+xml",
  ".wav": "audio/wav", ".m4a": "audio/mp4", ".mp3": "audio/mpeg" };

function engineDist(engine) {
  const dist = path.join(engine, "node_modules", "hyperframes", "dist");
  const runtime = path.join(dist, "hyperframe.runtime.iife.js");
  if (!fs.existsSync(runtime)) {
    throw new Error(`no engine runtime at ${runtime} (the EngineSlow tests install the engine: ctest --preset dev -R EngineSlow)`);
  }
  return { runtime, vendor: path.join(dist, "vendor", "npm") };
}

// playwright-core comes with ui/runtime's packages, next to the three.js the copies are served.
export async function launchBrowser(sourceRoot) {
  const entry = path.join(sourceRoot, "ui", "runtime", "node_modules", "playwright-core", "index.mjs");
  if (!fs.existsSync(entry)) throw new Error(`playwright-core is not installed at ${path.dirname(entry)} (run scripts/setup-node.sh)`);
  const { chromium } = await import(entry);
  return chromium.launch({
    executablePath: process.env.HYPERFRAMES_BROWSER_PATH || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--mute-audio", "--autoplay-policy=no-user-gesture-required"],
  });
}

// The composition is served from its offline copy; the engine's runtime is put in its head as
// the engine puts it in for a render; GSAP comes from the copies the engine carries. Nothing
// else leaves the browser: a request elsewhere is refused and reported.
async function serve(context, copy, dist, refused) {
  const runtime = fs.readFileSync(dist.runtime);
  await context.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin === HOST) {
      if (url.pathname === "/__hf-runtime.js") return route.fulfill({ body: runtime, contentType: TYPES[".js"] });
      const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
      const file = path.resolve(copy, "." + rel);
      if (!file.startsWith(copy + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        refused.push(`${rel} (no such file)`);
        return route.fulfill({ status: 404, body: "" });
      }
      let body = fs.readFileSync(file);
      if (rel === "/index.html") {
        body = body.toString("utf8").replace(/<head([^>]*)>/i, `<head$1><script src="/__hf-runtime.js"></script>`);
      }
      return route.fulfill({ body, contentType: TYPES[path.extname(file)] ?? "application/octet-stream" });
    }
    const gsap = /^https:\/\/cdn\.jsdelivr\.net\/npm\/(gsap@[\d.]+)\/(dist\/[\w.-]+\.js)$/.exec(url.href);
    if (gsap) {
      const file = path.join(dist.vendor, gsap[1], gsap[2]);
      if (fs.existsSync(file)) return route.fulfill({ body: fs.readFileSync(file), contentType: TYPES[".js"] });
    }
    refused.push(url.href);
    return route.abort();
  });
}

// Runs in the page after a seek: the texts on the frame now (with `movingOnly`, only those
// under an element marked as entering or leaving, and every drawn one). Each has a `key` that
// names the same text at every time: a page text by its element (numbered the first time it
// is read), text node and line, a drawn one by what it says and which of that text it is.
export function readTexts({ movingOnly = false } = {}) {
  const root = document.getElementById("root") || document.querySelector("[data-composition-id]");
  const numbers = (window.__ztElementNumbers ??= { next: 0, of: new WeakMap() });
  const number = (el) => {
    if (!numbers.of.has(el)) numbers.of.set(el, numbers.next++);
    return numbers.of.get(el);
  };
  const origin = root.getBoundingClientRect();
  const skip = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "TITLE"]);
  const texts = [];
  const measure = document.createElement("canvas").getContext("2d");
  const intersect = (a, b) => {
    const left = Math.max(a.left, b.left), top = Math.max(a.top, b.top);
    const right = Math.min(a.right, b.right), bottom = Math.min(a.bottom, b.bottom);
    return right > left && bottom > top ? { left, top, right, bottom } : null;
  };
  const describe = (el) => {
    let s = el.tagName.toLowerCase();
    if (el.id) s += `#${el.id}`;
    const cls = typeof el.className === "string" ? el.className.trim() : "";
    if (cls) s += "." + cls.split(/\s+/).join(".");
    return s;
  };
  const all = root.querySelectorAll(movingOnly ? "[data-layout-moving], [data-layout-moving] *" : "*");
  for (let i = 0; i < all.length; i++) {
    const el = all[i];
    const n = number(el);
    if (skip.has(el.tagName)) continue;
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.data.trim() !== "");
    if (!own.length) continue;
    if (!el.checkVisibility({ visibilityProperty: true })) continue;
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (opacity <= 0.05) continue;
    // Up and down, the ink of the letters: a line box holds the font's whole ascent and
    // descent, which tightly set lines share without their letters touching. A scaled element
    // scales both alike.
    const style = getComputedStyle(el);
    measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    for (const [k, node] of own.entries()) {
      const start = node.data.search(/\S/);
      const end = node.data.trimEnd().length;
      let str = node.data.slice(start, end);
      if (style.textTransform === "uppercase") str = str.toUpperCase();
      else if (style.textTransform === "lowercase") str = str.toLowerCase();
      const m = measure.measureText(str);
      const content = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      // One box per line the text runs over: a text that wraps must not claim the part of its
      // first line that a sibling holds.
      for (const [line, r] of [...range.getClientRects()].entries()) {
        if (r.width <= 0 || r.height <= 0) continue;
        const k = content > 0 ? r.height / content : 1;
        const top = Math.max(r.top, r.top + (m.fontBoundingBoxAscent - m.actualBoundingBoxAscent) * k);
        const bottom = Math.min(r.bottom, r.top + (m.fontBoundingBoxAscent + m.actualBoundingBoxDescent) * k);
        let box = bottom > top ? { left: r.left, top, right: r.right, bottom } : null;
        for (let a = el.parentElement; box && a && a !== root; a = a.parentElement) {
          if (getComputedStyle(a).overflow !== "visible") box = intersect(box, a.getBoundingClientRect());
        }
        if (!box) continue;
        // The same element, text and line at every time, whatever the text says then.
        texts.push({ source: "dom", what: describe(el), id: `${n}.${k}.${line}`, key: `dom ${n}.${k}.${line}`, text: str,
          x: box.left - origin.left, y: box.top - origin.top, w: box.right - box.left, h: box.bottom - box.top,
          moving: el.closest("[data-layout-moving]") !== null });
      }
    }
  }
  const drawn = window.__canvasTexts;
  const hasCanvas = root.querySelector("canvas") !== null;
  const bad = [];
  if (Array.isArray(drawn)) {
    const times = new Map();
    drawn.forEach((t, i) => {
      const ok = t && typeof t.text === "string" && [t.x, t.y, t.w, t.h].every(Number.isFinite) && t.w >= 0 && t.h >= 0;
      if (!ok) { bad.push(i); return; }
      const nth = times.get(t.text) ?? 0;
      times.set(t.text, nth + 1);
      const id = nth ? `${t.text}#${nth + 1}` : t.text;
      if (t.w > 0 && t.h > 0) texts.push({ source: "canvas", what: "drawn", id, key: `canvas ${id}`, text: t.text, x: t.x, y: t.y, w: t.w, h: t.h, moving: t.moving === true });
    });
  }
  return { texts, hook: Array.isArray(drawn), hasCanvas, bad };
}

const fmt = (n) => Math.round(n);
const boxText = (t) => `${fmt(t.x)},${fmt(t.y)} ${fmt(t.w)}×${fmt(t.h)}`;
export const label = (t) => `"${t.text.length > 40 ? t.text.slice(0, 39) + "…" : t.text}" (${t.source === "dom" ? t.what : "drawn"} at ${boxText(t)})`;

// The faults among the texts of one moment, each as { key, message, texts }: the key names the
// texts without their boxes (a page text by its element, a drawn one by what it says), so one
// fault seen at several times is reported once with its times.
export function layoutFaults(texts) {
  const faults = [];
  const still = texts.filter((t) => !t.moving);
  for (const t of still) {
    const room = [t.x - MARGIN, t.y - MARGIN, FRAME.w - MARGIN - (t.x + t.w), FRAME.h - MARGIN - (t.y + t.h)];
    const worst = Math.min(...room);
    if (worst <= -SLACK) {
      const side = ["left", "top", "right", "bottom"][room.indexOf(worst)];
      faults.push({ key: `margin ${t.source} ${t.id}`, texts: [t],
        message: `${label(t)} is ${fmt(-worst)} px into the ${MARGIN} px margin at the ${side}` });
    }
  }
  for (let i = 0; i < still.length; i++) {
    for (let j = i + 1; j < still.length; j++) {
      const a = still[i], b = still[j];
      const ow = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
      const oh = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
      if (ow >= SLACK && oh >= SLACK) {
        faults.push({ key: `overlap ${a.source} ${a.id} | ${b.source} ${b.id}`, texts: [a, b],
          message: `${label(a)} overlaps ${label(b)} by ${fmt(ow)}×${fmt(oh)} px` });
      }
    }
  }
  return faults;
}

// Outlines every text read on the shot: cyan checked, yellow entering or leaving, red at fault.
function outline({ texts, faulty }) {
  const layer = document.createElement("div");
  layer.id = "__layout-outline";
  layer.style.cssText = "position:absolute;left:0;top:0;width:1080px;height:1920px;pointer-events:none;z-index:2147483647";
  for (const t of texts) {
    const b = document.createElement("div");
    const colour = t.moving ? "#ffd400" : faulty.includes(t.index) ? "#ff2a2a" : "#00e5ff";
    b.style.cssText = `position:absolute;left:${t.x}px;top:${t.y}px;width:${t.w}px;height:${t.h}px;outline:2px solid ${colour};box-sizing:border-box`;
    layer.appendChild(b);
  }
  (document.getElementById("root") || document.body).appendChild(layer);
}

// A composition loaded in its own browser context, ready to seek: `seek(t)` moves it to `t`
// seconds as a render does (the runtime's frame seek; `exact` skips the rounding to the
// composition's frame grid, for a frame rate other than its own). `problems` holds what kept
// it from opening; `errors` and `refused` grow while it is used.
export async function openComposition({ browser, dir, engine, sourceRoot, work }) {
  const dist = engineDist(engine);
  const copy = path.join(work, "copy");
  offlineCopy(dir, copy, sourceRoot);
  const context = await browser.newContext({ viewport: { width: FRAME.w, height: FRAME.h }, deviceScaleFactor: 1 });
  await context.addInitScript(FONT_RECORDER);
  await context.addInitScript(GL_SWITCH);
  const opened = { context, page: null, duration: 0, problems: [], errors: [], refused: [],
    seek: (t, exact = false) => opened.page.evaluate(async ([time, ex]) => {
      window.__player.renderSeek(time, ex ? { exact: true } : undefined);
      await window.__hfWaitForSeekCompletion?.();
    }, [t, exact]),
    close: () => context.close() };
  try {
    await serve(context, copy, dist, opened.refused);
    const page = opened.page = await context.newPage();
    page.on("pageerror", (e) => opened.errors.push(e.message));
    await page.goto(`${HOST}/index.html`, { waitUntil: "load", timeout: LOAD_MS });
    // The templates register their timeline once their fonts are in (two seconds at most).
    try {
      await page.waitForFunction(() => window.__timelines?.main && typeof window.__player?.renderSeek === "function",
        null, { timeout: LOAD_MS, polling: 100 });
    } catch {
      opened.problems.push(`the composition never became ready to seek (no registered timeline "main" or no runtime seek)${opened.errors.length ? `; page errors: ${opened.errors.join("; ")}` : ""}`);
      return opened;
    }
    await page.evaluate(() => document.fonts.ready);
    opened.duration = await page.evaluate(() => Number((document.getElementById("root") || document.querySelector("[data-composition-id]")).dataset.duration));
    if (!(opened.duration > 0)) opened.problems.push("the root has no data-duration");
  } catch (e) {
    await context.close();
    throw e;
  }
  return opened;
}

// Checks one composition folder: the texts at the sample times, then every frame between them
// (frame_scan.mjs) at `fps`, the composition's frame rate, with the deliberate flashes of
// `flashes` ([from, to] in seconds) left out of the blink check, then the fonts of every text
// shown (font_checks.mjs). `shots`, when given, is a folder that receives a PNG of each sampled
// frame with the texts outlined.
export async function layoutCheck({ browser, dir, engine, sourceRoot, work, shots, fps = 30, flashes = [] }) {
  const problems = [];
  const notes = [];
  const comp = await openComposition({ browser, dir, engine, sourceRoot, work });
  const { page, duration, errors, refused } = comp;
  try {
    if (comp.problems.length) {
      problems.push(...comp.problems);
      return { problems, notes };
    }
    // The times sampled below, and every render, rely on the timeline lasting the video.
    const length = await page.evaluate(() => window.__timelines.main.duration());
    if (Math.abs(length - duration) > 1e-6) {
      // The tweens that run past the end, at their times on the main timeline.
      const late = await page.evaluate((d) => window.__timelines.main.getChildren(true, true, false)
        .map((c) => ({ c, end: c.globalTime(c.totalDuration()) }))
        .filter(({ end }) => end > d + 1e-6).slice(0, 5)
        .map(({ c, end }) => `${(c.targets?.() ?? []).map((el) => el.id || el.getAttribute?.("class") || el.tagName).join(" ")} ends at ${end.toFixed(3)} s`), duration);
      problems.push(`the registered timeline lasts ${length} s, not the root's ${duration} s${late.length ? ` (${late.join("; ")})` : ""}`);
    }
    if (shots) {
      fs.rmSync(shots, { recursive: true, force: true });
      fs.mkdirSync(shots, { recursive: true });
    }
    const seen = new Map();
    let hookMissing = false;
    let counted = 0;
    // The texts need no 3D scene drawn; the shots do (frame_scan.mjs, GL_SWITCH).
    await page.evaluate((skip) => { window.__ztGl.skip = skip; }, !shots);
    for (let i = 0; i < SAMPLES; i++) {
      const at = (duration * (i + 0.5)) / SAMPLES;
      await comp.seek(at);
      const read = await page.evaluate(readTexts);
      if (read.hasCanvas && !read.hook) hookMissing = true;
      for (const b of read.bad) problems.push(`at ${at.toFixed(2)} s: window.__canvasTexts[${b}] is not { text, x, y, w, h } with sizes of 0 or more`);
      counted = Math.max(counted, read.texts.length);
      const texts = read.texts.map((t, index) => ({ ...t, index }));
      const faults = layoutFaults(texts);
      for (const f of faults) {
        if (!seen.has(f.key)) seen.set(f.key, { message: f.message, times: [] });
        seen.get(f.key).times.push(at);
      }
      if (shots) {
        const faulty = faults.flatMap((f) => f.texts.map((t) => t.index));
        await page.evaluate(outline, { texts, faulty });
        await page.screenshot({ path: path.join(shots, `${String(i + 1).padStart(2, "0")}-${at.toFixed(3)}s.png`) });
        await page.evaluate(() => document.getElementById("__layout-outline")?.remove());
      }
    }
    if (hookMissing) problems.push("it draws on a canvas but does not list the drawn texts in window.__canvasTexts");
    for (const { message, times } of seen.values()) {
      problems.push(`at ${times.map((t) => t.toFixed(2)).join(", ")} s: ${message}${times.length > 1 ? " (texts and boxes at the first time)" : ""}`);
    }
    const started = Date.now();
    const scan = await frameChecks(page, { duration, fps, flashes });
    problems.push(...scan.problems);
    const scanned = Date.now();
    problems.push(...await fontUsageFaults(page));
    const took = `${((scanned - started) / 1000).toFixed(1)} s, fonts ${((Date.now() - scanned) / 1000).toFixed(1)} s`;
    for (const e of errors) problems.push(`page error: ${e}`);
    for (const r of refused) problems.push(`the composition asked for ${r}, which is not served`);
    notes.push(`${SAMPLES} times over ${duration} s, up to ${counted} texts at once, then ${scan.frames} frames (${took})${shots ? `; frames in ${shots}` : ""}`);
  } finally {
    await comp.close();
  }
  return { problems, notes };
}

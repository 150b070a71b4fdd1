// What happens between the layout check's sample times: the composition is seeked to every
// frame (its own frame rate, and 30 and 60 frames a second for the blink check) inside the
// page, in batches, and each frame is read cheaply:
//   - the texts marked as entering or leaving (as readTexts reads them, nothing else), for
//     moving texts that lie on each other too long and for texts cut by the frame's edge;
//   - whether the frame is only its background: no element under the root shown above 5 %
//     opacity that paints something (its own text, a picture, an SVG shape, a box with a
//     background, border or shadow that does not cover the frame), no drawn text listed in
//     window.__canvasTexts, and every shown canvas without content by its pixels.
// WebGL draws nothing while the texts are read (GL_SWITCH); a frame is drawn only when its
// canvases must be judged by their pixels. The analyses below turn the frames into faults
// named by their times and texts.
import { readTexts, FRAME, SLACK, label } from "./layout_checks.mjs";

// A run of moving texts on each other longer than this many frames is a fault.
export const OVERLAP_FRAMES = 3;
// A run of this many frames or more that show only the background is a blink.
export const BLINK_FRAMES = 2;
export const BLINK_RATES = [30, 60];
// Below this (px a frame) a text cut by the edge is not passing through it.
const PASS_STEP = 0.25;
// Frames seeked in one call into the page, so that no call runs for minutes.
const BATCH = 60;

// Runs in the page: the helpers the scan uses, put there once.
function installScan() {
  // A canvas has content when, seen in cells of 8 × 8 px, more than CELLS cells stand out by
  // more than LEVEL (of 255, any channel) from the background around them: the median of each
  // 120 px block, blended between block centres. A smooth gradient, thin lines and specks
  // (a drawn floor, drifting sparks) stay under it; a text or a drawing at about a tenth of its
  // opacity or more does not.
  const CW = FRAME_W / 8, CH = FRAME_H / 8, B = 15, BX = CW / B, BY = CH / B, LEVEL = 32, CELLS = 40;
  let small = null;
  window.__ztCanvasHasContent = (canvas) => {
    if (!small) {
      const c = document.createElement("canvas");
      c.width = CW;
      c.height = CH;
      small = c.getContext("2d", { willReadFrequently: true });
      small.imageSmoothingEnabled = true;
      small.imageSmoothingQuality = "high";
    }
    small.globalAlpha = 1;
    small.fillStyle = "#000";
    small.fillRect(0, 0, CW, CH);
    const r = canvas.getBoundingClientRect();
    const origin = (document.getElementById("root") || document.querySelector("[data-composition-id]")).getBoundingClientRect();
    small.drawImage(canvas, (r.left - origin.left) / 8, (r.top - origin.top) / 8, r.width / 8, r.height / 8);
    const d = small.getImageData(0, 0, CW, CH).data;
    const median = new Float32Array(BX * BY * 3);
    const hist = new Uint16Array(256);
    for (let by = 0; by < BY; by++) for (let bx = 0; bx < BX; bx++) for (let ch = 0; ch < 3; ch++) {
      hist.fill(0);
      for (let y = by * B; y < by * B + B; y++) for (let x = bx * B; x < bx * B + B; x++) hist[d[(y * CW + x) * 4 + ch]]++;
      let below = 0, v = 0;
      while (below + hist[v] < (B * B) / 2) below += hist[v++];
      median[(by * BX + bx) * 3 + ch] = v;
    }
    let count = 0;
    for (let y = 0; y < CH; y++) {
      const fy = Math.min(Math.max((y + 0.5) / B - 0.5, 0), BY - 1), y0 = Math.floor(fy), y1 = Math.min(y0 + 1, BY - 1), wy = fy - y0;
      for (let x = 0; x < CW; x++) {
        const fx = Math.min(Math.max((x + 0.5) / B - 0.5, 0), BX - 1), x0 = Math.floor(fx), x1 = Math.min(x0 + 1, BX - 1), wx = fx - x0;
        for (let ch = 0; ch < 3; ch++) {
          const m = (yy, xx) => median[(yy * BX + xx) * 3 + ch];
          const bg = (m(y0, x0) * (1 - wx) + m(y0, x1) * wx) * (1 - wy) + (m(y1, x0) * (1 - wx) + m(y1, x1) * wx) * wy;
          if (Math.abs(d[(y * CW + x) * 4 + ch] - bg) > LEVEL) {
            if (++count > CELLS) return true;
            break;
          }
        }
      }
    }
    return false;
  };

  const SKIP = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "TITLE", "AUDIO", "SOURCE", "TRACK", "DEFS", "CLIPPATH", "MASK", "LINEARGRADIENT", "RADIALGRADIENT", "STOP", "FILTER", "SYMBOL", "MARKER", "PATTERN"]);
  const PICTURES = new Set(["IMG", "VIDEO", "PICTURE", "IFRAME", "OBJECT", "EMBED"]);
  const SHAPES = new Set(["path", "circle", "ellipse", "line", "polyline", "polygon", "rect", "text", "image", "use"]);
  const alpha = (colour) => {
    const m = /rgba?\(([^)]*)\)/.exec(colour);
    if (!m) return colour === "transparent" ? 0 : 1;
    const parts = m[1].split(/[\s,/]+/).filter(Boolean);
    return parts.length > 3 ? Number(parts[3].endsWith("%") ? parseFloat(parts[3]) / 100 : parts[3]) : 1;
  };
  const describe = (el) => {
    let s = el.tagName.toLowerCase();
    if (el.id) s += `#${el.id}`;
    const cls = typeof el.className === "string" ? el.className.trim() : el.getAttribute("class")?.trim();
    if (cls) s += "." + cls.split(/\s+/).join(".");
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join("").trim();
    if (own) s += ` "${own.length > 30 ? own.slice(0, 29) + "…" : own}"`;
    return s;
  };
  // What paints on the frame now, besides the root's own background: the first element
  // found, and the canvases shown, left to their pixels.
  const content = () => {
    const root = document.getElementById("root") || document.querySelector("[data-composition-id]");
    const frame = root.getBoundingClientRect();
    const area = frame.width * frame.height;
    const found = [];
    const canvases = [];
    const paints = (el, cs, box) => {
      if (el.tagName === "CANVAS") {
        canvases.push(el);
        return false;
      }
      if ([...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim() !== "")) return true;
      if (PICTURES.has(el.tagName)) return true;
      if (el instanceof SVGElement) {
        return SHAPES.has(el.tagName) && (cs.fill !== "none" || cs.stroke !== "none");
      }
      const sides = ["Top", "Right", "Bottom", "Left"];
      const border = sides.some((s) => parseFloat(cs[`border${s}Width`]) > 0 && cs[`border${s}Style`] !== "none" && alpha(cs[`border${s}Color`]) > 0);
      const shadow = cs.boxShadow !== "none";
      const picture = cs.backgroundImage.includes("url(");
      const fill = alpha(cs.backgroundColor) > 0 || cs.backgroundImage !== "none";
      if (!fill && !border && !shadow) return false;
      // A wash over (nearly) the whole frame is a background, not something shown on it.
      return picture || box.width * box.height < 0.9 * area || border || shadow;
    };
    const walk = (el, opacity) => {
      if (found.length || SKIP.has(el.tagName.toUpperCase())) return;
      const cs = getComputedStyle(el);
      if (cs.display === "none") return;
      const own = opacity * Number(cs.opacity);
      if (own <= 0.05) return;
      if (el !== root && cs.visibility === "visible" && cs.display !== "contents") {
        const r = el.getBoundingClientRect();
        const left = Math.max(r.left, frame.left), right = Math.min(r.right, frame.right);
        const top = Math.max(r.top, frame.top), bottom = Math.min(r.bottom, frame.bottom);
        if (right > left && bottom > top && paints(el, cs, r)) found.push(describe(el));
      }
      for (const child of el.children) walk(child, own);
    };
    walk(root, 1);
    return { found, canvases };
  };
  const seek = async (t) => {
    window.__player.renderSeek(t, { exact: true });
    await window.__hfWaitForSeekCompletion?.();
  };
  // What paints at time t (the composition seeked there already): the page's elements, and
  // when none does, the canvases by their pixels. WebGL is drawn only then (see GL_SWITCH): the
  // time is seeked again with it on, a microsecond later, since the runtime tells the
  // composition nothing when a seek does not move the time.
  const contentAt = async (t) => {
    const { found, canvases } = content();
    if (found.length || !canvases.length) return found;
    // A text the composition lists as drawn now is drawn above 5 % opacity: content, no
    // pixels needed.
    for (const d of Array.isArray(window.__canvasTexts) ? window.__canvasTexts : []) {
      if (found.length) break;
      if (d && d.w > 0 && d.h > 0 && d.x < FRAME_W && d.y < FRAME_H && d.x + d.w > 0 && d.y + d.h > 0) found.push(`drawn "${d.text}"`);
    }
    if (found.length) return found;
    if (canvases.some((c) => c.__ztWebGl)) {
      window.__ztGl.skip = false;
      await seek(t + 1e-6);
      window.__ztGl.skip = true;
    }
    for (const c of canvases) {
      if (found.length) break;
      if (window.__ztCanvasHasContent(c)) found.push(`${describe(c)} (its pixels)`);
    }
    return found;
  };

  // Seeks to each time and reads it: { moving texts, content: what paints (empty when the
  // frame is only its background) }, or with `everyText` { every text }. WebGL draws nothing
  // meanwhile: the texts come from the page and the composition's own lists, and drawing
  // every frame of a 3D scene in software would cost as much as a render.
  window.__ztScan = async (times, everyText = false) => {
    const out = [];
    window.__ztGl.skip = true;
    try {
      for (const t of times) {
        await seek(t);
        const read = window.__ztReadTexts({ movingOnly: !everyText });
        out.push(everyText ? { texts: read.texts } : { texts: read.texts.filter((x) => x.moving), content: await contentAt(t) });
      }
    } finally {
      window.__ztGl.skip = false;
    }
    return out;
  };
}

// Put into the page before its scripts: a switch that makes WebGL draw nothing (its draws and
// clears skipped, its state and uploads kept), so that reading texts at a time does not wait
// for a 3D scene drawn in software. Each canvas with a WebGL context is marked.
export const GL_SWITCH = `(() => {
  const gl = { skip: false };
  window.__ztGl = gl;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    const context = getContext.call(this, type, ...rest);
    if (context && /webgl/i.test(type)) this.__ztWebGl = true;
    return context;
  };
  for (const proto of [window.WebGLRenderingContext?.prototype, window.WebGL2RenderingContext?.prototype]) {
    if (!proto) continue;
    for (const name of ["clear", "drawArrays", "drawElements", "drawArraysInstanced", "drawElementsInstanced", "drawRangeElements", "blitFramebuffer"]) {
      const original = proto[name];
      if (typeof original !== "function") continue;
      proto[name] = function (...args) {
        if (!gl.skip) return original.apply(this, args);
      };
    }
  }
})();`;

async function prepareScan(page) {
  await page.evaluate(`window.__ztReadTexts = ${readTexts.toString()};
    (${installScan.toString().replace(/FRAME_W/g, FRAME.w).replace(/FRAME_H/g, FRAME.h)})();`);
}

// Seeks to every time in `times` (seconds) and returns their frames, in order (with
// `everyText`, each frame's texts, all of them).
async function scanFrames(page, times, everyText = false) {
  const frames = [];
  for (let i = 0; i < times.length; i += BATCH) {
    frames.push(...await page.evaluate(([ts, all]) => window.__ztScan(ts, all), [times.slice(i, i + BATCH), everyText]));
  }
  return frames;
}

const secs = (t) => t.toFixed(3);
const span = (a, b) => (a === b ? `${secs(a)} s` : `${secs(a)}–${secs(b)} s`);

// Runs of consecutive frame numbers in a sorted list: [[first, last], …].
function runs(numbers) {
  const out = [];
  for (const n of numbers) {
    if (out.length && out[out.length - 1][1] === n - 1) out[out.length - 1][1] = n;
    else out.push([n, n]);
  }
  return out;
}

// Texts marked as entering or leaving that lie on each other (both ways by half the smaller
// one's height at least) for more than OVERLAP_FRAMES frames in a row. `frames[i]` is frame i
// at `fps`.
function movingOverlapFaults(frames, fps) {
  const pairs = new Map();
  frames.forEach((f, i) => {
    const texts = f.texts.filter((t) => t.moving);
    for (let a = 0; a < texts.length; a++) {
      for (let b = a + 1; b < texts.length; b++) {
        const [p, q] = [texts[a], texts[b]];
        const ow = Math.min(p.x + p.w, q.x + q.w) - Math.max(p.x, q.x);
        const oh = Math.min(p.y + p.h, q.y + q.h) - Math.max(p.y, q.y);
        // A moving text's box is often the bounding box of a turned or projected text, larger
        // than its letters: the boxes of two lines of a card that turns overlap by a third of a
        // line without their letters touching. Texts lie on each other from half a line on.
        const least = Math.max(SLACK, 0.5 * Math.min(p.h, q.h));
        if (ow < least || oh < least) continue;
        // The same words in the same place (one scene's copy fading into the next one's)
        // read as one text.
        if (p.text === q.text && Math.abs(p.x - q.x) <= 2 * SLACK && Math.abs(p.y - q.y) <= 2 * SLACK
          && Math.abs(p.w - q.w) <= 2 * SLACK && Math.abs(p.h - q.h) <= 2 * SLACK) continue;
        const key = [p.key, q.key].sort().join(" | ");
        if (!pairs.has(key)) pairs.set(key, { frames: [], first: new Map() });
        const pair = pairs.get(key);
        pair.frames.push(i);
        pair.first.set(i, { p, q, ow, oh });
      }
    }
  });
  const faults = [];
  for (const { frames: hit, first } of pairs.values()) {
    const long = runs(hit).filter(([a, b]) => b - a + 1 > OVERLAP_FRAMES);
    if (!long.length) continue;
    const { p, q, ow, oh } = first.get(long[0][0]);
    const when = long.map(([a, b]) => `${span(a / fps, b / fps)} (${b - a + 1} frames)`).join(", ");
    faults.push(`at ${when}: ${label(p)} and ${label(q)}, both entering or leaving, lie on each other for more than ${OVERLAP_FRAMES} frames at ${fps} fps (by ${Math.round(ow)}×${Math.round(oh)} px at the first frame)`);
  }
  return faults;
}

// How far a box reaches into the frame past each edge (px; 0 or less: wholly beyond it).
const EDGES = {
  top: (t) => t.y + t.h,
  bottom: (t) => FRAME.h - t.y,
  left: (t) => t.x + t.w,
  right: (t) => FRAME.w - t.x,
};
const beyond = { top: (t) => -t.y, bottom: (t) => t.y + t.h - FRAME.h, left: (t) => -t.x, right: (t) => t.x + t.w - FRAME.w };

const isCut = (t, edge) => beyond[edge](t) >= SLACK && EDGES[edge](t) > 0
  && Math.min(t.x + t.w, FRAME.w) - Math.max(t.x, 0) > 0 && Math.min(t.y + t.h, FRAME.h) - Math.max(t.y, 0) > 0;

// Each text's boxes by frame, and the runs of frames an edge cuts it: [{ boxes, edge, a, b }].
function cutRuns(frames) {
  const seen = new Map();
  frames.forEach((f, i) => {
    for (const t of f.texts) {
      if (!seen.has(t.key)) seen.set(t.key, new Map());
      seen.get(t.key).set(i, t);
    }
  });
  const out = [];
  for (const boxes of seen.values()) {
    for (const edge of Object.keys(EDGES)) {
      const cut = [...boxes.entries()].filter(([, t]) => isCut(t, edge)).map(([i]) => i).sort((x, y) => x - y);
      for (const [a, b] of runs(cut)) out.push({ boxes, edge, a, b });
    }
  }
  return out;
}

// Texts the frame's edge cuts (partly outside the frame) when they are not passing through
// that edge: over the frames the edge cuts it, the text must move steadily out and be wholly
// beyond the edge the frame after (seen, or where its last step takes it when it is no longer
// read), or have been wholly beyond it the frame before and move steadily in. A text that
// fades, stops or turns back while cut is a fault. `frames` holds the moving texts of every
// frame, and every text of the frames around a cut (see frameChecks).
function edgeCutFaults(frames, fps) {
  const last = frames.length - 1;
  const bad = new Map();
  for (const { boxes, edge, a, b } of cutRuns(frames)) {
    const depth = EDGES[edge];
    const d = (i) => (boxes.has(i) ? depth(boxes.get(i)) : null);
    const steps = [];
    for (let i = a; i < b; i++) steps.push(d(i + 1) - d(i));
    // The step into and out of the run, seen or carried on from the nearest steps read.
    const inStep = b > a ? d(a + 1) - d(a) : d(a + 1) !== null ? d(a + 1) - d(a) : null;
    const outStep = b > a ? d(b) - d(b - 1) : d(a - 1) !== null ? d(a) - d(a - 1) : null;
    const before = d(a - 1) ?? (a === 0 || inStep === null ? null : d(a) - inStep);
    const after = d(b + 1) ?? (b === last || outStep === null ? null : d(b) + outStep);
    const leaving = steps.every((s) => s < -PASS_STEP) && (b === last ? (outStep ?? -1) < -PASS_STEP : after !== null && after <= 0 && d(b) - after > PASS_STEP);
    const entering = steps.every((s) => s > PASS_STEP) && (a === 0 ? (inStep ?? 1) > PASS_STEP : before !== null && before <= 0 && d(a) - before > PASS_STEP);
    if (leaving || entering) continue;
    const k = `${boxes.values().next().value.key} ${edge}`;
    if (!bad.has(k)) bad.set(k, { t: boxes.get(a), edge, spans: [] });
    bad.get(k).spans.push([a, b]);
  }
  return [...bad.values()].map(({ t, edge, spans }) =>
    `at ${spans.map(([a, b]) => span(a / fps, b / fps)).join(", ")}: ${label(t)}${t.moving ? ", marked as entering or leaving," : ""} is cut by the ${edge} edge (${Math.round(beyond[edge](t))} px outside) without passing through it: it stays, turns or fades there`);
}

// The frames around each cut whose texts the scan did not read in full (it reads the moving
// ones only): two frames on each side, so the steps into and out of the cut can be seen.
function aroundCuts(frames) {
  const need = new Set();
  for (const { a, b } of cutRuns(frames)) {
    for (let i = a - 2; i <= b + 2; i++) if (i >= 0 && i < frames.length && !frames[i].full) need.add(i);
  }
  return [...need].sort((x, y) => x - y);
}

// Runs of at least BLINK_FRAMES frames at each rate of BLINK_RATES that show only the
// background, between the first and last frames (a video may open or close on its
// background) and outside the spans the record marks as deliberate flashes. `flat(t)` says
// whether the frame at t seconds shows only the background. Runs at both rates that meet are
// one blink: [{ from, to, counts: Map(rate → frames) }], `from` and `to` in seconds.
function blinks({ duration, flat, flashes = [] }) {
  const inFlash = (t) => flashes.some(([a, b]) => t >= a - 1e-6 && t <= b + 1e-6);
  const found = [];
  for (const rate of BLINK_RATES) {
    const count = Math.ceil(duration * rate - 1e-6);
    const blank = [];
    for (let k = 0; k < count; k++) if (flat(k / rate) && !inFlash(k / rate)) blank.push(k);
    for (const [a, b] of runs(blank)) {
      if (b - a + 1 >= BLINK_FRAMES && a > 0 && b < count - 1) found.push({ from: a / rate, to: b / rate, rate, frames: b - a + 1 });
    }
  }
  found.sort((x, y) => x.from - y.from);
  const merged = [];
  for (const r of found) {
    const m = merged[merged.length - 1];
    if (m && r.from <= m.to + 1 / 60 + 1e-6) {
      m.to = Math.max(m.to, r.to);
      m.counts.set(r.rate, Math.max(m.counts.get(r.rate) ?? 0, r.frames));
    } else merged.push({ from: r.from, to: r.to, counts: new Map([[r.rate, r.frames]]) });
  }
  return merged;
}

function blinkMessage({ from, to, counts }, before, after) {
  const frames = [...counts].sort((a, b) => b[0] - a[0]).map(([rate, n]) => `${n} at ${rate} fps`).join(", ");
  return `at ${span(from, to)}: a blink, frames in a row (${frames}) show only the background (no element shown above 5 % opacity, no content in a canvas by its pixels), between ${before} and ${after}`;
}

// Every frame of the video at its own rate and at 30 fps, then at 60 fps beside each frame at
// 30 fps that shows only its background: the moving texts' overlaps and edges at `fps`, and
// the blinks at 30 and 60 fps. Returns the faults and how many frames were read.
export async function frameChecks(page, { duration, fps, flashes = [] }) {
  await prepareScan(page);
  const data = new Map();
  const key = (t) => Math.round(t * 1e6);
  const grid = (rate) => Array.from({ length: Math.ceil(duration * rate - 1e-6) }, (_, k) => k / rate);
  const read = async (times) => {
    const todo = [...new Set(times.map(key))].filter((k) => !data.has(k)).map((k) => k / 1e6).sort((a, b) => a - b);
    (await scanFrames(page, todo)).forEach((f, j) => data.set(key(todo[j]), f));
  };
  await read([...grid(fps), ...grid(30)]);
  const flatAt = (t) => data.get(key(t))?.content.length === 0;
  await read(grid(30).filter(flatAt).flatMap((t) => [t - 1 / 60, t + 1 / 60]).filter((t) => t > 0 && t < duration));
  const own = grid(fps).map((t) => data.get(key(t)));
  // A text cut by the edge is followed frame by frame until it is read whole on both sides.
  for (let pass = 0; pass < 20; pass++) {
    const need = aroundCuts(own);
    if (!need.length) break;
    const all = await scanFrames(page, need.map((i) => i / fps), true);
    need.forEach((i, j) => {
      const keys = new Set(own[i].texts.map((t) => t.key));
      own[i] = { ...own[i], full: true, texts: [...own[i].texts, ...all[j].texts.filter((t) => !keys.has(t.key))] };
    });
  }
  const problems = [...movingOverlapFaults(own, fps), ...edgeCutFaults(own, fps)];
  const found = blinks({ duration, flat: flatAt, flashes });
  // What shows just before and just after each blink: its texts, or else what paints.
  const edges = found.flatMap((b) => [Math.max(0, b.from - 1 / 60), Math.min(duration - 1e-6, b.to + 1 / 60)]);
  const texts = (await scanFrames(page, edges, true)).map((f) => f.texts);
  const shown = (i) => {
    const words = [...new Set(texts[i].map((t) => `"${t.text.length > 30 ? t.text.slice(0, 29) + "…" : t.text}"`))];
    if (words.length) return words.slice(0, 3).join(", ") + (words.length > 3 ? ` and ${words.length - 3} more texts` : "");
    const f = data.get(key(edges[i]));
    return f?.content.length ? f.content.join(", ") : "a frame without text";
  };
  found.forEach((b, i) => problems.push(blinkMessage(b, shown(2 * i), shown(2 * i + 1))));
  return { problems, frames: data.size };
}

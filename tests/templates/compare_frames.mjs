// A template's frames before and after a change, rendered with the real engine and compared
// picture by picture with ffmpeg's SSIM: at the layout check's 24 evenly spaced times and at the
// first frame of each scene cut the template's record lists (`cuts`, templates.mjs).
//
// Only the frames wanted are rendered, in slices of the video (the engine's --start/--end): a
// slice costs an engine and browser start, so wanted frames less than a second apart share one.
// A slice's frames are the whole render's frames at the same times (checked when this was built,
// on a 2D and a three.js template). Compression does not decide a result: the engine captures at
// JPEG quality 100 (its standard preset) and encodes without loss (CRF 0), and the frames are
// kept as PNG.
//
// Rendered frames are kept in a cache folder by what was rendered: the template's files (links
// followed), the engine's version, the pinned three.js and these render settings. So a baseline
// rendered once serves every later comparison against it, whoever runs it, and a template that
// did not change is not rendered again.
import { execFileSync, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { engineRender } from "./engine.mjs";
import { offlineCopy, threePackage } from "./offline_copy.mjs";
import { SAMPLES } from "./layout_checks.mjs";

export const SSIM_MIN = 0.98;
// A slice's start (engine, browser, page and fonts) costs about as much as a second of frames.
const MERGE_SECONDS = 1;
const QUALITY = "standard";
const EXTRA = ["--crf", "0"];
// How much a difference is brightened in the side-by-side picture.
const AMPLIFY = 8;

// The engine's frame count for a duration: a whole number of frames within a thousandth.
function frameCount(duration, fps) {
  const raw = duration * fps;
  return Math.abs(raw - Math.round(raw)) <= 1e-3 ? Math.round(raw) : Math.ceil(raw);
}

// The frames compared, in order: { frame, at (seconds), kind }. A sample time shows the frame
// under way at that moment; a cut is compared on its first frame, the first at or after it.
export function comparedFrames(tpl) {
  const last = frameCount(tpl.duration, tpl.fps) - 1;
  const byFrame = new Map();
  const add = (frame, kind) => {
    const f = Math.min(last, Math.max(0, frame));
    const known = byFrame.get(f);
    if (known) known.kind = known.kind.includes(kind) ? known.kind : `${known.kind}, ${kind}`;
    else byFrame.set(f, { frame: f, at: f / tpl.fps, kind });
  };
  for (let i = 0; i < SAMPLES; i++) add(Math.floor((tpl.duration * (i + 0.5)) / SAMPLES * tpl.fps + 1e-6), "sample");
  for (const cut of tpl.cuts ?? []) add(Math.ceil(cut * tpl.fps - 1e-6), `cut ${cut.toFixed(3)} s`);
  return [...byFrame.values()].sort((a, b) => a.frame - b.frame);
}

// Runs of frames rendered together: [first, last] frame numbers.
export function slices(frames, fps) {
  const runs = [];
  for (const f of [...frames].sort((a, b) => a - b)) {
    const run = runs[runs.length - 1];
    if (run && f - run[1] <= MERGE_SECONDS * fps) run[1] = f;
    else runs.push([f, f]);
  }
  return runs;
}

function listFiles(dir, prefix = "") {
  return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1)).flatMap((e) => {
    const rel = prefix ? `${prefix}/${e.name}` : e.name;
    const full = path.join(dir, e.name);
    return fs.statSync(full).isDirectory() ? listFiles(full, rel) : [rel];
  });
}

// What a render of `dir` depends on, as a name for its cache folder.
function renderKey(dir, engine, sourceRoot) {
  const hash = crypto.createHash("sha256");
  const engineVersion = JSON.parse(fs.readFileSync(path.join(engine, "node_modules", "hyperframes", "package.json"), "utf8")).version;
  const threeVersion = JSON.parse(fs.readFileSync(path.join(threePackage(sourceRoot), "package.json"), "utf8")).version;
  hash.update(JSON.stringify({ engineVersion, threeVersion, browser: process.env.HYPERFRAMES_BROWSER_PATH || "/usr/bin/chromium", QUALITY, EXTRA }));
  for (const rel of listFiles(dir)) {
    hash.update(`\0${rel}\0`);
    hash.update(fs.readFileSync(path.join(dir, rel)));
  }
  return hash.digest("hex").slice(0, 24);
}

const framePng = (folder, frame) => path.join(folder, `frame-${String(frame).padStart(5, "0")}.png`);

// The PNG of each of `frames` (frame numbers) of a render of `dir`, from the cache or rendered
// now (slices of the video, each frame put in the cache as soon as its slice is done).
export async function renderedFrames({ id, dir, frames, fps, engine, sourceRoot, cache, work, label }) {
  const folder = path.join(cache, id, renderKey(dir, engine, sourceRoot));
  fs.mkdirSync(folder, { recursive: true });
  const missing = frames.filter((f) => !fs.existsSync(framePng(folder, f)));
  const runs = slices(missing, fps);
  if (runs.length) {
    console.log(`  ${id}: ${label}: rendering ${missing.length} of ${frames.length} frames in ${runs.length} slice${runs.length === 1 ? "" : "s"} (${folder})`);
    const copy = path.join(work, `${label}-copy`);
    offlineCopy(dir, copy, sourceRoot, { threeFolder: "three" });
    const logFile = path.join(work, `${label}-render.log`);
    for (const [first, last] of runs) {
      const mp4 = path.join(work, `${label}-${first}-${last}.mp4`);
      const log = fs.createWriteStream(logFile, { flags: "a" });
      const r = await engineRender(engine, copy, mp4, log, { quality: QUALITY,
        extra: [...EXTRA, "--start", (first / fps).toFixed(6), "--end", ((last + 1) / fps).toFixed(6)] });
      await new Promise((resolve) => log.end(resolve));
      if (r.code !== 0 || !fs.existsSync(mp4)) {
        throw new Error(`the engine failed on frames ${first}–${last} of ${label} (exit ${r.code}):\n${r.tail.split("\n").slice(-15).join("\n")}`);
      }
      const got = Number(execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-count_packets",
        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", mp4], { encoding: "utf8" }).trim());
      if (got !== last - first + 1) throw new Error(`the slice of frames ${first}–${last} of ${label} holds ${got} frames, not ${last - first + 1}`);
      const wanted = missing.filter((f) => f >= first && f <= last);
      const select = wanted.map((f) => `eq(n\\,${f - first})`).join("+");
      const pattern = path.join(work, `${label}-out-%04d.png`);
      execFileSync("ffmpeg", ["-v", "error", "-y", "-i", mp4, "-vf", `select=${select}`, "-fps_mode", "passthrough", pattern]);
      wanted.forEach((f, i) => fs.renameSync(pattern.replace("%04d", String(i + 1).padStart(4, "0")), framePng(folder, f)));
      fs.rmSync(mp4);
    }
  }
  return new Map(frames.map((f) => [f, framePng(folder, f)]));
}

// SSIM of two pictures of the same size (ffmpeg's figure over all planes).
export function ssim(a, b) {
  const r = spawnSync("ffmpeg", ["-hide_banner", "-nostats", "-i", a, "-i", b, "-lavfi", "ssim", "-f", "null", "-"], { encoding: "utf8" });
  const found = / All:([\d.]+)/.exec(r.stderr);
  if (r.status !== 0 || !found) throw new Error(`ffmpeg could not compare ${a} and ${b}:\n${r.stderr.split("\n").slice(-5).join("\n")}`);
  return Number(found[1]);
}

// before | after | the difference brightened AMPLIFY times, each stamped with what it is.
export function sideBySide(before, after, at, png) {
  const stamp = (text) => `drawtext=text='${text}':x=20:y=20:fontsize=40:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=8`;
  const gain = `min(255\\,val*${AMPLIFY})`;
  const graph = `[0:v]format=gbrp,split[b0][b1];[1:v]format=gbrp,split[a0][a1];` +
    `[b1][a1]blend=all_mode=difference,format=rgb24,lutrgb=r=${gain}:g=${gain}:b=${gain},${stamp(`difference x${AMPLIFY}`)}[d];` +
    `[b0]format=rgb24,${stamp(`before ${at.toFixed(3)} s`)}[b];[a0]format=rgb24,${stamp(`after ${at.toFixed(3)} s`)}[a];` +
    `[b][a][d]hstack=inputs=3`;
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", before, "-i", after, "-filter_complex", graph, "-frames:v", "1", png]);
}

// Compares a template's frames rendered from `beforeDir` and from `afterDir`. Frames below
// SSIM_MIN are problems, each with a side-by-side picture in `out`.
export async function compareTemplate({ tpl, beforeDir, afterDir, engine, sourceRoot, cache, work, out }) {
  const compared = comparedFrames(tpl);
  const numbers = compared.map((c) => c.frame);
  const common = { id: tpl.id, frames: numbers, fps: tpl.fps, engine, sourceRoot, cache, work };
  const before = await renderedFrames({ ...common, dir: beforeDir, label: "before" });
  const after = await renderedFrames({ ...common, dir: afterDir, label: "after" });
  fs.rmSync(out, { recursive: true, force: true });
  const rows = [];
  const problems = [];
  for (const c of compared) {
    const value = ssim(before.get(c.frame), after.get(c.frame));
    const row = { ...c, ssim: value, pass: value >= SSIM_MIN };
    if (!row.pass) {
      fs.mkdirSync(out, { recursive: true });
      row.picture = path.join(out, `${c.at.toFixed(3)}s-frame-${c.frame}.png`);
      sideBySide(before.get(c.frame), after.get(c.frame), c.at, row.picture);
      problems.push(`at ${c.at.toFixed(3)} s (frame ${c.frame}, ${c.kind}) SSIM ${value.toFixed(4)} < ${SSIM_MIN}: ${row.picture}`);
    }
    rows.push(row);
  }
  const lowest = rows.reduce((a, b) => (b.ssim < a.ssim ? b : a));
  return { rows, problems, notes: [`${rows.length} frames, lowest SSIM ${lowest.ssim.toFixed(4)} at ${lowest.at.toFixed(3)} s`] };
}

export function ssimTable(id, rows) {
  const lines = [`  ${id}:   time (s)  frame  SSIM     result  kind`];
  for (const r of rows) {
    lines.push(`  ${id}: ${r.at.toFixed(3).padStart(10)}  ${String(r.frame).padStart(5)}  ${r.ssim.toFixed(4)}  ${r.pass ? "pass  " : "FAIL  "}  ${r.kind}`);
  }
  return lines.join("\n");
}

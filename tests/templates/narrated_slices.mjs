#!/usr/bin/env node
// Renders one second of each narrated template with the real engine (a whole render of
// these long videos takes far longer than CI can give) and looks at the slice: its length,
// size, that the narration is heard in it and that its frames are drawn and move.
//
//   node tests/templates/narrated_slices.mjs [--engine <folder>] [--out <folder>]
//
// The frames are left in <out>/<id>-slice/ for a person to look at. A whole render is a
// manual step: node tests/templates/check_templates.mjs render demodex outspend
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { engineRun } from "./engine.mjs";
import { offlineCopy } from "./offline_copy.mjs";
import { videoDuration, savePng, pixels, spread, changedShare } from "./frames.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
// Each slice lies inside a sentence, so the voice speaks and the captions change in it. One
// capture worker: thirty frames gain nothing from more browsers, which starve each other on
// a busy machine.
const SLICES = [
  { id: "demodex", start: 13, end: 14 },
  { id: "outspend", start: 40, end: 41 },
];
const FPS = 30;
// Quieter than this (dB, loudest sample) counts as no narration.
const SILENT_DB = -35;
const MIN_SPREAD = 6;
const MIN_CHANGED = 0.002;

function parse(argv) {
  const opts = { engine: path.join(sourceRoot, "build", "dev", "test-engine", "engine"),
    out: path.join(sourceRoot, "build", "dev", "template-renders") };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--engine") opts.engine = path.resolve(argv[++i]);
    else if (argv[i] === "--out") opts.out = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

// The loudest sample of the slice's sound, in dB (volumedetect reports on standard error).
function audioPeak(mp4) {
  const r = spawnSync("ffmpeg", ["-v", "info", "-nostats", "-i", mp4, "-map", "0:a:0", "-af", "volumedetect",
    "-f", "null", "-"], { encoding: "utf8" });
  const m = /max_volume:\s*(-?[\d.]+|-inf) dB/.exec(r.stderr || "");
  if (!m) return null;
  return m[1] === "-inf" ? -Infinity : Number(m[1]);
}

function checkSlice(slice, opts) {
  const problems = [];
  const out = path.join(opts.out, `${slice.id}-slice`);
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `zt-slice-${slice.id}-`));
  try {
    const copy = path.join(work, slice.id);
    offlineCopy(path.join(sourceRoot, "templates", slice.id), copy, sourceRoot);
    const mp4 = path.join(out, "slice.mp4");
    const r = engineRun(opts.engine, ["render", copy, "-o", mp4, "-q", "draft", "--format", "mp4",
      "--start", String(slice.start), "--end", String(slice.end), "--workers", "1"], { cwd: copy });
    fs.writeFileSync(path.join(out, "render.log"), (r.stdout || "") + (r.stderr || ""));
    if (r.status !== 0 || !fs.existsSync(mp4)) {
      return [`the engine failed (exit ${r.status}):\n${((r.stdout || "") + (r.stderr || "")).split("\n").slice(-15).join("\n")}`];
    }
    const video = videoDuration(mp4);
    const length = slice.end - slice.start;
    if (Math.abs(video.duration - length) > 1 / FPS + 1e-6) problems.push(`the slice lasts ${video.duration} s, not ${length} s`);
    if (video.width !== 1080 || video.height !== 1920) problems.push(`the slice is ${video.width}×${video.height}`);
    const peak = audioPeak(mp4);
    if (peak === null || peak < SILENT_DB) problems.push(`the narration is not heard in the slice (loudest ${peak} dB)`);
    const frames = [0.1, 0.9].map((at) => {
      const png = path.join(out, `frame-${(slice.start + at).toFixed(2)}s.png`);
      savePng(mp4, at, png);
      return pixels(png, 270, 480);
    });
    frames.forEach((f, i) => {
      if (spread(f) < MIN_SPREAD) problems.push(`frame ${i + 1} of the slice is blank`);
    });
    if (changedShare(frames[0], frames[1]) < MIN_CHANGED) problems.push("nothing moves in the slice");
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return problems;
}

function main() {
  const opts = parse(process.argv.slice(2));
  let failed = 0;
  for (const slice of SLICES) {
    const problems = checkSlice(slice, opts);
    if (problems.length) {
      failed++;
      console.log(`FAIL ${slice.id}`);
      for (const p of problems) console.log(`  ${slice.id}: ${p}`);
    } else {
      console.log(`ok   ${slice.id} ${slice.start}-${slice.end} s`);
    }
  }
  return failed ? 1 : 0;
}

process.exit(main());

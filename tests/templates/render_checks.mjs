// Renders one template as a user renders it (a project made from it, render_start with the
// app's own engine settings, zt_render_template) at draft quality and looks at the result.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { videoDuration, savePng, pixels, spread, changedShare } from "./frames.mjs";

// Where in the video the frames are taken, as parts of its duration.
const SAMPLE_AT = [0.1, 0.3, 0.5, 0.7, 0.9];
// A picture whose grey levels spread less than this is taken as blank.
const MIN_SPREAD = 6;
// Two sampled frames count as different when at least this share of their pixels changed.
const MIN_CHANGED = 0.005;

// `count` renders of one project made from the template, one after the other: each
// { ok, seconds, mp4 | message, restarted }.
function renderThroughApp(ctx, id, count) {
  return new Promise((resolve, reject) => {
    const child = spawn(ctx.renderer, [path.dirname(ctx.engine), id, ctx.out, String(count), "draft"],
      // The engine needs the Node.js that runs these checks, not whatever PATH finds first.
      { stdio: ["ignore", "pipe", "pipe"],
        env: { ...process.env, PATH: `${path.dirname(process.execPath)}:${process.env.PATH ?? ""}` } });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (c) => { stdout += c; });
    child.stderr.on("data", (c) => { stderr = (stderr + c).slice(-4000); });
    child.on("error", reject);
    child.on("close", (code) => {
      const results = stdout.split("\n").filter(Boolean).map((l) => JSON.parse(l));
      if (results.length !== count) return reject(new Error(`the render stopped (exit ${code}): ${stderr.trim()}`));
      const failed = results.find((r) => !r.ok);
      if (failed) return reject(new Error(`the render failed:\n${failed.message}`));
      resolve(results);
    });
  });
}

function sample(mp4, duration, dir, prefix) {
  return SAMPLE_AT.map((part, i) => {
    const at = part * duration;
    const png = path.join(dir, `${prefix}${i + 1}-${at.toFixed(2)}s.png`);
    savePng(mp4, at, png);
    return { at, png };
  });
}

export async function renderChecks({ tpl, work, out, engine, renderer, twice }) {
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  const problems = [];
  const notes = [];
  const [first, second] = await renderThroughApp({ out, engine, renderer }, tpl.id, twice ? 2 : 1);
  const video = videoDuration(first.mp4);
  const frame = 1 / tpl.fps;
  if (Math.abs(video.duration - tpl.duration) > frame + 1e-6) {
    problems.push(`the video lasts ${video.duration} s, not ${tpl.duration} s within one frame`);
  }
  if (video.width !== 1080 || video.height !== 1920) problems.push(`the video is ${video.width}×${video.height}, not 1080×1920`);

  const frames = sample(first.mp4, tpl.duration, out, "frame-");
  const small = frames.map((f) => pixels(f.png, 270, 480));
  const spreads = small.map(spread);
  spreads.forEach((s, i) => {
    if (s < MIN_SPREAD) problems.push(`the frame at ${frames[i].at.toFixed(2)} s is blank (grey levels spread ${s.toFixed(1)})`);
  });
  let leastChanged = 1;
  for (let i = 0; i < small.length; i++) {
    for (let j = i + 1; j < small.length; j++) {
      const share = changedShare(small[i], small[j]);
      leastChanged = Math.min(leastChanged, share);
      if (share < MIN_CHANGED) {
        problems.push(`the frames at ${frames[i].at.toFixed(2)} s and ${frames[j].at.toFixed(2)} s are alike (${(share * 100).toFixed(2)} % changed)`);
      }
    }
  }

  const summary = { id: tpl.id, duration: tpl.duration, videoDuration: video.duration, wallSeconds: first.seconds,
    restarted: first.restarted,
    frames: frames.map((f, i) => ({ at: f.at, png: path.basename(f.png), spread: spreads[i] })),
    leastChangedShare: leastChanged };
  notes.push(`rendered in ${first.seconds.toFixed(1)} s${first.restarted ? " (the engine was started again)" : ""}; video ${video.duration} s (record ${tpl.duration} s); ` +
    `grey spread ${spreads.map((s) => s.toFixed(0)).join("/")}; least changed pair ${(leastChanged * 100).toFixed(1)} %`);

  if (second) {
    fs.mkdirSync(path.join(work, "again"));
    const again = sample(second.mp4, tpl.duration, path.join(work, "again"), "frame-");
    const same = again.map((f, i) => pixels(f.png).equals(pixels(frames[i].png)));
    same.forEach((ok, i) => {
      if (!ok) problems.push(`the second render's frame at ${again[i].at.toFixed(2)} s differs from the first's`);
    });
    summary.secondWallSeconds = second.seconds;
    summary.secondRenderSameFrames = same.every(Boolean);
    notes.push(`rendered again in ${second.seconds.toFixed(1)} s; sampled frames ${summary.secondRenderSameFrames ? "identical" : "differ"}`);
    fs.rmSync(second.mp4);
  }
  fs.writeFileSync(path.join(out, "summary.json"), JSON.stringify(summary, null, 2) + "\n");
  return { problems, notes };
}

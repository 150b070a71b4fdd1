// Renders one template with the real engine at draft quality and looks at the result.
import fs from "node:fs";
import path from "node:path";
import { offlineCopy } from "./offline_copy.mjs";
import { engineRender } from "./engine.mjs";
import { videoDuration, savePng, pixels, spread, changedShare } from "./frames.mjs";

// Where in the video the frames are taken, as parts of its duration.
const SAMPLE_AT = [0.1, 0.3, 0.5, 0.7, 0.9];
// A picture whose grey levels spread less than this is taken as blank.
const MIN_SPREAD = 6;
// Two sampled frames count as different when at least this share of their pixels changed.
const MIN_CHANGED = 0.005;

async function renderOnce(ctx, name) {
  const mp4 = path.join(ctx.out, `${name}.mp4`);
  const log = fs.createWriteStream(path.join(ctx.out, `${name}.log`));
  const started = process.hrtime.bigint();
  const r = await engineRender(ctx.engine, ctx.copy, mp4, log);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  await new Promise((resolve) => log.end(resolve));
  if (r.code !== 0 || !fs.existsSync(mp4)) {
    throw new Error(`the engine failed (exit ${r.code}):\n${r.tail.split("\n").slice(-15).join("\n")}`);
  }
  // The engine waits for other renders of the same user account before it starts; its own
  // figure is the time of the render itself.
  const m = fs.readFileSync(path.join(ctx.out, `${name}.log`), "utf8").match(/rendered in (?:(\d+)m )?([\d.]+)s/);
  const engine = m ? Number(m[1] ?? 0) * 60 + Number(m[2]) : null;
  return { mp4, wall, engine };
}

function sample(mp4, duration, dir, prefix) {
  return SAMPLE_AT.map((part, i) => {
    const at = part * duration;
    const png = path.join(dir, `${prefix}${i + 1}-${at.toFixed(2)}s.png`);
    savePng(mp4, at, png);
    return { at, png };
  });
}

export async function renderChecks({ tpl, dir, work, out, engine, sourceRoot, twice }) {
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  const problems = [];
  const notes = [];
  const copy = path.join(work, tpl.id);
  const rewritten = offlineCopy(dir, copy, sourceRoot);
  if (rewritten.length) notes.push(`three.js served locally for ${rewritten.join(", ")}`);
  const ctx = { out, engine, copy };

  const first = await renderOnce(ctx, "render");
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

  const summary = { id: tpl.id, duration: tpl.duration, videoDuration: video.duration, wallSeconds: first.wall,
    engineSeconds: first.engine,
    frames: frames.map((f, i) => ({ at: f.at, png: path.basename(f.png), spread: spreads[i] })),
    leastChangedShare: leastChanged };
  notes.push(`rendered in ${first.wall.toFixed(1)} s (the engine's own figure: ${first.engine ?? "?"} s); video ${video.duration} s (record ${tpl.duration} s); ` +
    `grey spread ${spreads.map((s) => s.toFixed(0)).join("/")}; least changed pair ${(leastChanged * 100).toFixed(1)} %`);

  if (twice) {
    const second = await renderOnce(ctx, "render-again");
    fs.mkdirSync(path.join(work, "again"));
    const again = sample(second.mp4, tpl.duration, path.join(work, "again"), "frame-");
    const same = again.map((f, i) => pixels(f.png).equals(pixels(frames[i].png)));
    same.forEach((ok, i) => {
      if (!ok) problems.push(`the second render's frame at ${again[i].at.toFixed(2)} s differs from the first's`);
    });
    summary.secondWallSeconds = second.wall;
    summary.secondEngineSeconds = second.engine;
    summary.secondRenderSameFrames = same.every(Boolean);
    notes.push(`rendered again in ${second.wall.toFixed(1)} s; sampled frames ${summary.secondRenderSameFrames ? "identical" : "differ"}`);
    fs.rmSync(second.mp4);
  }
  fs.writeFileSync(path.join(out, "summary.json"), JSON.stringify(summary, null, 2) + "\n");
  return { problems, notes };
}

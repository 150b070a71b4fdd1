// A contact sheet of one template for judging it by eye: a draft render with the real engine,
// twelve frames at length × (i + ½) / 12, each stamped with its time, tiled 6 × 2. The full-size
// frames and the MP4 stay beside the sheet, so a detail can be looked at without rendering again.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { offlineCopy } from "./offline_copy.mjs";
import { engineRender } from "./engine.mjs";
import { savePng } from "./frames.mjs";

const FRAMES = 12;
const COLUMNS = 6;

export async function contactSheet({ tpl, dir, work, out, engine, sourceRoot }) {
  const folder = path.join(out, tpl.id);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  const copy = path.join(work, tpl.id);
  offlineCopy(dir, copy, sourceRoot);
  const mp4 = path.join(folder, "render.mp4");
  const log = fs.createWriteStream(path.join(folder, "render.log"));
  const r = await engineRender(engine, copy, mp4, log);
  await new Promise((resolve) => log.end(resolve));
  if (r.code !== 0 || !fs.existsSync(mp4)) {
    return { problems: [`the engine failed (exit ${r.code}):\n${r.tail.split("\n").slice(-15).join("\n")}`], notes: [] };
  }
  const frames = [];
  for (let i = 0; i < FRAMES; i++) {
    const at = (tpl.duration * (i + 0.5)) / FRAMES;
    const png = path.join(folder, `frame-${String(i + 1).padStart(2, "0")}-${at.toFixed(2)}s.png`);
    savePng(mp4, at, png);
    frames.push({ at, png });
  }
  const inputs = frames.flatMap((f) => ["-i", f.png]);
  const stamped = frames.map((f, i) =>
    `[${i}:v]scale=360:640,drawtext=text='${f.at.toFixed(2)} s':x=10:y=10:fontsize=28:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=6[f${i}]`);
  const layout = frames.map((_, i) => `${(i % COLUMNS) * 360}_${Math.floor(i / COLUMNS) * 640}`).join("|");
  const graph = `${stamped.join(";")};${frames.map((_, i) => `[f${i}]`).join("")}xstack=inputs=${FRAMES}:layout=${layout}`;
  const sheet = path.join(out, `${tpl.id}.png`);
  execFileSync("ffmpeg", ["-v", "error", "-y", ...inputs, "-filter_complex", graph, "-frames:v", "1", sheet]);
  return { problems: [], notes: [`sheet ${sheet}; frames and render in ${folder}`] };
}

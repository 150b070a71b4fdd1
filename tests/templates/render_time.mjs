#!/usr/bin/env node
// Times one draft render of a template folder with the real engine (two capture workers, as
// engine.mjs renders), for tests/bench/templates_bench.py, which pins it to two cores:
//   node tests/templates/render_time.mjs <template folder> --engine <folder> [--seconds N]
// With --seconds, only the first N seconds are rendered (--start 0 --end N). Prints one JSON
// line { seconds, frames }: the render's wall time, and the frames of the MP4 it wrote.
// Renders do not queue behind other renders of the machine's user here (the engine's render
// lock is off): a wait for another render is no cost of the template.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { offlineCopy } from "./offline_copy.mjs";
import { engineRender } from "./engine.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

function parse(argv) {
  const opts = { dir: null, engine: path.join(sourceRoot, "build", "dev", "test-engine", "engine"), seconds: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--engine") opts.engine = path.resolve(argv[++i]);
    else if (a === "--seconds") opts.seconds = Number(argv[++i]);
    else if (a.startsWith("--")) throw new Error(`unknown option ${a}`);
    else opts.dir = path.resolve(a);
  }
  if (!opts.dir) throw new Error("name the template folder");
  if (opts.seconds !== null && !(opts.seconds > 0)) throw new Error("--seconds takes a positive number");
  return opts;
}

async function main() {
  const opts = parse(process.argv.slice(2));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "zt-render-time-"));
  try {
    const copy = path.join(work, "composition");
    offlineCopy(opts.dir, copy, sourceRoot);
    const mp4 = path.join(work, "render.mp4");
    const log = fs.createWriteStream(path.join(work, "render.log"));
    const extra = opts.seconds ? ["--start", "0", "--end", String(opts.seconds)] : [];
    const started = process.hrtime.bigint();
    const r = await engineRender(opts.engine, copy, mp4, log, { extra, env: { HYPERFRAMES_RENDER_LOCK: "off" } });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    await new Promise((resolve) => log.end(resolve));
    if (r.code !== 0 || !fs.existsSync(mp4)) {
      throw new Error(`the engine failed (exit ${r.code}):\n${r.tail.split("\n").slice(-15).join("\n")}`);
    }
    const frames = Number(execFileSync("ffprobe", ["-v", "error", "-select_streams", "v:0", "-count_packets",
      "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", mp4], { encoding: "utf8" }).trim());
    console.log(JSON.stringify({ seconds, frames }));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});

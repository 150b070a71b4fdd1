// Runs the installed HyperFrames engine the way the app does: Node.js with the entry script,
// telemetry and skill installs off, Debian's Chromium unless the caller names another.
import { spawnSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export function engineEntry(engineFolder) {
  const entry = path.join(engineFolder, "node_modules", "hyperframes", "bin", "hyperframes.mjs");
  if (!fs.existsSync(entry)) {
    throw new Error(`no engine at ${engineFolder} (the EngineSlow tests install it: ctest --preset dev -R EngineSlow)`);
  }
  return entry;
}

function engineEnv() {
  return {
    ...process.env,
    HYPERFRAMES_NO_TELEMETRY: "1",
    DO_NOT_TRACK: "1",
    NO_COLOR: "1",
    HYPERFRAMES_SKIP_SKILLS: "1",
    HYPERFRAMES_BROWSER_PATH: process.env.HYPERFRAMES_BROWSER_PATH || "/usr/bin/chromium",
  };
}

export function engineRun(engineFolder, args, { cwd }) {
  return spawnSync(process.execPath, [engineEntry(engineFolder), ...args], {
    cwd, env: engineEnv(), encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], maxBuffer: 64 << 20,
  });
}

// A render, its output lines kept in `log`. Two capture workers: each is a browser of its own,
// and more of them only starve each other on the two cores CI has (a busy machine saw a
// browser drop its connection with five). `quality` is the engine's preset (draft unless
// named), `extra` adds engine options (a slice's --start and --end, --crf), `env` variables of
// the engine's environment.
export function engineRender(engineFolder, dir, output, log, { quality = "draft", extra = [], env = {} } = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath,
      [engineEntry(engineFolder), "render", dir, "-o", output, "-q", quality, "--format", "mp4", "--workers", "2", ...extra],
      { cwd: dir, env: { ...engineEnv(), ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let tail = "";
    const take = (chunk) => {
      const text = chunk.toString();
      log.write(text);
      tail = (tail + text).slice(-4000);
    };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    child.on("close", (code) => resolve({ code, tail }));
  });
}

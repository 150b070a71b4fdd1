// Shared by the tool tests: runs a tool as its own Node.js process, and a loopback stand-in
// for the product's web service.
import { execFile, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const toolsDir = path.resolve(here, "..", "src");

export function tempDir(t) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "zt-tool-")));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs tools/src/<tool>.mjs with exactly the environment given (plus PATH when not given). A
// tool that has not ended after `timeout` ms is killed and reported with `timedOut`, so one that
// hangs fails its test instead of the run.
export function runTool(tool, args, { cwd, env = {}, timeout = 60_000 }) {
  const fullEnv = { PATH: process.env.PATH, ...env };
  for (const [k, v] of Object.entries(fullEnv)) if (v === undefined) delete fullEnv[k];
  return new Promise((resolve) => {
    execFile(process.execPath, [path.join(toolsDir, `${tool}.mjs`), ...args],
      { cwd, env: fullEnv, timeout, killSignal: "SIGKILL" },
      (error, stdout, stderr) => {
        const timedOut = Boolean(error?.killed);
        resolve({ code: error ? (typeof error.code === "number" ? error.code : -1) : 0, stdout, stderr, timedOut });
      });
  });
}

// Puts a named pipe at `file`: opening it for reading or writing waits until the other side
// comes, which never happens here.
export function makeFifo(file) {
  execFileSync("mkfifo", [file]);
}

// A web service on 127.0.0.1. `handler(req, body, res)` answers; every request is recorded.
export async function startService(t, handler) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      handler(req, body, res);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return { url: `http://127.0.0.1:${server.address().port}`, requests };
}

// A port on 127.0.0.1 that nothing listens on.
export async function closedPort() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

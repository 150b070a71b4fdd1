// Frames of a built-in template as the engine renders them, for a test that holds the app's
// preview against them: node rendered_frames.mjs <template id> <frame>... prints a JSON object
// of frame number to PNG. Frames are cached as the template checks cache them.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { renderedFrames } from "../templates/compare_frames.mjs";
import { template } from "../templates/templates.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const [id, ...frames] = process.argv.slice(2);
const dir = path.join(sourceRoot, "templates", id);
const { fps } = template(id);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "zt-frames-"));
try {
  const pngs = await renderedFrames({
    id, dir, frames: frames.map(Number), fps, sourceRoot, work, label: "preview",
    engine: process.env.ZT_ENGINE || path.join(sourceRoot, "build", "dev", "test-engine", "engine"),
    cache: path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "zentrope", "template-frames"),
  });
  console.log(JSON.stringify(Object.fromEntries(pngs)));
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

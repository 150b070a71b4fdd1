// zentrope-sfx: lets the video agent find the user's sound effects and copy one into the
// project it is working on (the current folder). Reads only the two library folders named
// by the environment and never changes their catalogues.
import fs from "node:fs";
import path from "node:path";

const DIR = process.env.ZENTROPE_SFX_DIR || "";
const CUSTOM_DIR = process.env.ZENTROPE_SFX_CUSTOM_DIR || "";

const USAGE = [
  "zentrope-sfx: sound effects the user downloaded or added (category Custom).",
  "",
  "  zentrope-sfx list [--category <name>] [--search <text>]",
  "      Lists the sound effects: id, category, length in seconds, name.",
  "",
  "  zentrope-sfx add <id> [--out assets/sfx/<file>]",
  "      Copies a sound effect into the project (default: assets/sfx/<its file name>) and",
  "      prints the path and its length in seconds.",
].join("\n");

const EMPTY_LIBRARY =
  "There are no sound effects yet. Tell the user to download them or add their own in " +
  "Settings > Sound effects and ask again, and make the video without sound effects for now.";

class ToolExit extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

function fail(message, code = 1) {
  throw new ToolExit(message, code);
}

// Catalogues are outside input: a file name must stay inside its folder.
function isValidClipFile(name) {
  return (
    typeof name === "string" &&
    Buffer.byteLength(name, "utf8") >= 1 &&
    Buffer.byteLength(name, "utf8") <= 119 &&
    !name.startsWith(".") &&
    /^[A-Za-z0-9._-]+$/.test(name)
  );
}

function option(args, name) {
  const at = args.indexOf(name);
  if (at < 0) return undefined;
  const value = args[at + 1];
  if (value === undefined || value === "" || value.startsWith("--")) fail(`${name} needs a value.`);
  args.splice(at, 2);
  return value;
}

function folderClips(dir) {
  if (!dir) return [];
  const manifest = path.join(dir, "manifest.json");
  if (!fs.existsSync(manifest)) return [];
  try {
    const catalogue = JSON.parse(fs.readFileSync(manifest, "utf8"));
    if (!Array.isArray(catalogue.files)) return [];
    const clips = [];
    for (const clip of catalogue.files) {
      if (typeof clip.file !== "string") return [];
      if (!isValidClipFile(clip.file)) continue;
      if (fs.existsSync(path.join(dir, clip.file))) clips.push({ ...clip, dir });
    }
    return clips;
  } catch {
    return [];
  }
}

function library() {
  const clips = [...folderClips(DIR), ...folderClips(CUSTOM_DIR)];
  if (clips.length === 0) fail(EMPTY_LIBRARY, 2);
  return clips;
}

// The path with every existing part's links resolved; the missing tail is kept as written.
function realPath(target) {
  const missing = [];
  let current = target;
  for (;;) {
    try {
      return path.join(fs.realpathSync(current), ...missing);
    } catch {
      const parent = path.dirname(current);
      if (parent === current) return target;
      missing.unshift(path.basename(current));
      current = parent;
    }
  }
}

function list(args) {
  const category = option(args, "--category")?.toLowerCase();
  const search = option(args, "--search")?.toLowerCase();
  const kept = library().filter(
    (clip) =>
      (category === undefined || String(clip.category).toLowerCase() === category) &&
      (search === undefined ||
        String(clip.name).toLowerCase().includes(search) ||
        String(clip.id).includes(search)),
  );
  if (kept.length === 0) fail("No sound effect matches. Run `zentrope-sfx list` to see all of them.");
  for (const clip of kept) console.log(`${clip.id}\t${clip.category}\t${clip.seconds}s\t${clip.name}`);
}

function add(args) {
  const out = option(args, "--out");
  const id = args[0];
  if (id === undefined) fail("Usage: zentrope-sfx add <id> [--out assets/sfx/<file>]");
  const clip = library().find((c) => c.id === id);
  if (!clip) fail(`There is no sound effect "${id}". Run \`zentrope-sfx list\` to see the ids.`);

  const project = process.cwd();
  const target = path.resolve(project, out ?? path.join("assets", "sfx", clip.file));
  // Compared with links resolved, so a linked folder cannot carry the copy out of the project.
  const inside = path.relative(realPath(project), realPath(target));
  if (inside.startsWith("..") || path.isAbsolute(inside)) fail("--out must be inside the project.");

  fs.mkdirSync(path.dirname(target), { recursive: true });
  // Copied beside the target and renamed over it: a link at the target is replaced, not followed.
  const temp = path.join(path.dirname(target), `.${path.basename(target)}.${process.pid}.part`);
  try {
    fs.copyFileSync(path.join(clip.dir, clip.file), temp);
    fs.renameSync(temp, target);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  }
  const shown = path.relative(project, target).split(path.sep).join("/");
  console.log(`${shown}\t${clip.seconds}s`);
}

async function main(argv) {
  const [command, ...rest] = argv;
  if (command === "list") return list(rest);
  if (command === "add") return add(rest);
  console.log(USAGE);
  if (argv.length > 0) process.exitCode = 1;
}

try {
  await main(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof ToolExit)) throw error;
  process.stderr.write(error.message + "\n");
  process.exitCode = error.code;
}

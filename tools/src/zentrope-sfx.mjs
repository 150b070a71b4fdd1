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

// The app reads no catalogue larger than this, and neither does the tool.
const CATALOGUE_LIMIT = 16 * 1024 * 1024;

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

// Opens a file for reading without ever waiting on it: what is there is looked at first, then
// opened without blocking and judged again, so a pipe (which would hold the tool until someone
// writes to it) or a device is refused, and so is a file over `limit` bytes. A link at the name
// is followed only when `follow` says so. The descriptor and the size the file had.
function openRegular(file, { limit = Infinity, follow = true } = {}) {
  const notRegular = () => fail(`${file} is not a regular file.`);
  if (!(follow ? fs.statSync(file) : fs.lstatSync(file)).isFile()) notRegular();
  const { O_RDONLY, O_NONBLOCK, O_NOFOLLOW } = fs.constants;
  const fd = fs.openSync(file, O_RDONLY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) notRegular();
    if (stat.size > limit) fail(`${file} is larger than ${limit} bytes.`);
    return { fd, size: stat.size };
  } catch (error) {
    fs.closeSync(fd);
    throw error;
  }
}

// Reads an opened file to its end, but never past `limit` bytes (a file may grow as it is read).
function readAtMost(fd, limit) {
  const chunks = [];
  let total = 0;
  for (;;) {
    const chunk = Buffer.alloc(Math.min(1 << 16, limit + 1 - total));
    const n = fs.readSync(fd, chunk, 0, chunk.length, null);
    if (n === 0) return Buffer.concat(chunks, total);
    chunks.push(chunk.subarray(0, n));
    total += n;
    if (total > limit) throw new Error("The file grew past its ceiling while it was read.");
  }
}

// The catalogue's text, or nothing when it is not a catalogue the app itself would read.
function catalogueText(manifest) {
  const { fd } = openRegular(manifest, { limit: CATALOGUE_LIMIT, follow: false });
  try {
    return readAtMost(fd, CATALOGUE_LIMIT).toString("utf8");
  } finally {
    fs.closeSync(fd);
  }
}

function folderClips(dir) {
  if (!dir) return [];
  try {
    const catalogue = JSON.parse(catalogueText(path.join(dir, "manifest.json")));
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

// Copies what an opened regular file held when it was opened into a new file at `temp`. The
// new file is made, never opened where something already is: whatever lay at that name (a pipe
// would hold the copy for ever) was removed first.
function copyInto(source, temp) {
  fs.rmSync(temp, { force: true });
  const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW } = fs.constants;
  const out = fs.openSync(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o644);
  try {
    const buffer = Buffer.alloc(1 << 16);
    for (let left = source.size; left > 0; ) {
      const n = fs.readSync(source.fd, buffer, 0, Math.min(buffer.length, left), null);
      if (n === 0) break;
      for (let at = 0; at < n; ) at += fs.writeSync(out, buffer, at, n - at);
      left -= n;
    }
  } finally {
    fs.closeSync(out);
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
  const source = openRegular(path.join(clip.dir, clip.file));
  // Copied beside the target and renamed over it: a link at the target is replaced, not followed.
  const temp = path.join(path.dirname(target), `.${path.basename(target)}.${process.pid}.part`);
  try {
    copyInto(source, temp);
    fs.renameSync(temp, target);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  } finally {
    fs.closeSync(source.fd);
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

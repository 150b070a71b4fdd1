// zentrope-voice: lets the video agent record narration with the user's Zentrope account.
// Every recording is paid from the account's voice balance, so all input is checked before
// the one request that costs money.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const SITE_ROOT = "https://zentrope.app";
const HOST = "zentrope.app";
const API = (process.env.ZENTROPE_API_URL || SITE_ROOT).replace(/\/$/, "");
const KEY = process.env.ZENTROPE_API_KEY || "";
const MAX_CHARACTERS = 2500;
// Far more than MAX_CHARACTERS can take in UTF-8 (at most 3 bytes per character), with room for
// blank lines around it; a larger text file is refused before it is read.
const TEXT_FILE_LIMIT = 64 * 1024;
const MODELS = ["eleven_multilingual_v2", "eleven_v3", "eleven_flash_v2_5", "eleven_turbo_v2_5"];

const USAGE = [
  "zentrope-voice: narration with the user's Zentrope account.",
  "",
  "  zentrope-voice voices",
  "      Lists the voices (id, name, accent, gender, age, use) and the models.",
  "",
  '  zentrope-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] "<text>"',
  "  zentrope-voice say --voice <id> --out assets/<name>.mp3 --text-file <file>",
  "      Speaks the text and saves an MP3 in assets/. Prints its length in seconds.",
  `      Up to ${MAX_CHARACTERS} characters per call. Default model: ${MODELS[0]}.`,
].join("\n");

const NO_ACCOUNT =
  "No Zentrope account is connected, so narration is not available. " +
  "Tell the user to connect their account in Settings > Account and ask again.";
const BAD_OUT =
  "--out must be an .mp3 file directly inside assets/, with a simple name, for example assets/narration.mp3.";

class ToolExit extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

function fail(message, code = 1) {
  throw new ToolExit(message, code);
}

function requireAccount() {
  if (!KEY) fail(NO_ACCOUNT, 2);
}

async function request(route, method, headers = {}, body = undefined) {
  let response;
  try {
    response = await fetch(API + route, {
      method,
      headers: { authorization: `Bearer ${KEY}`, ...headers },
      body,
    });
  } catch {
    fail(`Could not reach ${HOST}. Check the internet connection and try again.`);
  }
  if (response.status === 401) {
    fail("The Zentrope account is no longer connected. Tell the user to connect it again in Settings > Account.", 2);
  }
  if (response.status < 200 || response.status > 299) {
    let message = "";
    try {
      const answer = JSON.parse(await response.text());
      if (typeof answer?.error?.message === "string") message = answer.error.message;
    } catch {
      // Not JSON: the generic sentence below.
    }
    fail(message || `${HOST} answered with an error (${response.status}).`);
  }
  return response;
}

async function voices() {
  requireAccount();
  const answer = await (await request("/api/voice/voices", "GET")).json();
  for (const voice of answer.voices) {
    const labels = Object.values(voice.labels ?? {}).filter((v) => typeof v === "string" && v !== "");
    console.log(`${voice.id}  ${voice.name}${labels.length > 0 ? `  (${labels.join(", ")})` : ""}`);
  }
  console.log("");
  console.log(`Models: ${answer.models.map((m) => `${m.id} (${m.name})`).join(", ")}`);
}

function readSayArguments(args) {
  const options = {};
  const words = [];
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg.startsWith("--")) {
      if (i + 1 >= args.length) fail(`${arg} needs a value.\n\n${USAGE}`);
      options[arg] = args[++i];
    } else {
      words.push(arg);
    }
  }
  return { options, words };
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

function lengthInSeconds(file) {
  const probe = spawnSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file], {
    encoding: "utf8",
  });
  if (probe.error || probe.status !== 0) return undefined;
  const seconds = parseFloat(probe.stdout);
  return Number.isFinite(seconds) && seconds !== 0 ? seconds : undefined;
}

// The text of --text-file. Whatever the agent names is looked at before it is opened and opened
// without blocking: a pipe would hold the tool until someone writes to it, a device never ends,
// and a huge file would be read whole only to be refused.
function readTextFile(file) {
  const full = path.resolve(file);
  const tooLarge = () =>
    fail(
      `${file} is larger than ${TEXT_FILE_LIMIT / 1024} KiB; the limit is ${MAX_CHARACTERS} characters per call. ` +
        "Split it into parts, save each one to its own file and play them one after another.",
    );
  let fd;
  try {
    if (!fs.statSync(full).isFile()) fail(`${file} is not a regular file.`);
    fd = fs.openSync(full, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    if (error instanceof ToolExit) throw error;
    fail(`Could not read ${file}: ${error.message}`);
  }
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) fail(`${file} is not a regular file.`);
    if (stat.size > TEXT_FILE_LIMIT) tooLarge();
    // Read to its end, but never past the limit: the file may grow while it is read.
    const buffer = Buffer.alloc(TEXT_FILE_LIMIT + 1);
    let total = 0;
    for (let n; total <= TEXT_FILE_LIMIT && (n = fs.readSync(fd, buffer, total, buffer.length - total, null)) > 0; )
      total += n;
    if (total > TEXT_FILE_LIMIT) tooLarge();
    return buffer.subarray(0, total).toString("utf8");
  } finally {
    fs.closeSync(fd);
  }
}

async function say(args) {
  const { options, words } = readSayArguments(args);
  const textFile = options["--text-file"];
  const text = (textFile ? readTextFile(textFile) : words.join(" ")).trim();
  if (!text) fail(`Pass the text to speak.\n\n${USAGE}`);
  if (text.length > MAX_CHARACTERS) {
    fail(
      `The text has ${text.length} characters; the limit is ${MAX_CHARACTERS} per call. ` +
        "Split it into parts, save each one to its own file and play them one after another.",
    );
  }
  const voice = options["--voice"];
  if (!voice) fail('Pass --voice <id>. Run "zentrope-voice voices" to see them.');
  const model = options["--model"] || MODELS[0];
  if (!MODELS.includes(model)) fail(`Unknown model ${model}. Use one of: ${MODELS.join(", ")}.`);

  const out = options["--out"];
  if (!out) fail(`Pass --out assets/<name>.mp3.\n\n${USAGE}`);
  const project = process.cwd();
  const assets = path.resolve(project, "assets");
  const target = path.resolve(project, out);
  if (path.dirname(target) !== assets || !/^[A-Za-z0-9._-]+\.mp3$/.test(path.basename(target))) fail(BAD_OUT);
  // A linked assets folder must not carry the recording out of the project.
  const inside = path.relative(realPath(project), realPath(assets));
  if (inside.startsWith("..") || path.isAbsolute(inside)) fail(BAD_OUT);

  requireAccount();
  const response = await request(
    "/api/voice",
    "POST",
    { "content-type": "application/json" },
    JSON.stringify({ text, voiceId: voice, model }),
  );
  const audio = Buffer.from(await response.arrayBuffer());

  fs.mkdirSync(assets, { recursive: true });
  // Written beside the target and renamed over it: a link at the target is replaced, not followed.
  // The temporary file is made new, never opened where something already is (a pipe would hold
  // the write for ever): whatever lay at its name goes first.
  const temp = path.join(assets, `.${path.basename(target)}.${process.pid}.part`);
  try {
    fs.rmSync(temp, { force: true });
    fs.writeFileSync(temp, audio, { flag: "wx" });
    fs.renameSync(temp, target);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  }

  const seconds = lengthInSeconds(target);
  const cost = Number(response.headers.get("x-voice-cost-micros") ?? 0) / 1_000_000;
  const shown = path.relative(project, target).split(path.sep).join("/");
  console.log(`Saved ${shown}${seconds !== undefined ? `, ${seconds.toFixed(2)} seconds long` : ""}.`);
  if (Number.isFinite(cost) && cost !== 0) console.log(`It cost $${cost.toFixed(3)} of the user's voice balance.`);
}

async function main(argv) {
  const [command, ...rest] = argv;
  if (command === "voices") return voices();
  if (command === "say") return say(rest);
  console.log(USAGE);
  if (command !== undefined && command !== "help" && command !== "--help") process.exitCode = 1;
}

try {
  await main(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof ToolExit)) throw error;
  process.stderr.write(error.message + "\n");
  process.exitCode = error.code;
}

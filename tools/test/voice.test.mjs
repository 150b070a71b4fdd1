import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { closedPort, makeFifo, runTool, startService, tempDir } from "./helpers.mjs";

const USAGE = [
  "zentrope-voice: narration with the user's Zentrope account.",
  "",
  "  zentrope-voice voices",
  "      Lists the voices (id, name, accent, gender, age, use) and the models.",
  "",
  '  zentrope-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] "<text>"',
  "  zentrope-voice say --voice <id> --out assets/<name>.mp3 --text-file <file>",
  "      Speaks the text and saves an MP3 in assets/. Prints its length in seconds.",
  "      Up to 2500 characters per call. Default model: eleven_multilingual_v2.",
].join("\n");
const NO_ACCOUNT =
  "No Zentrope account is connected, so narration is not available. Tell the user to connect their account in Settings > Account and ask again.\n";
const BAD_OUT =
  "--out must be an .mp3 file directly inside assets/, with a simple name, for example assets/narration.mp3.\n";
const KEY = "zt_" + "a".repeat(43);

// A real MP3 (1.5 s of silence) so the tool's ffprobe call measures something real.
function makeMp3(dir) {
  const file = path.join(dir, "fixture.mp3");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "1.5",
    "-c:a", "libmp3lame", file]);
  return fs.readFileSync(file);
}

function ffprobeSeconds(file) {
  return parseFloat(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
    file], { encoding: "utf8" }));
}

test("usage text and exit codes of the bare command", async (t) => {
  const cwd = tempDir(t);
  for (const [args, code] of [[[], 0], [["help"], 0], [["--help"], 0], [["speak"], 1]]) {
    const r = await runTool("zentrope-voice", args, { cwd });
    assert.equal(r.stdout, USAGE + "\n", `args ${args}`);
    assert.equal(r.code, code, `args ${args}`);
  }
});

test("voices lists voices with their labels and the models, with the key as bearer", async (t) => {
  const cwd = tempDir(t);
  const service = await startService(t, (req, body, res) => {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({
      voices: [
        { id: "v1", name: "Ana", labels: { accent: "spanish", gender: "", age: "young", use: "narration" } },
        { id: "v2", name: "Bo", labels: { accent: "" } },
        { id: "v3", name: "Cy" },
      ],
      models: [{ id: "m1", name: "One" }, { id: "m2", name: "Two" }],
    }));
  });
  const r = await runTool("zentrope-voice", ["voices", "extra"], {
    cwd, env: { ZENTROPE_API_URL: service.url + "/", ZENTROPE_API_KEY: KEY },
  });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, "v1  Ana  (spanish, young, narration)\nv2  Bo\nv3  Cy\n\nModels: m1 (One), m2 (Two)\n");
  assert.equal(service.requests.length, 1);
  assert.equal(service.requests[0].method, "GET");
  assert.equal(service.requests[0].url, "/api/voice/voices");
  assert.equal(service.requests[0].headers.authorization, `Bearer ${KEY}`);
});

test("without a key, voices stops before any request", async (t) => {
  const cwd = tempDir(t);
  const service = await startService(t, (req, body, res) => res.end("{}"));
  const r = await runTool("zentrope-voice", ["voices"], { cwd, env: { ZENTROPE_API_URL: service.url } });
  assert.equal(r.code, 2);
  assert.equal(r.stderr, NO_ACCOUNT);
  assert.equal(service.requests.length, 0);
});

test("say records the text, saves the MP3 and reports length and cost", async (t) => {
  const cwd = tempDir(t);
  const mp3 = makeMp3(tempDir(t));
  const service = await startService(t, (req, body, res) => {
    res.writeHead(200, { "content-type": "audio/mpeg", "x-voice-cost-micros": "15000" });
    res.end(mp3);
  });
  const r = await runTool("zentrope-voice", ["say", "--voice", "V", "--out", "assets/intro.mp3", "Hello", "there"], {
    cwd, env: { ZENTROPE_API_URL: service.url, ZENTROPE_API_KEY: KEY },
  });
  assert.equal(r.code, 0, r.stderr);
  const target = path.join(cwd, "assets", "intro.mp3");
  assert.deepEqual(fs.readFileSync(target), mp3);
  const seconds = ffprobeSeconds(target).toFixed(2);
  assert.equal(r.stdout, `Saved assets/intro.mp3, ${seconds} seconds long.\nIt cost $0.015 of the user's voice balance.\n`);
  const [request] = service.requests;
  assert.equal(request.method, "POST");
  assert.equal(request.url, "/api/voice");
  assert.equal(request.headers["content-type"], "application/json");
  assert.equal(request.headers.authorization, `Bearer ${KEY}`);
  assert.equal(request.body, '{"text":"Hello there","voiceId":"V","model":"eleven_multilingual_v2"}');
});

test("say without a cost header and without ffprobe prints only the saved line", async (t) => {
  const cwd = tempDir(t);
  fs.writeFileSync(path.join(cwd, "script.txt"), "  Line from a file.\n");
  const service = await startService(t, (req, body, res) => res.end(Buffer.from("not really audio")));
  const r = await runTool("zentrope-voice", ["say", "--text-file", "script.txt", "ignored", "--voice", "V",
    "--model", "eleven_v3", "--out", "./assets/a.mp3"], {
    cwd, env: { ZENTROPE_API_URL: service.url, ZENTROPE_API_KEY: KEY, PATH: tempDir(t) },
  });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, "Saved assets/a.mp3.\n");
  assert.equal(JSON.parse(service.requests[0].body).text, "Line from a file.");
  assert.equal(JSON.parse(service.requests[0].body).model, "eleven_v3");
});

test("say checks its input in order, before the account", async (t) => {
  const cwd = tempDir(t);
  const linked = tempDir(t);
  const outside = tempDir(t);
  fs.symlinkSync(outside, path.join(linked, "assets"));
  const ok = ["--voice", "V", "--out", "assets/a.mp3"];
  const cases = [
    [["say"], `Pass the text to speak.\n\n${USAGE}\n`, 1],
    [["say", "--voice", "V", "   "], `Pass the text to speak.\n\n${USAGE}\n`, 1],
    [["say", "Hi", "--voice"], `--voice needs a value.\n\n${USAGE}\n`, 1],
    [["say", "--voice", "--out", "assets/a.mp3", "Hi"], `Pass --out assets/<name>.mp3.\n\n${USAGE}\n`, 1],
    [["say", ...ok, "x".repeat(2501)],
      "The text has 2501 characters; the limit is 2500 per call. Split it into parts, save each one to its own file and play them one after another.\n", 1],
    [["say", "--out", "assets/a.mp3", "Hi"], 'Pass --voice <id>. Run "zentrope-voice voices" to see them.\n', 1],
    [["say", ...ok, "--model", "tiny", "Hi"],
      "Unknown model tiny. Use one of: eleven_multilingual_v2, eleven_v3, eleven_flash_v2_5, eleven_turbo_v2_5.\n", 1],
    [["say", "--voice", "V", "--out", "assets/sub/a.mp3", "Hi"], BAD_OUT, 1],
    [["say", "--voice", "V", "--out", "assets/a.MP3", "Hi"], BAD_OUT, 1],
    [["say", "--voice", "V", "--out", "assets/my file.mp3", "Hi"], BAD_OUT, 1],
    [["say", "--voice", "V", "--out", "a.mp3", "Hi"], BAD_OUT, 1],
    [["say", "--voice", "V", "--out", "../assets/a.mp3", "Hi"], BAD_OUT, 1],
    // Accepted input reaches the account check.
    [["say", ...ok, "x".repeat(2500)], NO_ACCOUNT, 2],
    [["say", "--out", "assets/a.mp3", "--voice", "V", "--model", "", "Hi"], NO_ACCOUNT, 2],
    [["say", "--voice", "V", "--out", "./assets/narration-1.mp3", "Hi"], NO_ACCOUNT, 2],
    [["say", "--voice", "V", "--out", path.join(cwd, "assets", "a.mp3"), "Hi"], NO_ACCOUNT, 2],
    [["say", ...ok, "--unknown", "x", "Hi"], NO_ACCOUNT, 2],
    // An assets folder that links out of the project is refused.
    [["say", ...ok, "Hi"], BAD_OUT, 1, linked],
  ];
  for (const [args, stderr, code, dir] of cases) {
    const r = await runTool("zentrope-voice", args, { cwd: dir ?? cwd });
    assert.equal(r.stderr, stderr, `args ${JSON.stringify(args)}`);
    assert.equal(r.code, code, `args ${JSON.stringify(args)}`);
    assert.equal(r.stdout, "");
  }
  assert.deepEqual(fs.readdirSync(outside), []);
});

test("service failures: refused key, error message, bare error status, no answer", async (t) => {
  const cwd = tempDir(t);
  fs.mkdirSync(path.join(cwd, "assets"));
  fs.writeFileSync(path.join(cwd, "assets", "a.mp3"), "old");
  let answer;
  const service = await startService(t, (req, body, res) => answer(res));
  const say = ["say", "--voice", "V", "--out", "assets/a.mp3", "Hi"];
  const env = { ZENTROPE_API_URL: service.url, ZENTROPE_API_KEY: KEY };
  const cases = [
    [(res) => { res.writeHead(401); res.end(); }, say,
      "The Zentrope account is no longer connected. Tell the user to connect it again in Settings > Account.\n", 2],
    [(res) => { res.writeHead(402, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { message: "The voice balance is used up." } })); }, say,
      "The voice balance is used up.\n", 1],
    [(res) => { res.writeHead(500); res.end("<html>oops</html>"); }, say,
      "zentrope.app answered with an error (500).\n", 1],
    [(res) => { res.writeHead(500, { "content-type": "application/json" }); res.end('{"error":{"message":""}}'); },
      ["voices"], "zentrope.app answered with an error (500).\n", 1],
  ];
  for (const [handler, args, stderr, code] of cases) {
    answer = handler;
    const r = await runTool("zentrope-voice", args, { cwd, env });
    assert.equal(r.stderr, stderr);
    assert.equal(r.code, code);
  }
  assert.equal(fs.readFileSync(path.join(cwd, "assets", "a.mp3"), "utf8"), "old");
  assert.deepEqual(fs.readdirSync(path.join(cwd, "assets")), ["a.mp3"]);

  const port = await closedPort();
  const r = await runTool("zentrope-voice", say, { cwd, env: { ZENTROPE_API_URL: `http://127.0.0.1:${port}`, ZENTROPE_API_KEY: KEY } });
  assert.equal(r.stderr, "Could not reach zentrope.app. Check the internet connection and try again.\n");
  assert.equal(r.code, 1);
});

test("a recording replaces a link at the target instead of writing through it", async (t) => {
  const cwd = tempDir(t);
  const outside = path.join(tempDir(t), "victim.mp3");
  fs.writeFileSync(outside, "keep");
  fs.mkdirSync(path.join(cwd, "assets"));
  fs.symlinkSync(outside, path.join(cwd, "assets", "a.mp3"));
  const service = await startService(t, (req, body, res) => res.end("audio"));
  const r = await runTool("zentrope-voice", ["say", "--voice", "V", "--out", "assets/a.mp3", "Hi"], {
    cwd, env: { ZENTROPE_API_URL: service.url, ZENTROPE_API_KEY: KEY, PATH: tempDir(t) },
  });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(fs.readFileSync(outside, "utf8"), "keep");
  assert.equal(fs.readFileSync(path.join(cwd, "assets", "a.mp3"), "utf8"), "audio");
});

test("--text-file is read with a ceiling, only as a regular file, before the account check", async (t) => {
  const cwd = tempDir(t);
  const ok = ["say", "--voice", "V", "--out", "assets/a.mp3", "--text-file"];
  const file = (name, make) => {
    const full = path.join(cwd, name);
    make(full);
    return name;
  };
  const TOO_LARGE = "is larger than 64 KiB; the limit is 2500 characters per call. Split it into parts, save each one to its own file and play them one after another.";
  const cases = [
    [file("pipe.txt", makeFifo), "pipe.txt is not a regular file.\n", 1],
    [file("zero.txt", (f) => fs.symlinkSync("/dev/zero", f)), "zero.txt is not a regular file.\n", 1],
    [file("folder", (f) => fs.mkdirSync(f)), "folder is not a regular file.\n", 1],
    [file("huge.txt", (f) => { fs.writeFileSync(f, "Hi"); fs.truncateSync(f, 64 * 1024 + 1); }), `huge.txt ${TOO_LARGE}\n`, 1],
    [file("long.txt", (f) => fs.writeFileSync(f, "x".repeat(2501))),
      "The text has 2501 characters; the limit is 2500 per call. Split it into parts, save each one to its own file and play them one after another.\n", 1],
    // Padded with blank lines up to the ceiling, the text itself within its limit.
    [file("padded.txt", (f) => fs.writeFileSync(f, "\n".repeat(60 * 1024) + "x".repeat(2500) + "\n")), NO_ACCOUNT, 2],
  ];
  for (const [name, stderr, code] of cases) {
    const r = await runTool("zentrope-voice", [...ok, name], { cwd, timeout: 20_000 });
    assert.equal(r.timedOut, false, name);
    assert.deepEqual([r.stderr, r.code, r.stdout], [stderr, code, ""], name);
  }
  const missing = await runTool("zentrope-voice", [...ok, "missing.txt"], { cwd });
  assert.equal(missing.code, 1);
  assert.match(missing.stderr, /^Could not read missing\.txt: ENOENT/);
});

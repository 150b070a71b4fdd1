import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { makeFifo, runTool, tempDir } from "./helpers.mjs";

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
const EMPTY =
  "There are no sound effects yet. Tell the user to download them or add their own in Settings > Sound effects and ask again, and make the video without sound effects for now.\n";

function clip(id, name, file, category, seconds) {
  return { id, name, file, category, seconds, bytes: 4 };
}

function writeFolder(dir, clips, present) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "manifest.json"), JSON.stringify({ version: 1, files: clips }, null, 2));
  for (const file of present) fs.writeFileSync(path.join(dir, file), `audio of ${file}`);
}

// A pack with two present clips, one whose file is gone and one whose file name climbs out of
// the folder, plus one custom clip; the project is an empty folder.
function library(t) {
  const root = tempDir(t);
  const pack = path.join(root, "sfx");
  const custom = path.join(root, "sfx-custom");
  writeFolder(pack, [
    clip("whoosh-fast", "Fast Whoosh", "whoosh.wav", "Whooshes", 1.25),
    clip("impact-1", "Big BOOM", "impact.wav", "Impacts", 2),
    clip("gone", "Gone", "gone.wav", "Impacts", 1),
    clip("escape", "Escape", "../secret.wav", "Impacts", 1),
  ], ["whoosh.wav", "impact.wav"]);
  fs.writeFileSync(path.join(root, "secret.wav"), "secret");
  writeFolder(custom, [clip("custom-boomer", "Door", "door.wav", "Custom", 0)], ["door.wav"]);
  const project = path.join(root, "project");
  fs.mkdirSync(project);
  return { root, project, env: { ZENTROPE_SFX_DIR: pack, ZENTROPE_SFX_CUSTOM_DIR: custom } };
}

test("usage text: none exits 0, help and unknown words exit 1", async (t) => {
  const cwd = tempDir(t);
  for (const [args, code] of [[[], 0], [["help"], 1], [["play"], 1]]) {
    const r = await runTool("zentrope-sfx", args, { cwd });
    assert.equal(r.stdout, USAGE + "\n");
    assert.equal(r.code, code);
  }
});

test("list shows present clips with a safe file name, pack first", async (t) => {
  const { project, env } = library(t);
  const r = await runTool("zentrope-sfx", ["list"], { cwd: project, env });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout,
    "whoosh-fast\tWhooshes\t1.25s\tFast Whoosh\nimpact-1\tImpacts\t2s\tBig BOOM\ncustom-boomer\tCustom\t0s\tDoor\n");
});

test("list filters by category and search, and checks option values", async (t) => {
  const { project, env } = library(t);
  const cases = [
    [["--search", "boom"], 0, "impact-1\tImpacts\t2s\tBig BOOM\ncustom-boomer\tCustom\t0s\tDoor\n", ""],
    [["--category", "custom"], 0, "custom-boomer\tCustom\t0s\tDoor\n", ""],
    [["--category", "IMPACTS", "--search", "BOOM"], 0, "impact-1\tImpacts\t2s\tBig BOOM\n", ""],
    [["--category", "Whoosh"], 1, "", "No sound effect matches. Run `zentrope-sfx list` to see all of them.\n"],
    [["--search"], 1, "", "--search needs a value.\n"],
    [["--search", "--category", "impacts"], 1, "", "--search needs a value.\n"],
  ];
  for (const [args, code, stdout, stderr] of cases) {
    const r = await runTool("zentrope-sfx", ["list", ...args], { cwd: project, env });
    assert.deepEqual([r.code, r.stdout, r.stderr], [code, stdout, stderr], `args ${args}`);
  }
});

test("an empty or missing library asks the user to act", async (t) => {
  const { root, project, env } = library(t);
  const onlyMissing = path.join(root, "only-missing");
  writeFolder(onlyMissing, [clip("gone", "Gone", "gone.wav", "Impacts", 1)], []);
  const broken = path.join(root, "broken");
  writeFolder(broken, [], []);
  fs.writeFileSync(path.join(broken, "manifest.json"), '{"files": [{"id": "x", "file": 7}]}');
  const cases = [
    [["list"], {}, 2, EMPTY],
    [["add", "impact-1"], {}, 2, EMPTY],
    [["add"], {}, 1, "Usage: zentrope-sfx add <id> [--out assets/sfx/<file>]\n"],
    [["list"], { ZENTROPE_SFX_DIR: onlyMissing }, 2, EMPTY],
    [["list"], { ZENTROPE_SFX_DIR: broken }, 2, EMPTY],
  ];
  for (const [args, extra, code, stderr] of cases) {
    const r = await runTool("zentrope-sfx", args, { cwd: project, env: extra });
    assert.deepEqual([r.code, r.stderr], [code, stderr], `args ${args}`);
  }
  // Pack folder missing, one valid custom clip.
  const r = await runTool("zentrope-sfx", ["list"], {
    cwd: project, env: { ZENTROPE_SFX_DIR: path.join(root, "nowhere"), ZENTROPE_SFX_CUSTOM_DIR: env.ZENTROPE_SFX_CUSTOM_DIR },
  });
  assert.equal(r.stdout, "custom-boomer\tCustom\t0s\tDoor\n");
});

test("add copies into assets/sfx by default and replaces an existing file", async (t) => {
  const { project, env } = library(t);
  let r = await runTool("zentrope-sfx", ["add", "impact-1"], { cwd: project, env });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, "assets/sfx/impact.wav\t2s\n");
  assert.equal(fs.readFileSync(path.join(project, "assets/sfx/impact.wav"), "utf8"), "audio of impact.wav");

  fs.writeFileSync(path.join(project, "boom.wav"), "old");
  r = await runTool("zentrope-sfx", ["add", "--out", path.join(project, "boom.wav"), "whoosh-fast", "ignored"],
    { cwd: project, env });
  assert.equal(r.stdout, "boom.wav\t1.25s\n");
  assert.equal(fs.readFileSync(path.join(project, "boom.wav"), "utf8"), "audio of whoosh.wav");
  assert.deepEqual(fs.readdirSync(project).sort(), ["assets", "boom.wav"]);
});

test("add refuses unknown ids, missing files, unsafe names and targets outside the project", async (t) => {
  const { root, project, env } = library(t);
  const outside = path.join(root, "outside");
  fs.mkdirSync(outside);
  fs.mkdirSync(path.join(project, "assets"));
  fs.symlinkSync(outside, path.join(project, "assets", "linked"));
  const cases = [
    [["add", "nope"], 'There is no sound effect "nope". Run `zentrope-sfx list` to see the ids.\n'],
    [["add", "gone"], 'There is no sound effect "gone". Run `zentrope-sfx list` to see the ids.\n'],
    [["add", "escape"], 'There is no sound effect "escape". Run `zentrope-sfx list` to see the ids.\n'],
    [["add", "impact-1", "--out", "../x.wav"], "--out must be inside the project.\n"],
    [["add", "impact-1", "--out", path.join(outside, "x.wav")], "--out must be inside the project.\n"],
    [["add", "impact-1", "--out", "assets/linked/x.wav"], "--out must be inside the project.\n"],
    [["add", "impact-1", "--out"], "--out needs a value.\n"],
  ];
  for (const [args, stderr] of cases) {
    const r = await runTool("zentrope-sfx", args, { cwd: project, env });
    assert.deepEqual([r.code, r.stderr, r.stdout], [1, stderr, ""], `args ${args}`);
  }
  assert.deepEqual(fs.readdirSync(outside), []);
  assert.deepEqual(fs.readdirSync(root).sort(), ["outside", "project", "secret.wav", "sfx", "sfx-custom"]);
});

test("a catalogue that is no regular file, or is too large, gives no clips and never holds the tool", async (t) => {
  const { root, project, env } = library(t);
  const pack = env.ZENTROPE_SFX_DIR;
  const manifest = path.join(pack, "manifest.json");
  const elsewhere = path.join(root, "elsewhere.json");
  fs.copyFileSync(manifest, elsewhere);
  const cases = [
    ["a pipe", () => makeFifo(manifest)],
    ["a link to a catalogue", () => fs.symlinkSync(elsewhere, manifest)],
    ["a link to /dev/zero", () => fs.symlinkSync("/dev/zero", manifest)],
    ["a folder", () => fs.mkdirSync(manifest)],
    ["a file over 16 MiB", () => {
      fs.copyFileSync(elsewhere, manifest);
      fs.truncateSync(manifest, 16 * 1024 * 1024 + 1);
    }],
  ];
  for (const [what, make] of cases) {
    fs.rmSync(manifest, { recursive: true, force: true });
    make();
    const r = await runTool("zentrope-sfx", ["list"], { cwd: project, env, timeout: 20_000 });
    assert.equal(r.timedOut, false, what);
    assert.deepEqual([r.code, r.stdout, r.stderr], [0, "custom-boomer\tCustom\t0s\tDoor\n", ""], what);
  }
});

test("add copies only a regular file and never waits on a pipe", async (t) => {
  const { project, env } = library(t);
  const clipFile = path.join(env.ZENTROPE_SFX_DIR, "impact.wav");
  fs.rmSync(clipFile);
  makeFifo(clipFile);
  const r = await runTool("zentrope-sfx", ["add", "impact-1"], { cwd: project, env, timeout: 20_000 });
  assert.equal(r.timedOut, false);
  assert.deepEqual([r.code, r.stderr, r.stdout], [1, `${clipFile} is not a regular file.\n`, ""]);
  assert.deepEqual(fs.readdirSync(path.join(project, "assets", "sfx")), []);
});

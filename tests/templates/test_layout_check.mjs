#!/usr/bin/env node
// The layout check against a composition made to hold known faults (tests/fixtures/layout): it
// must report exactly those, at every one of its times, and none of the texts that are fine
// there (a text marked as entering, a transparent one, one its box hides, a parent with a
// child holding part of its text, tightly set lines, a drawn text marked as leaving).
//
//   node tests/templates/test_layout_check.mjs [--engine <folder>] [--shots <folder>]
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, layoutCheck, SAMPLES } from "./layout_checks.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixture = path.join(sourceRoot, "tests", "fixtures", "layout");

const EXPECTED = [
  /^"Overlap one" \(div#one at [^)]*\) overlaps "Overlap two" \(div#two at [^)]*\) by \d+×\d+ px/,
  /^"Too near the edge" \(div#edge at [^)]*\) is \d+ px into the 24 px margin at the left/,
  /^"Under the drawing" \(div#under at [^)]*\) overlaps "Drawn over" \(drawn at [^)]*\) by \d+×\d+ px/,
];

function parse(argv) {
  const opts = { engine: path.join(sourceRoot, "build", "dev", "test-engine", "engine"), shots: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--engine") opts.engine = path.resolve(argv[++i]);
    else if (argv[i] === "--shots") opts.shots = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

async function main() {
  const opts = parse(process.argv.slice(2));
  const browser = await launchBrowser(sourceRoot);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "zt-layout-fixture-"));
  let result;
  try {
    result = await layoutCheck({ browser, dir: fixture, engine: opts.engine, sourceRoot, work, shots: opts.shots });
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  for (const p of result.problems) console.log(`  reported: ${p}`);
  // Each fault holds for the whole video, so each is reported once with all 24 times.
  const times = new RegExp(`^at ((?:\\d+\\.\\d\\d, ){${SAMPLES - 1}}\\d+\\.\\d\\d) s: (.*)$`);
  const faults = result.problems.map((p) => {
    const m = times.exec(p);
    assert.ok(m, `not a fault seen at all ${SAMPLES} times: ${p}`);
    return m[2];
  });
  for (const want of EXPECTED) {
    assert.equal(faults.filter((f) => want.test(f)).length, 1, `expected one report matching ${want}`);
  }
  assert.equal(faults.length, EXPECTED.length, "a text that is fine was reported");
  console.log(`ok   the layout check reports the fixture's ${EXPECTED.length} faults and nothing else`);
}

main().then(() => process.exit(0), (e) => {
  console.error(`FAIL ${e.message}`);
  process.exit(1);
});

#!/usr/bin/env node
// The layout check against compositions made to hold known faults: it must report exactly
// those, and none of the texts or frames that are fine there.
//   - tests/fixtures/layout, faults at every one of its sample times; fine there: a text marked
//     as entering, a transparent one, one its box hides, a parent with a child holding part of
//     its text, tightly set lines, a drawn text marked as leaving.
//   - tests/fixtures/layout-frames, faults at some frames only (its comment lists them and what
//     is fine there): moving texts on each other, texts cut by the edge, blinks at 30 and
//     60 fps, a glyph from a font of the machine.
//
//   node tests/templates/test_layout_check.mjs [--engine <folder>] [--shots <folder>]
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, layoutCheck, SAMPLES } from "./layout_checks.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixtures = path.join(sourceRoot, "tests", "fixtures");
// Each fault holds for the whole video, so each is reported once with all 24 times.
const ALL_TIMES = `at (?:\\d+\\.\\d\\d, ){${SAMPLES - 1}}\\d+\\.\\d\\d s: `;
const box = "at -?\\d+,-?\\d+ \\d+×\\d+";
const BLINK = "show only the background \\(no element shown above 5 % opacity, no content in a canvas by its pixels\\)";

const FIXTURES = [
  { name: "layout", options: {}, expected: [
    `${ALL_TIMES}"Overlap one" \\(div#one ${box}\\) overlaps "Overlap two" \\(div#two ${box}\\) by \\d+×\\d+ px`,
    `${ALL_TIMES}"Too near the edge" \\(div#edge ${box}\\) is \\d+ px into the 24 px margin at the left`,
    `${ALL_TIMES}"Under the drawing" \\(div#under ${box}\\) overlaps "Drawn over" \\(drawn ${box}\\) by \\d+×\\d+ px`,
  ] },
  { name: "layout-frames", options: { fps: 30, flashes: [[3.29, 3.46]] }, expected: [
    `at 0\\.500–0\\.633 s \\(5 frames\\): "Leaving words" \\(div#leaving ${box}\\) and "Arriving words" \\(div#arriving ${box}\\), both entering or leaving, lie on each other for more than 3 frames at 30 fps`,
    `at 0\\.400–0\\.967 s: "Cut while fading" \\(div#cut ${box}\\), marked as entering or leaving, is cut by the top edge \\(\\d+ px outside\\) without passing through it`,
    `at 2\\.600–2\\.867 s: "Drawn and stuck" \\(drawn ${box}\\), marked as entering or leaving, is cut by the right edge \\(\\d+ px outside\\) without passing through it`,
    `at 1\\.967–2\\.000 s: a blink, frames in a row \\(3 at 60 fps, 2 at 30 fps\\) ${BLINK}, between canvas#gl \\(its pixels\\) and "Steady title", "Snow ☃"`,
    `at 2\\.500–2\\.517 s: a blink, frames in a row \\(2 at 60 fps\\) ${BLINK}`,
    `the text of div#glyph \\(normal 700 Inter, sans-serif\\) shows ☃ in .+, a font of the machine that the template does not ship$`,
  ] },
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
  const results = [];
  try {
    for (const f of FIXTURES) {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), `zt-${f.name}-fixture-`));
      try {
        results.push(await layoutCheck({ browser, dir: path.join(fixtures, f.name), engine: opts.engine, sourceRoot, work,
          shots: opts.shots && path.join(opts.shots, f.name), ...f.options }));
      } finally {
        fs.rmSync(work, { recursive: true, force: true });
      }
    }
  } finally {
    await browser.close();
  }
  FIXTURES.forEach((f, i) => {
    const { problems } = results[i];
    for (const p of problems) console.log(`  ${f.name} reported: ${p}`);
    for (const want of f.expected.map((e) => new RegExp(`^${e}`))) {
      assert.equal(problems.filter((p) => want.test(p)).length, 1, `${f.name}: expected one report matching ${want}`);
    }
    const unexpected = problems.filter((p) => !f.expected.some((e) => new RegExp(`^${e}`).test(p)));
    assert.deepEqual(unexpected, [], `${f.name}: reported what is fine`);
    console.log(`ok   the layout check reports the ${f.expected.length} faults of tests/fixtures/${f.name} and nothing else`);
  });
}

main().then(() => process.exit(0), (e) => {
  console.error(`FAIL ${e.message}`);
  process.exit(1);
});

#!/usr/bin/env node
// The static font check (font_checks.mjs, part of templates_static) on small template folders
// written for each case: every place a font stack can be written, fine and at fault, and the
// strings and comments that only look like one.
//
//   node tests/templates/test_font_check.mjs
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fontStackFaults } from "./font_checks.mjs";

const FACE = '@font-face { font-family: "Inter"; src: url("assets/fonts/inter.woff2") format("woff2"); }\n';
const FINE_CSS = `${FACE}#root { font-family: "Inter", sans-serif; }\n`;
const HTML = (body = "") => `<!DOCTYPE html><html lang="en"><head><link rel="stylesheet" href="style.css"></head><body>${body}</body></html>\n`;

// Each case: the files that differ from a fine folder, and the faults expected (file, line and
// a part of the message), none when it is fine.
const CASES = [
  { name: "a folder that ships its font everywhere", files: {
    "motion.js": [
      'const UI = \'"Inter", sans-serif\';',
      "ctx.font = `600 26px ${UI}`;",
      'ctx.font = "700 60px Inter";',
      'label.style.fontFamily = "Inter";',
      'svg("text", { "font-family": "Inter", "font-size": 40 });',
      'tl.fromTo(el, { transformOrigin: "50% 50%" }, { scale: 1 });',
      '// ctx.font = "700 60px Arial, sans-serif" in a comment',
      'const quote = /["\']/g; const after = \'"Inter", serif\';',
    ].join("\n"),
    "index.html": HTML('<svg><text font-family="Inter">1</text></svg><p style="font-family: Inter, serif">x</p>'),
  }, faults: [] },
  { name: "a CSS stack of the machine's fonts", files: { "style.css": `${FACE}#root {\n  font-family: system-ui, Arial, sans-serif;\n}\n` },
    faults: [["style.css", 3, "system-ui, Arial, sans-serif"]] },
  { name: "a shipped font after a machine's font", files: { "style.css": `${FACE}p { font-family: Arial, "Inter"; }\n` },
    faults: [["style.css", 2, 'Arial, "Inter"']] },
  { name: "a CSS font shorthand", files: { "style.css": `${FACE}p { font: italic 700 60px/1.2 Georgia, serif; }\n` },
    faults: [["style.css", 2, "Georgia, serif"]] },
  { name: "a custom property", files: { "style.css": `${FACE}:root { --sans: Arial, sans-serif; }\np { font-family: var(--sans); }\n` },
    faults: [["style.css", 3, "Arial, sans-serif"]] },
  { name: "inherit names no stack", files: { "style.css": `${FACE}p { font-family: inherit; font: inherit; }\n` }, faults: [] },
  { name: "a script's constant", files: { "motion.js": "const UI = \"-apple-system, 'Segoe UI', sans-serif\";\n" },
    faults: [["motion.js", 1, "-apple-system, 'Segoe UI', sans-serif"]] },
  { name: "a canvas font without a generic name", files: { "motion.js": "\nctx.font = 'bold 20px Arial';\n" },
    faults: [["motion.js", 2, "Arial"]] },
  { name: "a canvas font built in pieces", files: { "motion.js": 'ctx.font = size + "px sans-serif";\n' },
    faults: [["motion.js", 1, "sans-serif"]] },
  { name: "a fontFamily assignment", files: { "motion.js": "el.style.fontFamily = 'Georgia';\n" },
    faults: [["motion.js", 1, "Georgia"]] },
  { name: "an SVG attribute and a style attribute", files: {
    "index.html": HTML('<svg>\n<text font-family="Georgia">1</text></svg>\n<p style="font-family: Courier">x</p>') },
    faults: [["index.html", 2, "Georgia"], ["index.html", 3, "Courier"]] },
  { name: "a font loaded from the network", files: {
    "style.css": '@font-face { font-family: "Inter"; src: url("https://example.com/inter.woff2"); }\np { font-family: "Inter"; }\n' },
    faults: [["style.css", 1, '@font-face "Inter" loads no file of the template'], ["style.css", 2, '"Inter" does not start']] },
  { name: "a font file the folder lacks", files: {
    "style.css": '@font-face { font-family: "Lora"; src: url("assets/fonts/lora.woff2"); }\np { font-family: "Lora", serif; }\n' },
    faults: [["style.css", 1, '@font-face "Lora" loads no file'], ["style.css", 2, '"Lora", serif']] },
];

function folder(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zt-font-check-"));
  const all = { "index.html": HTML(), "style.css": FINE_CSS, "motion.js": "", "assets/fonts/inter.woff2": "wOF2", ...files };
  for (const [f, text] of Object.entries(all)) {
    fs.mkdirSync(path.dirname(path.join(dir, f)), { recursive: true });
    fs.writeFileSync(path.join(dir, f), text);
  }
  return { dir, list: Object.keys(all) };
}

for (const c of CASES) {
  const { dir, list } = folder(c.files);
  try {
    const found = fontStackFaults(dir, list);
    assert.equal(found.length, c.faults.length, `${c.name}: ${JSON.stringify(found, null, 1)}`);
    for (const [file, line, part] of c.faults) {
      assert.ok(found.some((f) => f.startsWith(`${file} line ${line}: `) && f.includes(part)),
        `${c.name}: no fault at ${file} line ${line} naming ${part}: ${JSON.stringify(found, null, 1)}`);
    }
    console.log(`ok   ${c.name}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

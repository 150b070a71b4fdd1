#!/usr/bin/env node
// Checks the built-in templates (templates/<id>/) against their table.
//
//   node tests/templates/check_templates.mjs static [ids…]
//       exact files, CRLF text, root element, linked scripts, every font stack starting with
//       a font the template ships (font_checks.mjs), the engine's linter
//   node tests/templates/check_templates.mjs render <ids…|--all|--ci>
//       a draft render as a user's (a project made from the template, rendered by render_start
//       with the app's engine settings: zt_render_template, which --renderer names): the MP4's
//       duration is the record's within one frame; frames at five times are not blank and
//       differ from each other; the shortest template rendered is rendered twice (the same
//       project) and must give the same frames. --ci renders the
//       two shortest present templates and the shortest 3D one when neither of those is 3D.
//   node tests/templates/check_templates.mjs layout [ids…] [--shots <folder>]
//       at 24 evenly spaced times (seeked in the browser, no render) every shown text lies
//       inside the frame with a 24 px margin and no two overlap, texts marked as entering or
//       leaving aside (layout_checks.mjs says how texts are read, drawn ones included);
//       then every frame (frame_scan.mjs): texts entering or leaving on each other for more
//       than 3 frames, texts cut by the frame's edge without passing through it, blinks of
//       frames showing only the background at 30 and 60 fps (the record's `flashes` aside);
//       then the fonts of every text shown are the template's own (font_checks.mjs);
//       --shots writes each sampled frame, texts outlined, to <folder>/<id>/.
//   node tests/templates/check_templates.mjs sheet [ids…] [--out <folder>]
//       a contact sheet for the eye (no check): twelve frames of a draft render, stamped
//       with their times, in <out>/<id>.png (default build/dev/template-sheets), the frames
//       and the MP4 in <out>/<id>/.
//   node tests/templates/check_templates.mjs compare --before <git ref> [ids…] [--out <folder>] [--cache <folder>]
//       the template at the ref (git archive) and in the working tree, rendered with the real
//       engine: the frames at the layout check's 24 times and the first frame of each scene cut
//       (the record's `cuts`) must compare at SSIM 0.98 or more (compare_frames.mjs says how
//       they are rendered); prints each frame's SSIM, and writes before | after | difference of
//       every frame below it to <out>/<id>/ (default build/dev/template-compare). Rendered
//       frames are kept in --cache (default ~/.cache/zentrope/template-frames) by what was
//       rendered, so a baseline is rendered once.
//
// Options: --renderer <zt_render_template> (default build/dev/zt_render_template),
// --engine <folder> (default build/dev/test-engine/engine, where the EngineSlow
// tests install the engine), --out <folder> (default build/dev/template-renders; each
// template's five frames, MP4, engine log and summary.json go to <out>/<id>/).
// Template ids without a folder are skipped; when every named one is absent the exit code is
// 77 (CTest's skip).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { TEMPLATES, template, ciSelection } from "./templates.mjs";
import { checkFiles, checkDocument, lint } from "./static_checks.mjs";
import { fontStackFaults } from "./font_checks.mjs";
import { renderChecks } from "./render_checks.mjs";
import { launchBrowser, layoutCheck } from "./layout_checks.mjs";
import { contactSheet } from "./sheet.mjs";
import { compareTemplate, ssimTable } from "./compare_frames.mjs";

const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const templatesRoot = path.join(sourceRoot, "templates");

const OUT = { sheet: "template-sheets", compare: "template-compare" };

function parse(argv) {
  const opts = { mode: argv[0], ids: [], ci: false, shots: null, before: null,
    engine: path.join(sourceRoot, "build", "dev", "test-engine", "engine"),
    renderer: path.join(sourceRoot, "build", "dev", "zt_render_template"),
    out: path.join(sourceRoot, "build", "dev", OUT[argv[0]] ?? "template-renders"),
    cache: path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "zentrope", "template-frames") };
  for (let i = 1; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--all") continue;
    else if (a === "--ci") opts.ci = true;
    else if (a === "--engine") opts.engine = path.resolve(argv[++i]);
    else if (a === "--out") opts.out = path.resolve(argv[++i]);
    else if (a === "--renderer") opts.renderer = path.resolve(argv[++i]);
    else if (a === "--shots") opts.shots = path.resolve(argv[++i]);
    else if (a === "--before") opts.before = argv[++i];
    else if (a === "--cache") opts.cache = path.resolve(argv[++i]);
    else if (a.startsWith("--")) throw new Error(`unknown option ${a}`);
    else if (!template(a)) throw new Error(`no template "${a}"`);
    else opts.ids.push(a);
  }
  if (!["static", "render", "layout", "sheet", "compare"].includes(opts.mode)) {
    throw new Error("the first argument is static, render, layout, sheet or compare");
  }
  if (opts.mode === "compare" && !opts.before) throw new Error("compare needs --before <git ref>");
  if (!opts.ids.length) opts.ids = TEMPLATES.map((t) => t.id);
  return opts;
}

// templates/ of the commit `ref`, written under `dest`; its folder.
function templatesAt(ref, dest) {
  let commit;
  try {
    commit = execFileSync("git", ["-C", sourceRoot, "rev-parse", "--verify", "--quiet", `${ref}^{commit}`], { encoding: "utf8" }).trim();
  } catch {
    throw new Error(`${ref} names no commit of this repository`);
  }
  fs.mkdirSync(dest, { recursive: true });
  const archive = path.join(dest, "templates.tar");
  execFileSync("git", ["-C", sourceRoot, "archive", "--output", archive, commit, "templates"]);
  execFileSync("tar", ["-x", "-f", archive, "-C", dest]);
  return path.join(dest, "templates");
}

function compareWithBefore(opts, beforeRoot, tpl, dir, work) {
  const beforeDir = path.join(beforeRoot, tpl.id);
  if (!fs.existsSync(beforeDir)) return { problems: [`${opts.before} has no templates/${tpl.id}`], notes: [] };
  return compareTemplate({ tpl, beforeDir, afterDir: dir, engine: opts.engine, sourceRoot, cache: opts.cache, work,
    out: path.join(opts.out, tpl.id) });
}

function report(id, problems, notes = []) {
  for (const n of notes) console.log(`  ${id}: ${n}`);
  if (problems.length) {
    console.log(`FAIL ${id}`);
    for (const p of problems) console.log(`  ${id}: ${p}`);
  } else {
    console.log(`ok   ${id}`);
  }
}

async function main() {
  const opts = parse(process.argv.slice(2));
  let present = opts.ids.filter((id) => fs.existsSync(path.join(templatesRoot, id)));
  for (const id of opts.ids) if (!present.includes(id)) console.log(`skip ${id}: no folder templates/${id}`);
  if (opts.ci) present = ciSelection(present);
  if (!present.length) return 77;
  const shortest = present.reduce((a, b) => (template(b).duration < template(a).duration ? b : a));
  // One browser serves every layout check; each template gets a fresh context of its own.
  const browser = opts.mode === "layout" ? await launchBrowser(sourceRoot) : null;
  const beforeWork = opts.mode === "compare" ? fs.mkdtempSync(path.join(os.tmpdir(), "zt-compare-before-")) : null;
  const beforeRoot = beforeWork && templatesAt(opts.before, beforeWork);
  let failed = 0;
  for (const id of present) {
    const tpl = template(id);
    const dir = path.join(templatesRoot, id);
    if (opts.mode === "static") {
      const problems = [...checkFiles(dir, tpl, templatesRoot)];
      if (fs.existsSync(path.join(dir, "index.html"))) problems.push(...checkDocument(dir, tpl));
      problems.push(...fontStackFaults(dir, tpl.files.filter((f) => fs.existsSync(path.join(dir, f)))));
      const linted = lint(opts.engine, dir);
      problems.push(...linted.problems);
      report(id, problems, linted.warnings.map((w) => `lint warning ${w}`));
      failed += problems.length > 0;
    } else {
      // A template's own work folder; one that cannot be checked does not keep the others
      // from being checked.
      const work = fs.mkdtempSync(path.join(os.tmpdir(), `zt-${opts.mode}-${id}-`));
      try {
        const result = opts.mode === "compare"
          ? await compareWithBefore(opts, beforeRoot, tpl, dir, work)
          : opts.mode === "layout"
          ? await layoutCheck({ browser, dir, engine: opts.engine, sourceRoot, work, shots: opts.shots && path.join(opts.shots, id),
            fps: tpl.fps, flashes: tpl.flashes })
          : opts.mode === "sheet"
          ? await contactSheet({ tpl, dir, work, out: opts.out, engine: opts.engine, sourceRoot })
          : await renderChecks({ tpl, work, out: path.join(opts.out, id), engine: opts.engine, renderer: opts.renderer,
            twice: id === shortest });
        if (result.rows) console.log(ssimTable(id, result.rows));
        report(id, result.problems, result.notes);
        failed += result.problems.length > 0;
      } catch (e) {
        report(id, [e.message]);
        failed += 1;
      } finally {
        fs.rmSync(work, { recursive: true, force: true });
      }
    }
  }
  await browser?.close();
  if (beforeWork) fs.rmSync(beforeWork, { recursive: true, force: true });
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(e.message);
  process.exit(2);
});

// Checks of a template folder that need no browser: its exact files, line ends, the root
// element of index.html, the scripts it links and what the engine's linter finds.
import fs from "node:fs";
import path from "node:path";
import { TEXT_EXTENSIONS } from "./templates.mjs";
import { engineRun } from "./engine.mjs";

const PROJECT_THREE = "./node_modules/three/build/three.module.min.js";

// Every file below `dir` ("/" separators), symlinks counted as the files they stand for.
export function listFiles(dir, prefix = "") {
  const out = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...listFiles(dir, rel));
    else out.push(rel);
  }
  return out.sort();
}

export function checkFiles(dir, tpl, templatesRoot) {
  const problems = [];
  const found = listFiles(dir);
  const expected = [...tpl.files].sort();
  for (const f of expected) if (!found.includes(f)) problems.push(`${f} is missing`);
  for (const f of found) if (!expected.includes(f)) problems.push(`${f} is not one of the template's files`);
  for (const f of found) {
    const full = path.join(dir, f);
    const st = fs.lstatSync(full);
    if (st.isSymbolicLink()) {
      // A shared font is stored once; the folder links to it with a relative link that stays
      // inside the templates folder, so the copy the app embeds holds the same bytes.
      const target = fs.readlinkSync(full);
      const resolved = path.resolve(path.dirname(full), target);
      if (path.isAbsolute(target)) problems.push(`${f} links to an absolute path`);
      else if (!resolved.startsWith(path.resolve(templatesRoot) + path.sep)) problems.push(`${f} links out of the templates folder`);
      else if (!fs.existsSync(resolved)) problems.push(`${f} is a broken link`);
    }
    if (TEXT_EXTENSIONS.includes(path.extname(f))) {
      const text = fs.readFileSync(full, "utf8");
      const bareLf = text.match(/(^|[^\r])\n/g)?.length ?? 0;
      const bareCr = text.match(/\r(?!\n)/g)?.length ?? 0;
      if (bareLf || bareCr || !text.includes("\r\n")) problems.push(`${f} does not use CRLF line ends (${bareLf} LF, ${bareCr} CR alone)`);
    }
  }
  return problems;
}

function attributes(tag) {
  const attrs = {};
  for (const m of tag.matchAll(/([\w:-]+)\s*=\s*"([^"]*)"/g)) attrs[m[1].toLowerCase()] = m[2];
  return attrs;
}

export function checkDocument(dir, tpl) {
  const problems = [];
  const html = fs.readFileSync(path.join(dir, "index.html"), "utf8");
  const rootTag = html.match(/<div\b[^>]*\bid\s*=\s*"root"[^>]*>/i)?.[0];
  if (!rootTag) return ['index.html has no div with id "root"'];
  const a = attributes(rootTag);
  const want = { "data-composition-id": "main", "data-start": "0", "data-width": "1080", "data-height": "1920" };
  for (const [k, v] of Object.entries(want)) if (a[k] !== v) problems.push(`root ${k} is ${JSON.stringify(a[k])}, not "${v}"`);
  if (a["data-duration"] === undefined || Number(a["data-duration"]) !== tpl.duration) {
    problems.push(`root data-duration is ${JSON.stringify(a["data-duration"])}, not ${tpl.duration}`);
  }
  if (!/<html\b[^>]*\blang\s*=\s*"[a-z]{2}"/i.test(html)) problems.push("the document names no language");
  if (!/<meta\b[^>]*charset\s*=\s*"?utf-8/i.test(html)) problems.push("the document sets no UTF-8 character set");
  const srcs = [...html.matchAll(/<script\b[^>]*\bsrc\s*=\s*"([^"]*)"/gi)].map((m) => m[1]);
  if (!srcs.some((s) => /^https:\/\/[^"]*gsap@3\.14\.2\//.test(s))) problems.push("GSAP 3.14.2 is not linked from a public address");
  const local = srcs.filter((s) => !/^(https?:)?\/\//.test(s));
  const scripts = tpl.files.filter((f) => f.endsWith(".js"));
  if (local.join(",") !== scripts.join(",")) problems.push(`index.html runs ${local.join(", ")}, not ${scripts.join(", ")} in this order`);
  if (!/<link\b[^>]*href\s*=\s*"style\.css"/i.test(html)) problems.push("index.html does not link style.css");
  // A render offline fetches nothing: three.js comes from the copy a project made from the
  // template holds, the one address the app writes it to.
  for (const f of scripts.filter((s) => fs.existsSync(path.join(dir, s)))) {
    const text = fs.readFileSync(path.join(dir, f), "utf8");
    for (const m of text.matchAll(/\bfrom\s*["']([^"']+)["']|\bimport\s*\(?\s*["']([^"']+)["']/g)) {
      const address = m[1] ?? m[2];
      if (/^(https?:)?\/\//.test(address)) problems.push(`${f} imports ${address} from the web`);
      else if (/three/.test(address) && address !== PROJECT_THREE) problems.push(`${f} imports three.js from ${address}, not ${PROJECT_THREE}`);
    }
  }
  return problems;
}

// The engine's own linter; its errors are problems, its warnings are only shown.
export function lint(engine, dir) {
  const r = engineRun(engine, ["lint", "--json", dir], { cwd: dir });
  let report;
  try {
    report = JSON.parse(r.stdout.slice(r.stdout.indexOf("{")));
  } catch {
    return { problems: [`the linter gave no report (exit ${r.status}): ${r.stderr.trim().slice(0, 400)}`], warnings: [] };
  }
  const text = (f) => `${f.code}: ${f.message}${f.file ? ` (${f.file}${f.line ? `:${f.line}` : ""})` : ""}`;
  const findings = report.findings ?? [];
  return {
    problems: findings.filter((f) => f.severity === "error").map((f) => `lint ${text(f)}`),
    warnings: findings.filter((f) => f.severity === "warning").map(text),
  };
}

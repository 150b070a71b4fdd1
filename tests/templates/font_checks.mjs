// A template's texts must look the same on every machine, so they must never fall back to a
// font of the machine.
//   - fontStackFaults (static, no browser): every font stack written in style.css, index.html
//     (style blocks, style attributes, SVG font-family attributes) and the scripts (CSS
//     strings, canvas fonts, fontFamily assignments) names, first, a family the template
//     declares with @font-face from a file of its own.
//   - fontUsageFaults (in the browser, after the layout check has seeked through the video):
//     the fonts Chromium used for every text the page showed or a canvas drew (CSS
//     getPlatformFontsForNode) are web fonts, so no glyph came from a font of the machine.
import fs from "node:fs";
import path from "node:path";

const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "ui-serif",
  "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji", "math", "fangsong", "-apple-system", "blinkmacsystemfont"]);
const KEYWORDS = new Set(["inherit", "initial", "unset", "revert", "revert-layer"]);
const SYSTEM_FONTS = new Set(["caption", "icon", "menu", "message-box", "small-caption", "status-bar"]);
// A font shorthand: optional style, variant, weight and stretch words, a size (and line
// height), then the families.
const SHORTHAND = /^\s*(?:(?:normal|italic|oblique|small-caps|bold|bolder|lighter|condensed|expanded|semi-condensed|semi-expanded|\d{3})\s+)*[\d.]+(?:px|pt|em|rem|%|vh|vw|vmin|vmax|ch|ex)(?:\s*\/\s*[\w.%]+)?\s+((?:["']|-?[a-z]).*?)\s*$/i;

// The end of a font built in pieces: `size + "px Arial, sans-serif"`.
const SIZE_THEN_FAMILIES = /^(?:px|pt|em|rem)\s+((?:["']|-?[a-z]).*?)\s*$/i;

const lineOf = (text, index) => text.slice(0, index).split("\n").length;

// The families of a stack, unquoted, in order.
function families(stack) {
  const out = [];
  for (const m of stack.matchAll(/\s*("([^"]*)"|'([^']*)'|[^,]+)\s*(?:,|$)/g)) {
    const name = (m[2] ?? m[3] ?? m[1]).trim();
    if (name) out.push(name);
  }
  return out;
}

// The CSS of a file: each declaration { property, value, at } outside @font-face, the
// @font-face blocks { family, urls, at }, and the custom properties.
function parseCss(css, offset = 0) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, " "));
  const faces = [];
  const declarations = [];
  const custom = new Map();
  const facesAt = [];
  for (const m of text.matchAll(/@font-face\s*\{([^}]*)\}/gi)) {
    facesAt.push([m.index, m.index + m[0].length]);
    const family = /font-family\s*:\s*([^;]+)/i.exec(m[1]);
    const urls = [...m[1].matchAll(/url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/gi)].map((u) => u[1] ?? u[2] ?? u[3]);
    faces.push({ family: family ? families(family[1])[0] : "", urls, at: offset + m.index });
  }
  for (const m of text.matchAll(/(?:^|[{;\s])(--[\w-]+|font-family|font)\s*:\s*([^;{}]+)/gi)) {
    const at = m.index + m[0].indexOf(m[1]);
    if (facesAt.some(([a, b]) => at > a && at < b)) continue;
    const property = m[1].toLowerCase();
    if (property.startsWith("--")) custom.set(m[1], m[2].trim());
    else declarations.push({ property, value: m[2].trim(), at: offset + at });
  }
  return { faces, declarations, custom };
}

// The stack a declaration names, custom properties resolved; null when it names none
// (inherit and the like).
function declaredStack(property, value, custom) {
  let v = value.replace(/\s*!important\s*$/i, "");
  for (let i = 0; i < 10 && /var\(/.test(v); i++) {
    v = v.replace(/var\(\s*(--[\w-]+)\s*(?:,\s*([^)]*))?\)/g, (_, name, fallback) => custom.get(name) ?? fallback ?? "");
  }
  v = v.trim();
  if (KEYWORDS.has(v.toLowerCase())) return null;
  if (property === "font") {
    if (SYSTEM_FONTS.has(v.toLowerCase())) return v;
    const m = SHORTHAND.exec(v);
    return m ? m[1] : null;
  }
  return v;
}

// The string literals of a script (each piece of a template literal between its
// substitutions), each { value, at, before } with the code just before it.
function stringLiterals(js) {
  const out = [];
  let i = 0;
  let lastSignificant = "";
  const n = js.length;
  while (i < n) {
    const c = js[i];
    if (c === "/" && js[i + 1] === "/") { i = js.indexOf("\n", i); if (i < 0) break; continue; }
    if (c === "/" && js[i + 1] === "*") { i = js.indexOf("*/", i + 2); if (i < 0) break; i += 2; continue; }
    if (c === "/" && (lastSignificant === "" || "(,=:[!&|?{};+-*%<>~^".includes(lastSignificant))) {
      // A regular expression literal: skipped to its closing slash.
      let j = i + 1, inClass = false;
      while (j < n && js[j] !== "\n") {
        if (js[j] === "\\") j += 2;
        else if (js[j] === "[") { inClass = true; j++; } else if (js[j] === "]") { inClass = false; j++; } else if (js[j] === "/" && !inClass) break;
        else j++;
      }
      i = j + 1;
      lastSignificant = "/";
      continue;
    }
    if (c === '"' || c === "'" || c === "`") {
      const start = i;
      let j = i + 1, value = "", pieceAt = i + 1;
      const pieces = [];
      while (j < n && js[j] !== c) {
        if (js[j] === "\\") { value += js[j + 1]; j += 2; continue; }
        if (c === "`" && js[j] === "$" && js[j + 1] === "{") {
          pieces.push({ value, at: pieceAt });
          let depth = 1;
          j += 2;
          while (j < n && depth) { if (js[j] === "{") depth++; else if (js[j] === "}") depth--; j++; }
          value = "";
          pieceAt = j;
          continue;
        }
        value += js[j++];
      }
      pieces.push({ value, at: pieceAt });
      for (const p of pieces) out.push({ value: p.value, at: p.at, before: js.slice(Math.max(0, start - 40), start) });
      i = j + 1;
      lastSignificant = c;
      continue;
    }
    if (!/\s/.test(c)) lastSignificant = c;
    i++;
  }
  return out;
}

// The font stack a script's string literal holds, or null.
function scriptStack({ value, before }) {
  if (/(?:font-?family["']?\s*[:=,]\s*|\bfontFamily\s*[:=]\s*)$/i.test(before)) return value.trim() || null;
  const short = SHORTHAND.exec(value) ?? SIZE_THEN_FAMILIES.exec(value);
  if (short) return short[1];
  if (/\.font\s*=\s*$/.test(before)) return null;
  const names = families(value);
  if (names.length && names.every((f) => !/[;:{}()<>=]/.test(f)) && names.some((f) => GENERIC.has(f.toLowerCase()))) return value.trim();
  return null;
}

// Every font stack of a template folder that does not start with a family it ships, and every
// @font-face that does not load a file of the template.
export function fontStackFaults(dir, files) {
  const problems = [];
  const read = (f) => fs.readFileSync(path.join(dir, f), "utf8");
  const css = [];
  const html = files.filter((f) => f.endsWith(".html")).map((f) => ({ f, text: read(f) }));
  for (const f of files.filter((f) => f.endsWith(".css"))) css.push({ f, text: read(f), offset: 0 });
  for (const { f, text } of html) {
    for (const m of text.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi)) css.push({ f, text, part: m[1], offset: m.index + m[0].indexOf(m[1]) });
    for (const m of text.matchAll(/\sstyle\s*=\s*"([^"]*)"/gi)) css.push({ f, text, part: m[1], offset: m.index + m[0].indexOf(m[1]) });
  }
  const parsed = css.map((c) => ({ ...c, ...parseCss(c.part ?? c.text, c.offset) }));
  const custom = new Map(parsed.flatMap((p) => [...p.custom]));
  const shipped = new Map();
  for (const p of parsed) {
    for (const face of p.faces) {
      const own = face.urls.filter((u) => {
        if (/^[a-z][\w+.-]*:/i.test(u) || u.startsWith("/")) return false;
        const file = path.resolve(dir, path.dirname(p.f), decodeURIComponent(u.split(/[?#]/)[0]));
        return file.startsWith(path.resolve(dir) + path.sep) && fs.existsSync(file);
      });
      if (face.family && own.length) shipped.set(face.family.toLowerCase(), face.family);
      else problems.push(`${p.f} line ${lineOf(p.text, face.at)}: @font-face "${face.family}" loads no file of the template (${face.urls.join(", ") || "no url"})`);
    }
  }
  const check = (f, text, at, stack, what) => {
    const first = families(stack)[0];
    if (first && shipped.has(first.toLowerCase())) return;
    problems.push(`${f} line ${lineOf(text, at)}: ${what} ${stack.trim()} does not start with a font the template ships ` +
      `(${shipped.size ? [...shipped.values()].map((s) => `"${s}"`).join(", ") : "it declares none with @font-face"}), so its text can fall back to a font of the machine`);
  };
  for (const p of parsed) {
    for (const d of p.declarations) {
      const stack = declaredStack(d.property, d.value, custom);
      if (stack !== null) check(p.f, p.text, d.at, stack, d.property === "font" ? "the font" : "the font stack");
    }
  }
  for (const { f, text } of html) {
    for (const m of text.matchAll(/\sfont-family\s*=\s*"([^"]*)"/gi)) check(f, text, m.index, m[1], "the SVG font-family");
  }
  for (const f of files.filter((f) => f.endsWith(".js"))) {
    const text = read(f);
    for (const lit of stringLiterals(text)) {
      const stack = scriptStack(lit);
      if (stack !== null) check(f, text, lit.at, stack, "the font stack");
    }
  }
  return problems;
}

// Put into the page before its scripts: records what every canvas draws in which font, and
// which elements' texts change, so the fonts of every text shown over the video can be
// checked once the video has been seeked through.
export const FONT_RECORDER = `(() => {
  const drawn = new Map();
  const chars = new Map();
  // The style an element had when its text was first seen, for an element removed since.
  const styles = new Map();
  window.__ztFontRecord = { drawn, chars, styles };
  for (const proto of [window.CanvasRenderingContext2D?.prototype, window.OffscreenCanvasRenderingContext2D?.prototype]) {
    if (!proto) continue;
    for (const name of ["fillText", "strokeText"]) {
      const original = proto[name];
      proto[name] = function (text, ...rest) {
        if (!drawn.has(this.font)) drawn.set(this.font, new Set());
        const set = drawn.get(this.font);
        for (const ch of String(text)) set.add(ch);
        return original.call(this, text, ...rest);
      };
    }
  }
  // An element's own text as it is when it changes, added to what it showed before.
  const seen = (node) => {
    const el = node.nodeType === Node.TEXT_NODE ? node.parentElement : node;
    if (!el || el.nodeType !== Node.ELEMENT_NODE || el.closest("[data-zt-probe]")) return;
    for (const n of el.childNodes) {
      if (n.nodeType !== Node.TEXT_NODE) continue;
      if (!chars.has(el)) chars.set(el, new Set());
      const set = chars.get(el);
      for (const ch of n.data) set.add(ch);
    }
    if (chars.has(el) && !styles.has(el) && el.isConnected) {
      const cs = getComputedStyle(el);
      styles.set(el, { fontFamily: cs.fontFamily, fontWeight: cs.fontWeight, fontStyle: cs.fontStyle,
        fontStretch: cs.fontStretch, textTransform: cs.textTransform });
    }
  };
  new MutationObserver((records) => {
    for (const r of records) {
      seen(r.target);
      for (const n of r.addedNodes) {
        seen(n);
        if (n.nodeType === Node.ELEMENT_NODE) n.querySelectorAll("*").forEach(seen);
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
})();`;

// Runs in the page: adds the current texts of the recorded elements (and of every element
// now) to what each showed, groups them by the font they are set in, and puts one probe per
// font (and, when `single`, per character) at the end of the body. Returns the probes.
function makeProbes(single) {
  const record = window.__ztFontRecord;
  const root = document.getElementById("root") || document.querySelector("[data-composition-id]");
  const groups = new Map();
  const add = (key, font, chars, what) => {
    if (!groups.has(key)) groups.set(key, { font, chars: new Set(), what: new Map() });
    const g = groups.get(key);
    if (!g.what.has(what)) g.what.set(what, new Set());
    for (const ch of chars) {
      if (!ch.trim()) continue;
      g.chars.add(ch);
      g.what.get(what).add(ch);
    }
  };
  const elements = new Set([...record.chars.keys(), ...root.querySelectorAll("*")]);
  for (const el of elements) {
    if (el.closest("[data-zt-probe]") || ["SCRIPT", "STYLE", "TITLE", "NOSCRIPT", "TEMPLATE"].includes(el.tagName)) continue;
    const chars = new Set(record.chars.get(el) ?? []);
    for (const n of el.childNodes) if (n.nodeType === Node.TEXT_NODE) for (const ch of n.data) chars.add(ch);
    if (![...chars].some((ch) => ch.trim())) continue;
    const cs = el.isConnected ? getComputedStyle(el) : record.styles.get(el);
    if (!cs) continue;
    let shown = [...chars];
    if (cs.textTransform === "uppercase") shown = shown.map((c) => c.toUpperCase());
    else if (cs.textTransform === "lowercase") shown = shown.map((c) => c.toLowerCase());
    else if (cs.textTransform === "capitalize") shown = [...shown, ...shown.map((c) => c.toUpperCase())];
    const font = { fontFamily: cs.fontFamily, fontWeight: cs.fontWeight, fontStyle: cs.fontStyle, fontStretch: cs.fontStretch };
    let what = el.tagName.toLowerCase();
    if (el.id) what += `#${el.id}`;
    const cls = el.getAttribute("class")?.trim();
    if (cls) what += "." + cls.split(/\s+/).join(".");
    add(JSON.stringify(font), font, shown, what);
  }
  // A canvas font joins the page's texts set in the same family, weight and style.
  const parse = document.createElement("div");
  document.body.appendChild(parse);
  for (const [font, chars] of record.drawn) {
    parse.style.font = font;
    const cs = getComputedStyle(parse);
    const key = { fontFamily: cs.fontFamily, fontWeight: cs.fontWeight, fontStyle: cs.fontStyle, fontStretch: cs.fontStretch };
    add(JSON.stringify(key), key, chars, "a canvas");
  }
  parse.remove();
  document.querySelectorAll("[data-zt-probe]").forEach((p) => p.remove());
  const probes = [];
  for (const g of groups.values()) {
    const chars = [...g.chars].sort();
    for (const text of single ? chars : [chars.join("")]) {
      const p = document.createElement("div");
      p.setAttribute("data-zt-probe", String(probes.length));
      Object.assign(p.style, g.font, { position: "absolute", left: "0", top: "0", whiteSpace: "pre", fontSize: "40px", visibility: "hidden" });
      p.textContent = text;
      document.body.appendChild(p);
      probes.push({ text, what: [...g.what].map(([w, cs]) => [w, [...cs].join("")]),
        font: `${g.font.fontStyle} ${g.font.fontWeight} ${g.font.fontFamily}` });
    }
  }
  // Laid out now: the fonts of a text are only known once it is laid out.
  void document.body.offsetHeight;
  return probes;
}

async function platformFonts(cdp, probes) {
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const out = [];
  for (let i = 0; i < probes.length; i++) {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: `[data-zt-probe="${i}"]` });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    out.push(fonts);
  }
  return out;
}

// The fonts used for every text the page showed or drew since it loaded: a font that is not
// a web font is the machine's, reached because the stack names no shipped font or the shipped
// one lacks a glyph. Each fault names the texts' elements, their font and the characters.
export async function fontUsageFaults(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const probes = await page.evaluate(makeProbes, false);
    const used = await platformFonts(cdp, probes);
    const bad = probes.filter((p, i) => used[i].some((f) => !f.isCustomFont));
    if (!bad.length) return [];
    // Character by character, to name what falls back and to which font.
    const singles = await page.evaluate(makeProbes, true);
    const single = await platformFonts(cdp, singles);
    const faults = [];
    for (const p of bad) {
      const machine = new Map();
      singles.forEach((s, i) => {
        if (s.font !== p.font || !p.text.includes(s.text)) return;
        for (const f of single[i].filter((f) => !f.isCustomFont)) {
          if (!machine.has(f.familyName)) machine.set(f.familyName, []);
          machine.get(f.familyName).push(s.text);
        }
      });
      const list = [...machine].map(([family, chars]) => `${chars.length > 12 ? `${chars.slice(0, 12).join(" ")}… (${chars.length} characters)` : chars.join(" ")} in ${family}`);
      // The elements (or canvases) whose texts hold those characters.
      const fallen = new Set([...machine.values()].flat());
      const where = p.what.filter(([, cs]) => [...cs].some((c) => fallen.has(c))).map(([w]) => w);
      const names = where.slice(0, 4).join(", ") + (where.length > 4 ? ` and ${where.length - 4} more` : "");
      faults.push(`the text of ${names} (${p.font}) shows ${list.join("; ")}, a font of the machine that the template does not ship`);
    }
    return faults;
  } finally {
    await page.evaluate(() => document.querySelectorAll("[data-zt-probe]").forEach((p) => p.remove())).catch(() => {});
    await cdp.detach().catch(() => {});
  }
}

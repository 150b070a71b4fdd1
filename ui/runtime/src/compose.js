// Text rewriting of a composition before the player gets it.

export const THREE_LINE = "const THREE = window.THREE;";

// `import * as THREE from "…three…"` (the host page supplies three.js as window.THREE).
const THREE_IMPORT = /import\s*\*\s*as\s+THREE\s+from\s*(["'])([^"'\n]*)\1[ \t]*;?/g;

export function rewriteThreeImports(text) {
  return text.replace(THREE_IMPORT, (whole, _quote, address) => (/three/i.test(address) ? THREE_LINE : whole));
}

// The tag name must end where the match does: "<header>" is no head tag.
const HEAD_TAG = /<head(?=[\s/>])[^>]*>/i;
const HTML_TAG = /<html(?=[\s/>])[^>]*>/i;

export function scriptElement(text) {
  return "<script>" + text.replace(/<\/script/gi, "<\\/script") + "</script>";
}

export function injectScripts(text, scripts) {
  const elements = scripts.map(scriptElement).join("");
  const head = HEAD_TAG.exec(text);
  if (head) {
    const end = head.index + head[0].length;
    return text.slice(0, end) + elements + text.slice(end);
  }
  const html = HTML_TAG.exec(text);
  if (html) {
    const end = html.index + html[0].length;
    return text.slice(0, end) + "<head>" + elements + "</head>" + text.slice(end);
  }
  return "<!doctype html><html><head>" + elements + "</head><body>" + text + "</body></html>";
}

// The host page supplies GSAP, and local fonts are expected: these findings are noise here.
export const IGNORED_LINT_CODES = new Set([
  "missing_gsap_script",
  "nested_structure_needs_subcomposition",
  "system_font_will_alias",
  "font_family_without_font_face",
]);

export function formatFinding(finding) {
  let text = "";
  if (finding.line !== undefined && finding.line !== null) text += `line ${finding.line}: `;
  text += finding.message;
  if (finding.fixHint) text += ` Fix: ${finding.fixHint}`;
  return text + ` (${finding.code})`;
}

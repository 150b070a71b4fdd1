// Turns a project's composition files into one self-contained HTML text for the preview:
// linked local scripts and stylesheets are inlined (the preview has no network), and relative
// addresses resolve to the project's files through a base element.
import type { ProjectFiles } from "../types";

export interface PreviewRoot {
  id: string;
  width: number;
  height: number;
  duration: number;
}

export type PreviewResult = { error: string } | { html: string; root: PreviewRoot };

export const NO_INDEX = "index.html does not exist yet.";
export const NO_ROOT = "No element has data-composition-id. The root element needs one.";

// A script element with a quoted src and nothing but white space before its end tag.
const LINKED_SCRIPT = /<script(\s[^>]*?)?\ssrc\s*=\s*("|')(.*?)\2([^>]*)>\s*<\/script\s*>/gi;
const LINK_TAG = /<link(?=[\s/>])[^>]*>/gi;
const HEAD_TAG = /<head(?=[\s/>])[^>]*>/i;
const BASE_TAG = /<base(?=[\s/>])[^>]*>/gi;
const ANY_TAG = /<[A-Za-z][^>]*>/g;

function isRemote(address: string): boolean {
  return /^[A-Za-z]+:\/\//.test(address) || address.startsWith("//") || address.startsWith("data:");
}

function isRemoteGsap(address: string): boolean {
  return /^(\/\/|http:\/\/|https:\/\/)/.test(address) && /gsap/i.test(address);
}

/** "./a.js", "/a.js" and " a.js " all name the file "a.js"; "../a.js" stays as it is. */
export function normaliseAddress(address: string): string {
  return address.trim().replace(/^(?:\.\/|\/)+/, "");
}

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*("|')(.*?)\\1`, "i").exec(tag);
  return match ? match[2] : null;
}

function positiveNumber(value: string | null): number | null {
  if (value === null || value.trim() === "") return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

function escapeAttribute(value: string): string {
  return value.replace(/"/g, "&quot;");
}

export function assemblePreview(files: ProjectFiles, assetsBase: string | null): PreviewResult {
  const index = files["index.html"];
  if (index === undefined) return { error: NO_INDEX };
  const scriptProblems: string[] = [];
  const styleProblems: string[] = [];

  let html = index.replace(LINKED_SCRIPT, (_whole, before: string | undefined, _quote, src: string, after: string) => {
    if (isRemoteGsap(src)) return "";
    if (isRemote(src)) {
      scriptProblems.push(`${src} cannot load: the preview has no network. GSAP is already included.`);
      return "";
    }
    const text = files[normaliseAddress(src)];
    if (text === undefined) {
      scriptProblems.push(`${src} is linked from index.html but does not exist.`);
      return "";
    }
    const attributes = (before ?? "").trimEnd() + after.trimEnd();
    return `<script${attributes}>${text.replace(/<\/script/gi, "<\\/script")}</script>`;
  });

  html = html.replace(LINK_TAG, (tag) => {
    const href = attribute(tag, "href");
    if (href === null || !/\srel\s*=\s*["']?stylesheet/i.test(tag)) return tag;
    if (isRemote(href)) {
      styleProblems.push(`${href} cannot load: the preview has no network. Use system fonts and local CSS.`);
      return "";
    }
    const text = files[normaliseAddress(href)];
    if (text === undefined) {
      styleProblems.push(`${href} is linked from index.html but does not exist.`);
      return "";
    }
    return `<style>${text.replace(/<\/style/gi, "<\\/style")}</style>`;
  });

  const problems = [...scriptProblems, ...styleProblems];
  if (problems.length > 0) return { error: problems.join("\n") };

  let rootTag: string | null = null;
  let id = "";
  for (const match of html.matchAll(ANY_TAG)) {
    const value = attribute(match[0], "data-composition-id");
    if (value) {
      rootTag = match[0];
      id = value;
      break;
    }
  }
  if (rootTag === null) return { error: NO_ROOT };
  const width = positiveNumber(attribute(rootTag, "data-width"));
  const height = positiveNumber(attribute(rootTag, "data-height"));
  if (width === null || height === null)
    return { error: `The root element "${id}" needs data-width and data-height in pixels.` };
  const duration = positiveNumber(attribute(rootTag, "data-duration"));
  if (duration === null) return { error: `The root element "${id}" needs data-duration in seconds.` };

  if (assetsBase !== null) {
    html = html.replace(BASE_TAG, "");
    const base = `<base href="${escapeAttribute(assetsBase)}">`;
    const head = HEAD_TAG.exec(html);
    if (head) {
      const end = head.index + head[0].length;
      html = html.slice(0, end) + base + html.slice(end);
    } else {
      html = base + html;
    }
  }
  return { html, root: { id, width, height, duration } };
}

// Collects the string literals of C++ sources, joining adjacent literals ("a" "b" → "ab")
// and skipping comments, so the page's tables can be checked against what the back end sends.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const SIMPLE_ESCAPES: Record<string, string> = { n: "\n", t: "\t", r: "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'" };

export function cppStringLiterals(source: string): string[] {
  const out: string[] = [];
  let i = 0;
  let pending: string | null = null; // literal that may still be continued by an adjacent one
  const flush = () => {
    if (pending !== null) out.push(pending);
    pending = null;
  };
  while (i < source.length) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      const end = source.indexOf("\n", i);
      i = end < 0 ? source.length : end + 1;
      continue;
    }
    if (c === "/" && source[i + 1] === "*") {
      const end = source.indexOf("*/", i + 2);
      i = end < 0 ? source.length : end + 2;
      continue;
    }
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    const raw = /^(?:u8|u|U|L)?R"([^(\s]{0,16})\(/.exec(source.slice(i, i + 24));
    if (raw && (i === 0 || !/[A-Za-z0-9_]/.test(source[i - 1]))) {
      const close = `)${raw[1]}"`;
      const start = i + raw[0].length;
      const end = source.indexOf(close, start);
      const text = source.slice(start, end < 0 ? source.length : end);
      pending = (pending ?? "") + text;
      i = end < 0 ? source.length : end + close.length;
      continue;
    }
    const prefix = /^(?:u8|u|U|L)?"/.exec(source.slice(i, i + 3));
    if (prefix && (i === 0 || !/[A-Za-z0-9_]/.test(source[i - 1]) || prefix[0] === '"')) {
      let j = i + prefix[0].length;
      let text = "";
      while (j < source.length && source[j] !== '"') {
        if (source[j] === "\\") {
          const next = source[j + 1];
          text += SIMPLE_ESCAPES[next] ?? next;
          j += 2;
        } else {
          text += source[j++];
        }
      }
      pending = (pending ?? "") + text;
      i = j + 1;
      continue;
    }
    if (c === "'") {
      // A character literal (or a digit separator, which is harmless to skip the same way).
      let j = i + 1;
      while (j < source.length && source[j] !== "'" && source[j] !== "\n") j += source[j] === "\\" ? 2 : 1;
      flush();
      i = j + 1;
      continue;
    }
    flush();
    i++;
  }
  flush();
  return out;
}

export function cppSourcesUnder(dir: string): string[] {
  const files: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...cppSourcesUnder(path));
    else if (/\.(cpp|hpp|h|cc)$/.test(name)) files.push(path);
  }
  return files;
}

export function cppLiteralsUnder(dir: string): string[] {
  return cppSourcesUnder(dir).flatMap((path) => cppStringLiterals(readFileSync(path, "utf8")));
}

/**
 * Whether the back end can send `sentence`: it appears whole in one literal, or, where it carries
 * a value the back end inserts at run time (`inserted`), every fixed piece around those values does.
 */
export function backendSends(sentence: string, literals: readonly string[], inserted: readonly string[]): boolean {
  if (literals.some((literal) => literal.includes(sentence))) return true;
  let pieces = [sentence];
  for (const value of inserted) pieces = pieces.flatMap((piece) => piece.split(value));
  if (pieces.length === 1) return false;
  return pieces.filter((piece) => piece !== "").every((piece) => literals.some((literal) => literal.includes(piece)));
}

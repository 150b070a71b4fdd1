// The host page carries the scripts it injects and the linter as text elements of its own
// (`<script type="text/plain">`), which the browser keeps as text without parsing them as the
// host script; each is read when first needed.
const read = new Map();

export function pageText(name) {
  if (!read.has(name)) {
    const element = document.getElementById("zt-text-" + name);
    if (!element) throw new Error(`The preview's host page has no ${name} text.`);
    read.set(name, element.textContent);
  }
  return read.get(name);
}

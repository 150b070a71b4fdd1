// The script that makes WebGL canvases keep their drawing buffer where WebKit does not composite.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import test from "node:test";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = await readFile(path.join(here, "../src/keep-drawing.js"), "utf8");

// The options each getContext call reached the browser with, in a window that composites or not.
function contextOptions(composites, calls) {
  const seen = [];
  class HTMLCanvasElement {
    getContext(type, options) {
      seen.push([type, options]);
      return { type };
    }
  }
  const context = {
    HTMLCanvasElement,
    matchMedia: (query) => ({ matches: query === "(-webkit-transform-3d)" && composites }),
  };
  vm.runInNewContext(source, context);
  const canvas = new HTMLCanvasElement();
  for (const [type, options] of calls) assert.equal(canvas.getContext(type, options).type, type);
  // Objects made inside the script's own realm, compared as plain data.
  return JSON.parse(JSON.stringify(seen));
}

test("without compositing every WebGL context keeps its drawing buffer, and nothing else changes", () => {
  const calls = [
    ["webgl2", { antialias: true, preserveDrawingBuffer: false }],
    ["webgl", undefined],
    ["experimental-webgl", { alpha: false }],
    ["2d", { alpha: false }],
  ];
  assert.deepEqual(contextOptions(false, calls), [
    ["webgl2", { antialias: true, preserveDrawingBuffer: true }],
    ["webgl", { preserveDrawingBuffer: true }],
    ["experimental-webgl", { alpha: false, preserveDrawingBuffer: true }],
    ["2d", { alpha: false }],
  ]);
  // Composited, a canvas keeping its drawing was shown half drawn: the page's own choice stands.
  assert.deepEqual(contextOptions(true, calls), JSON.parse(JSON.stringify(calls)));
});

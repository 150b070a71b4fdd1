import { test } from "node:test";
import assert from "node:assert/strict";
import { formatFinding, injectScripts, rewriteThreeImports, THREE_LINE } from "../src/compose.js";

test("scripts go right after the head tag, else in a head after the html tag, else around the text", () => {
  const cases = [
    [`<html><HEAD lang="x"><title>t</title></head></html>`, `<html><HEAD lang="x"><script>a</script><script>b</script><title>t</title></head></html>`],
    [`<html><header></header><head></head></html>`, `<html><header></header><head><script>a</script><script>b</script></head></html>`],
    [`<html data-x><body><header>h</header></body></html>`, `<html data-x><head><script>a</script><script>b</script></head><body><header>h</header></body></html>`],
    [`<div>hi</div>`, `<!doctype html><html><head><script>a</script><script>b</script></head><body><div>hi</div></body></html>`],
  ];
  for (const [text, expected] of cases) assert.equal(injectScripts(text, ["a", "b"]), expected);
});

test("an injected text holding </script stays one script element", () => {
  const out = injectScripts("<head></head>", ['var s = "</SCRIPT>";']);
  assert.equal(out, `<head><script>var s = "<\\/script>";</script></head>`);
});

test("three.js module imports become the injected global", () => {
  const cases = [
    [`import * as THREE from "https://cdn.example/three@0.178.0/build/three.module.js";`, THREE_LINE],
    [`import   *   as   THREE   from   'three'`, THREE_LINE],
    [`import*as THREE from"./vendor/Three.js" ;`, THREE_LINE],
    [`import * as THREE from "https://cdn.example/other.js";`, null],
    [`import { Scene } from "three";`, null],
    [`import * as three from "three";`, null],
  ];
  for (const [text, expected] of cases) assert.equal(rewriteThreeImports(text), expected ?? text, text);
});

test("lint findings read as one line each", () => {
  assert.equal(formatFinding({ code: "c", message: "M." }), "M. (c)");
  assert.equal(formatFinding({ code: "c", message: "M.", line: 4, fixHint: "Do x." }), "line 4: M. Fix: Do x. (c)");
});

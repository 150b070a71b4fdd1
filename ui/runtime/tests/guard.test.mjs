// The guard around a composition's scripts: what it throws is caught with its details, and
// a guarded script means what the original meant to the page's other scripts.
import { test } from "node:test";
import assert from "node:assert/strict";
import vm from "node:vm";
import { guardInlineScripts, guardScript } from "../src/guard.js";

// Runs scripts one after another in one global, as a page runs its script elements.
function page(scripts) {
  const caught = [];
  const context = vm.createContext({ caught });
  vm.runInContext("globalThis.__ztCaught = (e) => caught.push(e);", context);
  const thrown = [];
  for (const code of scripts) {
    try {
      vm.runInContext(guardScript(code), context);
    } catch (e) {
      thrown.push(e);
    }
  }
  return { context, caught, thrown };
}

test("what a script throws is caught with its name and message, then thrown on", () => {
  const cases = [
    ['throw new TypeError("boom");', "TypeError", "boom"],
    ["undefinedFunction();", "ReferenceError", "undefinedFunction is not defined"],
    ["const a = null; a.b;", "TypeError", "Cannot read properties of null (reading 'b')"],
    ['"use strict"; undeclared = 1;', "ReferenceError", "undeclared is not defined"],
  ];
  for (const [code, name, message] of cases) {
    const { caught, thrown } = page([code]);
    assert.equal(caught.length, 1, code);
    assert.equal(caught[0].name, name, code);
    assert.equal(caught[0].message, message, code);
    assert.deepEqual(thrown, caught, code);
  }
});

test("top-level names stay visible to later scripts", () => {
  const { context, caught } = page([
    `"use strict";
     const tl = { id: 1 }, { x, y: [z] } = { x: 2, y: [3] };
     let later;
     class Scene { static n = 4; }
     function helper() { return tl.id + x + z + Scene.n; }
     var old = 5;
     later = helper();`,
    "globalThis.result = [tl.id, x, z, Scene.n, helper(), old, later, typeof later];",
  ]);
  assert.deepEqual(caught, []);
  assert.equal(vm.runInContext("JSON.stringify(result)", context), '[1,2,3,4,10,5,10,"number"]');
  // The directive still holds for the guarded script.
  assert.match(guardScript('"use strict"; x = 1;'), /^"use strict";\n/);
});

test("scripts that do not parse, export, or are no JavaScript are left as they are", () => {
  assert.equal(guardScript("let = = 1"), "let = = 1");
  assert.equal(guardScript("export const a = 1;", true), "export const a = 1;");
  const html =
    '<script src="a.js"></script><script type="application/json">{"a":1}</script>' +
    "<script type=\"module\">import x from './x.js'; x();</script><script>go()</script><scripted>";
  const out = guardInlineScripts(html);
  assert.ok(out.startsWith('<script src="a.js"></script><script type="application/json">{"a":1}</script>'), out);
  assert.match(out, /<script type="module">import x from '\.\/x\.js';\ntry \{\nx\(\);\n\} catch/);
  assert.match(out, /<script>\ntry \{\ngo\(\)\n\} catch/);
  assert.ok(out.endsWith("<scripted>"));
});

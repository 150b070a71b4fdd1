// Loads the built host page in Debian's Chromium, inside a sandboxed frame of a small parent
// page that speaks the preview messages, and plays fixture compositions in it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CONTENT_SECURITY_POLICY } from "../src/policy.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const runtimeHtml = await readFile(path.join(here, "../dist/runtime.html"), "utf8");

const PARENT = `<!doctype html><html><body>
<iframe id="f" sandbox="allow-scripts" src="/runtime.html" style="width:640px;height:360px"></iframe>
<script>
const frame = document.getElementById("f");
window.unsolicited = [];
let ready = false;
const pending = new Map();
let next = 1;
window.addEventListener("message", (e) => {
  if (e.source !== frame.contentWindow) return;
  const d = e.data;
  if (d.type === "ready") ready = true;
  else if (d.type === "error") window.unsolicited.push(d.message);
  else if (pending.has(d.id)) { pending.get(d.id)(d); pending.delete(d.id); }
});
const hello = setInterval(() => {
  if (ready) clearInterval(hello); else frame.contentWindow.postMessage({ type: "hello" }, "*");
}, 20);
window.request = async (message) => {
  while (!ready) await new Promise((r) => setTimeout(r, 20));
  const id = next++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    frame.contentWindow.postMessage({ ...message, id }, "*");
  });
};
</script></body></html>`;

let server;
let origin;
const requested = [];
let browser;
let context;
// One host page serves the cases that need no special waits, as the app's frame serves every
// composition of a session.
let shared;

before(async () => {
  server = http.createServer((req, res) => {
    if (req.url !== "/favicon.ico") requested.push(req.url);
    if (req.url === "/runtime.html") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8", "content-security-policy": CONTENT_SECURITY_POLICY });
      res.end(runtimeHtml);
    } else if (req.url === "/parent.html") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(PARENT);
    } else {
      res.writeHead(200, { "content-type": "text/plain" });
      res.end("window.__remoteRan = true;");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  context = await browser.newContext();
  shared = await openHost();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server.close(resolve));
});

// A fresh parent page and host page for each case; waits are shortened for the test.
async function openHost(limits = { readyMs: 6000, timelineReportMs: 2000, reporterWaitMs: 300 }) {
  const page = await context.newPage();
  await page.addInitScript((l) => {
    globalThis.__ZT_PREVIEW_LIMITS__ = l;
  }, limits);
  await page.goto(`${origin}/parent.html`);
  return page;
}

const request = (page, message) => page.evaluate((m) => window.request(m), message);
// The errors the host page sent on its own since the last call.
const unsolicited = (page) => page.evaluate(() => window.unsolicited.splice(0));

function hostFrame(page) {
  return page.frames().find((f) => f.url().endsWith("/runtime.html"));
}
function compositionFrame(page) {
  return page.frames().find((f) => f.url() === "about:srcdoc");
}

function composition({ head = "", body = "", script = "", id = "main" } = {}) {
  return `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>
<div id="${id}" data-composition-id="${id}" data-width="640" data-height="360" data-duration="2">
<div id="box" style="width:50px;height:50px;background:red"></div>${body}</div>
<script>${script}</script></body></html>`;
}
const REGISTER = `const tl = gsap.timeline({ paused: true }); tl.to("#box", { x: 100, duration: 2 }); window.__timelines["main"] = tl;`;

test("the host page is one script and its texts, answers hello, and sets up no linter until asked", async () => {
  const names = ["KEEP_DRAWING", "REPORTER", "GSAP", "THREE", "RUNTIME", "LINTER"];
  assert.equal(runtimeHtml.match(/<\/script/gi).length, 1 + names.length);
  assert.ok(!/<!--/.test(runtimeHtml));
  assert.ok(runtimeHtml.includes(`content="${CONTENT_SECURITY_POLICY.replace(/'/g, "'")}"`));
  const page = shared;
  const answer = await request(page, { type: "check", times: [] });
  assert.equal(answer.type, "done");
  assert.equal(answer.error, null);
  const host = hostFrame(page);
  assert.deepEqual(
    await host.evaluate(() => [...document.scripts].map((s) => [s.type, s.id])),
    [...names.map((n) => ["text/plain", `zt-text-${n}`]), ["", ""]]
  );
  assert.equal(await host.evaluate(() => typeof globalThis.__ztLintHtml), "undefined");
});

test("a valid composition loads with GSAP injected and plays", async () => {
  const page = shared;
  await unsolicited(page);
  const answer = await request(page, { type: "load", html: composition({ script: REGISTER }), rootId: "main" });
  assert.equal(answer.error, null);
  assert.deepEqual(await unsolicited(page), []);
  const frame = compositionFrame(page);
  assert.equal(await frame.evaluate(() => typeof window.gsap), "object");
  assert.equal(await frame.evaluate(() => typeof window.THREE), "undefined");
  // The player adds no runtime of its own from the network: the injected one is found.
  assert.equal(await frame.evaluate(() => document.querySelectorAll("script[src]").length), 0);
  assert.equal(await hostFrame(page).evaluate(() => document.querySelector("hyperframes-player").paused), false);
  const checked = await request(page, { type: "check", times: [0.5, 1.5] });
  assert.equal(checked.error, null);
});

test("a composition that registers no timeline, or another key, is named in the error", async () => {
  const page = shared;
  const none = await request(page, { type: "load", html: composition(), rootId: "main" });
  const [first, detail] = none.error.split("\n\n");
  assert.equal(first, 'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.');
  const lines = detail.split("\n");
  assert.ok(lines.includes("three.js: undefined"), detail);
  assert.ok(lines.includes("gsap: object"), detail);
  assert.ok(lines.some((l) => l.startsWith("fonts: ")), detail);
  assert.ok(lines.some((l) => /^scripts: \d+ \(classic/.test(l)), detail);

  const other = await request(page, {
    type: "load",
    html: composition({ script: `window.__timelines["elsewhere"] = gsap.timeline({ paused: true }).to("#box", { x: 1, duration: 1 });` }),
    rootId: "main",
  });
  assert.equal(other.error, 'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.');
});

test("a timeline registered after the reporter's wait, by a module that yields first, is found", async () => {
  // A composition may build itself in slices after the document's load (a module's top-level
  // await) and register its timeline only then, later than the reporter's first look.
  const page = shared;
  await unsolicited(page);
  const late = `await new Promise((resolve) => setTimeout(resolve, 900)); ${REGISTER}`;
  const html = composition().replace("<script></script>", `<script type="module">${late}</script>`);
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, null);
  assert.deepEqual(await unsolicited(page), []);
  await hostFrame(page).waitForFunction(() => document.querySelector("hyperframes-player").paused === false);
});

test("every thrown error is reported as it comes; the load answers the first", async () => {
  const page = shared;
  await unsolicited(page);
  const html = composition({ head: `<script>throw new TypeError("first")</script><script>throw new Error("second")</script>` });
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, "TypeError: first");
  const seen = await unsolicited(page);
  assert.deepEqual(seen.slice(0, 2), ["TypeError: first", "Error: second"]);

  // A new load starts clean.
  const clean = await request(page, { type: "load", html: composition({ script: REGISTER }), rootId: "main" });
  assert.equal(clean.error, null);
});

test("errors thrown in callbacks and rejected promises are reported once, by name and message", async () => {
  const page = shared;
  await unsolicited(page);
  const script = `${REGISTER}
setTimeout(() => { throw new RangeError("late"); }, 50);
document.addEventListener("zt-poke", () => { null.x; });
Promise.reject(new SyntaxError("refused"));`;
  const answer = await request(page, { type: "load", html: composition({ script }), rootId: "main" });
  assert.ok(answer.error === null || answer.error === "SyntaxError: refused", answer.error);
  await compositionFrame(page).evaluate(() => document.dispatchEvent(new Event("zt-poke")));
  await page.waitForFunction(() => window.unsolicited.length >= 3);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const seen = (await unsolicited(page)).sort();
  assert.deepEqual(seen, [
    "RangeError: late",
    "SyntaxError: refused",
    "TypeError: Cannot read properties of null (reading 'x')",
  ]);
});

test("a clear stops the composition and what it still throws", async () => {
  const page = shared;
  await request(page, { type: "load", html: composition({ script: `${REGISTER} setInterval(() => { throw new Error("tick"); }, 30);` }), rootId: "main" });
  const answer = await request(page, { type: "clear" });
  assert.equal(answer.error, null);
  await unsolicited(page);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await unsolicited(page), []);
  assert.equal(await compositionFrame(page).evaluate(() => document.querySelectorAll("[data-composition-id]").length), 0);
  assert.equal(await hostFrame(page).evaluate(() => document.querySelector("hyperframes-player").paused), true);
  // The next load plays again.
  const again = await request(page, { type: "load", html: composition({ script: REGISTER }), rootId: "main" });
  assert.equal(again.error, null);
});

test("remote scripts, styles, pictures and requests never reach the network", async () => {
  const page = shared;
  const before = requested.length;
  const html = composition({
    head: `<script src="${origin}/remote.js"></script><link rel="stylesheet" href="${origin}/remote.css">`,
    body: `<img src="${origin}/remote.png">`,
    script: `${REGISTER} fetch("${origin}/fetched").catch(() => { window.__fetchFailed = true; });`,
  });
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, null);
  const frame = compositionFrame(page);
  await frame.waitForFunction(() => window.__fetchFailed === true);
  assert.equal(await frame.evaluate(() => window.__remoteRan), undefined);
  assert.deepEqual(requested.slice(before), []);
});

test("a three.js import is served from the injected copy", async () => {
  const page = shared;
  const html = composition({
    body: `<script type="module">
import * as THREE from "${origin}/three@0.178.0/build/three.module.js";
window.__revision = THREE.REVISION;
window.__timelines["main"] = gsap.timeline({ paused: true }).to("#box", { x: 10, duration: 1 });
</script>`,
  });
  const before = requested.length;
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, null);
  assert.equal(await compositionFrame(page).evaluate(() => window.__revision), "178");
  assert.deepEqual(requested.slice(before), []);
});

test("</script inside a composition's text leaves its script intact", async () => {
  const page = shared;
  const html = composition({ script: `window.__text = "a<\\/script>b<!--c"; ${REGISTER}` });
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, null);
  assert.equal(await compositionFrame(page).evaluate(() => window.__text), "a</script>b<!--c");
});

test("a composition that never becomes ready ends at the host's time limit", async () => {
  const page = await openHost({ readyMs: 400, timelineReportMs: 200, reporterWaitMs: 100 });
  // A policy ahead of the injected scripts stops them all, so nothing ever tells the player
  // that the composition is ready.
  const html = `<!doctype html><meta http-equiv="Content-Security-Policy" content="script-src 'none'"><html><body>
<div data-composition-id="main" data-width="640" data-height="360" data-duration="2"></div></body></html>`;
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, "The composition did not finish loading. Check that the timeline is registered.");
  await page.close();
});

test("a composition whose timeline report comes late plays without an error", async () => {
  const page = await openHost({ readyMs: 6000, timelineReportMs: 200, reporterWaitMs: 5000 });
  // The report, when it comes, names no timeline for the root: only a host that waited for it
  // would fail the load.
  const html = composition({
    script: `setTimeout(() => { window.__timelines.other = gsap.timeline({ paused: true }).to("#box", { x: 1, duration: 1 }); }, 1500);`,
  });
  const answer = await request(page, { type: "load", html, rootId: "main" });
  assert.equal(answer.error, null);
  await page.close();
});

test("the composition cannot reach into the host page", async () => {
  const page = shared;
  await request(page, { type: "load", html: composition({ script: REGISTER }), rootId: "main" });
  const reached = await compositionFrame(page).evaluate(() => {
    try {
      return typeof window.parent.document;
    } catch {
      return "blocked";
    }
  });
  assert.equal(reached, "blocked");
});

// The runtime reports where it stopped as a whole frame, rounded: a length that ends less than
// half a frame past one (1.01 s is 30.3 frames at 30 fps, app-stores' 5.667 s is 170.01) stops
// there a hair short of its duration. Each must start again from its beginning and play on.
test("compositions loop at their end whether or not their length is a whole number of frames", async () => {
  for (const duration of ["1.01", "1.0166666", "1.0233333", "1"]) {
    const html = composition({
      script: `const tl = gsap.timeline({ paused: true }); tl.to("#box", { x: 100, duration: ${duration} }); window.__timelines["main"] = tl;`,
    }).replace('data-duration="2"', `data-duration="${duration}"`);
    const answer = await request(shared, { type: "load", html, rootId: "main" });
    assert.equal(answer.error, null, duration);
    const host = hostFrame(shared);
    await host.evaluate(() => {
      if (!window.__loop)
        document.querySelector("hyperframes-player").addEventListener("timeupdate", (event) => {
          const time = event.detail.currentTime;
          if (time < window.__loop.highest - 0.5) window.__loop.wrapped = true;
          window.__loop.highest = Math.max(window.__loop.highest, time);
        });
      window.__loop = { highest: 0, wrapped: false };
    });
    // About two runs through; a player stuck on its last frame never wraps.
    await host.waitForFunction(() => window.__loop.wrapped, null, { timeout: 15000 }).catch(() => {});
    const state = await host.evaluate(() => ({
      wrapped: window.__loop.wrapped,
      highest: window.__loop.highest,
      paused: document.querySelector("hyperframes-player").paused,
    }));
    assert.equal(state.wrapped, true, `${duration}: ${JSON.stringify(state)}`);
    assert.equal(state.paused, false, duration);
  }
  // Only a stop the player did not ask for starts it again: paused, then sent to the end, it
  // stays there. (While it plays, the runtime's word from before a seek may still be on its
  // way and has the player believe for a moment that it plays on from there.)
  const host = hostFrame(shared);
  await host.evaluate(() => document.querySelector("hyperframes-player").pause());
  await new Promise((resolve) => setTimeout(resolve, 300));
  await host.evaluate(() => document.querySelector("hyperframes-player").seek(1));
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(
    await host.evaluate(() => {
      const player = document.querySelector("hyperframes-player");
      return { paused: player.paused, time: player.currentTime };
    }),
    { paused: true, time: 1 }
  );
});

test("lint reports the linter's findings without the codes the preview makes moot", async () => {
  const page = shared;
  const answer = await request(page, { type: "lint", html: `<html><body><div data-composition-id="x"></div></body></html>` });
  assert.equal(answer.type, "linted");
  assert.equal(await hostFrame(page).evaluate(() => typeof globalThis.__ztLintHtml), "function");
  const all = [...answer.report.errors, ...answer.report.warnings];
  assert.ok(all.length > 0);
  for (const text of all) {
    assert.match(text, / \([a-z0-9_]+\)$/);
    assert.ok(!/\((missing_gsap_script|nested_structure_needs_subcomposition|system_font_will_alias|font_family_without_font_face)\)$/.test(text), text);
  }
});

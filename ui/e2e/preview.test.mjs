// The preview pane against a stand-in host page that records what the pane asks of it and
// sends errors as the real one does.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { names, project, useBrowser } from "./harness.mjs";

const browser = useBrowser();

// Answers "hello", records every request, and answers loads with the error the test sets.
const HOST = `<!doctype html><html><body><script>
window.received = [];
window.loadError = null;
window.addEventListener("message", (event) => {
  if (event.source !== window.parent) return;
  const data = event.data;
  if (data.type === "hello") { parent.postMessage({ type: "ready" }, "*"); return; }
  window.received.push({ type: data.type, rootId: data.rootId ?? null });
  parent.postMessage({ type: "done", id: data.id, error: data.type === "load" ? window.loadError : null }, "*");
});
window.sendError = (message) => parent.postMessage({ type: "error", message }, "*");
</script></body></html>`;

const COMPOSITION = `<!doctype html><html><head></head><body>
<div id="main" data-composition-id="main" data-width="640" data-height="360" data-duration="2"></div></body></html>`;

const config = {
  projects: [
    project("p1", "Playing", { updatedAt: 200 }),
    project("p2", "Nothing yet", { updatedAt: 100 }),
    project("p3", "Too large", { updatedAt: 50 }),
  ],
  chats: { p1: [], p2: [], p3: [] },
  files: { p1: { "index.html": COMPOSITION }, p2: {}, p3: {} },
  leftOut: { p3: [{ path: "index.html", why: "tooLarge" }] },
};

function hostFrame(page) {
  return page.frames().find((f) => f.url() === "http://ztpreview.localhost/runtime.html");
}

async function received(page) {
  await page.waitForFunction(() => document.querySelector("iframe.preview-frame"));
  let frame;
  const end = Date.now() + 30_000;
  while (!(frame = hostFrame(page))) {
    if (Date.now() > end) throw new Error("the preview host page never loaded");
    await page.waitForTimeout(20);
  }
  return frame;
}

describe("preview pane", () => {
  it("gives each new error its own report button", async () => {
    const { page, context } = await open();
    const host = await received(page);
    await host.waitForFunction(() => window.received.some((r) => r.type === "load" && r.rootId === "main"));
    const alert = page.locator("[data-testid=preview-pane] [role=alert]");

    await host.evaluate(() => window.sendError("TypeError: first"));
    await alert.locator("pre", { hasText: "TypeError: first" }).waitFor();
    await alert.getByRole("button", { name: "Report this problem" }).click();
    await alert.getByText("Report sent. Thank you!").waitFor();
    const reports = () => page.evaluate(() => window.__fake.calls.filter((c) => c.name === "report_send").map((c) => c.args.error));
    assert.deepEqual(await reports(), ["TypeError: first"]);

    // The same error again changes nothing; a different one can be reported in turn.
    await host.evaluate(() => window.sendError("TypeError: first"));
    await alert.getByText("Report sent. Thank you!").waitFor();
    await host.evaluate(() => window.sendError("ReferenceError: second"));
    await alert.locator("pre", { hasText: "ReferenceError: second" }).waitFor();
    await alert.getByRole("button", { name: "Report this problem" }).click();
    await alert.getByText("Report sent. Thank you!").waitFor();
    assert.deepEqual(await reports(), ["TypeError: first", "ReferenceError: second"]);
    await context.close();
  });

  it("stops the composition when the next project has nothing to play", async () => {
    const { page, context } = await open();
    const host = await received(page);
    await host.waitForFunction(() => window.received.some((r) => r.type === "load"));
    await page.getByRole("button", { name: "Nothing yet" }).click();
    await page.locator(".title-bar", { hasText: "Nothing yet" }).waitFor();
    await host.waitForFunction(() => window.received.at(-1).type === "clear");
    await page.getByText("Your video will play here.").waitFor();
    assert.equal(await page.locator("[data-testid=preview-pane] [role=alert]").count(), 0);
    assert.ok((await names(page)).includes("project_load"));
    await context.close();
  });
});

describe("files the listing left out", () => {
  it("are named where the video would play, and go once the agent changes them", async () => {
    const { page, context } = await open();
    await received(page);
    await page.getByRole("button", { name: "Too large" }).click();
    const alert = page.locator("[data-testid=preview-pane] [role=alert]");
    await alert.locator("pre", { hasText: "index.html is larger than 2,000,000 bytes, so the preview leaves it out." }).waitFor();
    assert.equal(await page.getByText("Your video will play here.").count(), 0);
    // The agent makes it smaller: the next listing has it, and the note is gone.
    await page.evaluate((composition) => {
      window.__fake.files.p3 = { "index.html": composition };
      window.__fake.leftOut.p3 = [];
    }, COMPOSITION);
    await page.getByRole("button", { name: "Playing" }).click();
    await page.getByRole("button", { name: "Too large" }).click();
    await page.locator(".title-bar", { hasText: "Too large" }).waitFor();
    await page.waitForFunction(() => !document.querySelector("[data-testid=preview-pane] [role=alert]"));
    await context.close();
  });
});

function open() {
  return browser.open({ config, previewHost: HOST });
}

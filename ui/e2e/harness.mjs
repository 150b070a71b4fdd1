// Serves the built page on 127.0.0.1 under the page's Content-Security-Policy and drives it
// with Debian's Chromium through playwright-core, the shell replaced by fake-bridge.js.
import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
export const distDir = join(here, "..", "dist");
export const shotsDir = join(here, "..", "test-results");

/**
 * The page's policy, exactly as the shell sends it: the build writes it to page-policy.txt in
 * the build folder (ZT_PAGE_POLICY_FILE names another file). Here 'self' is this test server.
 */
export function pagePolicy() {
  const file = process.env.ZT_PAGE_POLICY_FILE ?? join(here, "..", "..", "build", "dev", "page-policy.txt");
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch {
    throw new Error(`${file} is missing: build the app first (scripts/build.sh dev), which writes the page's policy there.`);
  }
  return text.trim();
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".mp4": "video/mp4",
};

export async function startServer() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    const file = normalize(join(distDir, path === "/" ? "index.html" : path));
    if (!file.startsWith(distDir + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      const headers = { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" };
      if (extname(file) === ".html") headers["Content-Security-Policy"] = pagePolicy();
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

// playwright-core gives every launch its own fresh temporary profile (--user-data-dir) and
// removes it on close; it refuses the switch given by hand.
export async function launch() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

export const PREVIEW_HOST_URL = "http://ztpreview.localhost/runtime.html";

const fakeScript = readFileSync(join(here, "fake-bridge.js"), "utf8");

/**
 * One page server and one browser for a test file: started before its first test and closed
 * after its last. `open(options)` is openPage on them.
 */
export function useBrowser() {
  const env = {
    server: null,
    chrome: null,
    open: (options) => openPage(env.chrome.browser, env.server.url, options),
  };
  before(async () => {
    env.server = await startServer();
    env.chrome = await launch();
  });
  after(async () => {
    await env.chrome?.close();
    await env.server?.close();
  });
  return env;
}

/** A fresh page with the fake shell configured by `config` and the stored preferences in `storage`. */
export async function openPage(browser, url, { config = {}, storage = {}, colorScheme = "light", previewHost = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme });
  // Nothing leaves 127.0.0.1, as the network is closed here.
  await context.route(
    (u) => u.hostname !== "127.0.0.1",
    (route) => route.abort(),
  );
  // A stand-in preview host page, served at an address the page's policy lets it frame.
  if (previewHost !== null) {
    config = { ...config, previewUrl: PREVIEW_HOST_URL };
    await context.route(PREVIEW_HOST_URL, (route) =>
      route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: previewHost }),
    );
    // Chromium cannot serve the app's preview scheme, so the stand-in lives at an http address:
    // the shell's policy gets that one address added to its frame-src, nothing else.
    await context.route(url, async (route) => {
      const response = await route.fetch();
      const policy = pagePolicy().replace(/frame-src ([^;]*)/, `frame-src $1 ${new URL(PREVIEW_HOST_URL).origin}`);
      await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": policy } });
    });
  }
  await context.addInitScript(
    ({ config, storage }) => {
      window.__fakeConfig = config;
      // The script runs in every frame; the preview's sandboxed frame has no storage.
      if (window !== window.top) return;
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    },
    { config, storage },
  );
  await context.addInitScript({ content: fakeScript });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(url);
  return { page, context, errors };
}

export async function screenshot(page, name) {
  mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: join(shotsDir, `${name}.png`), animations: "disabled" });
}

export const calls = (page) => page.evaluate(() => window.__fake.calls);
export const names = (page) => page.evaluate(() => window.__fake.names());

export function project(id, title, extra = {}) {
  return { id, title, createdAt: 1, updatedAt: 100, agent: "claude", ...extra };
}

// The preview host page: plays one composition at a time in the HyperFrames player, inside a
// sandboxed frame of the app page, and answers the app page's requests through messages.
import "@hyperframes/player";
import { pageText } from "./texts.js";
import { injectScripts, rewriteThreeImports, THREE_LINE, formatFinding, IGNORED_LINT_CODES } from "./compose.js";
import { guardInlineScripts } from "./guard.js";

// Tests shorten the waits; the app never sets this.
const limits = Object.assign(
  { readyMs: 12000, timelineReportMs: 8000, reporterWaitMs: 3000, pollMs: 50 },
  globalThis.__ZT_PREVIEW_LIMITS__ || {}
);

const NOT_READY = "The composition did not finish loading. Check that the timeline is registered.";
const LOAD_FAILED = "The composition failed to load.";
const EMPTY_DOCUMENT = "<!doctype html><html><head></head><body></body></html>";

let firstError = null;
// Nothing is shown: the player holds an empty document, whose missing timeline is no error.
let cleared = false;
// Counts loads and clears: a load that a later one replaced stops where it is.
let session = 0;
let timelineKeys = null;
let timelineDetail = "";

const player = document.createElement("hyperframes-player");
// The published player has no attribute that turns its own loading deadline off; the host's
// ready wait below still bounds every load.
player.setAttribute("controls", "");
player.setAttribute("loop", "");
player.style.cssText = "display:block;width:100%;height:100%";
document.getElementById("root").appendChild(player);

function postToParent(message) {
  window.parent.postMessage(message, "*");
}

function reportError(text) {
  const message = String(text);
  if (firstError === null) firstError = message;
  postToParent({ type: "error", message });
}

function errorText(failure) {
  if (failure && typeof failure === "object" && "message" in failure) return String(failure.message);
  return String(failure);
}

window.addEventListener("error", (event) => {
  reportError(event.error && event.error.message ? event.error.message : event.message);
});
player.addEventListener("error", (event) => {
  if (cleared) return;
  const message = event.detail && event.detail.message;
  reportError(message ? message : LOAD_FAILED);
});

// The runtime stops at the end of the composition and reports where it stands as a frame
// number, rounded to the nearest frame; the player starts a looping video again only when
// that frame's time reaches the duration. A duration less than half a frame past a whole
// frame (5.667 s is 170.01 frames at 30 fps) ends a hair short of itself, so the player just
// stops on its last frame. A stop at the end that the player did not ask for is the end.
// Half a frame at 10 fps: the rounding is at most half a frame at any rate above that.
const END_SLACK_SECONDS = 0.05;
player.addEventListener("timeupdate", (event) => {
  // The player announces a state before it takes it on: it is still playing here when the
  // runtime has stopped by itself; its own pause and seek mark it paused at once.
  if (player.paused || !player.loop) return;
  const time = Number(event.detail && event.detail.currentTime);
  queueMicrotask(() => {
    if (!player.paused || !(player.duration > 0)) return;
    if (!(player.duration - time <= END_SLACK_SECONDS)) return;
    player.seek(0);
    player.play();
  });
});

// WebKit drops a frame's new srcdoc given while the previous one is still loading: the frame
// stays on the earlier document (after a clear, an empty one the player waits on until its own
// deadline). So each document waits until the one before it has loaded.
let lastDocument = Promise.resolve();
function showDocument(html) {
  const frame = player.iframeElement;
  lastDocument = new Promise((resolve) => {
    // A load event that never comes holds up no later document for long.
    const limit = setTimeout(resolve, limits.readyMs);
    frame.addEventListener(
      "load",
      () => {
        clearTimeout(limit);
        resolve();
      },
      { once: true }
    );
  });
  player.setAttribute("srcdoc", html);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
async function twoFrames() {
  await nextFrame();
  await nextFrame();
}

function compositionWindow() {
  try {
    return player.iframeElement ? player.iframeElement.contentWindow : null;
  } catch {
    return null;
  }
}

// Ends with null on the player's "ready", with the first error once one is recorded, or with
// the time-limit message.
function startReadyWait() {
  return new Promise((resolve) => {
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      player.removeEventListener("ready", onReady);
      clearInterval(poll);
      clearTimeout(limit);
      resolve(value);
    };
    const onReady = () => finish(null);
    player.addEventListener("ready", onReady);
    const poll = setInterval(() => {
      if (firstError !== null) finish(firstError);
    }, limits.pollMs);
    const limit = setTimeout(() => finish(NOT_READY), limits.readyMs);
  });
}

async function load(html, rootId) {
  const mine = ++session;
  cleared = false;
  firstError = null;
  timelineKeys = null;
  player.pause();
  const rewritten = rewriteThreeImports(String(html));
  const reporter = pageText("REPORTER").replace("__ZT_TIMELINE_WAIT_MS__", String(limits.reporterWaitMs));
  const scripts = [pageText("KEEP_DRAWING"), reporter, pageText("GSAP")];
  if (rewritten.includes(THREE_LINE)) scripts.push(pageText("THREE"));
  scripts.push(pageText("RUNTIME"));
  const composition = injectScripts(guardInlineScripts(rewritten), scripts);
  await lastDocument;
  if (mine !== session) return;
  // What the document before this one reported while it loaded is not this one's.
  firstError = null;
  timelineKeys = null;
  const readyWait = startReadyWait();
  showDocument(composition);
  const readyError = await readyWait;
  if (mine !== session) return;
  if (readyError !== null) {
    if (firstError === null) firstError = readyError;
    return;
  }
  // An empty registry may be reported before a composition that builds itself after its load
  // registers its timeline; the reporter says so again when one appears.
  for (let waited = 0; !(timelineKeys?.length > 0) && waited < limits.timelineReportMs; waited += limits.pollMs)
    await sleep(limits.pollMs);
  if (mine !== session) return;
  if (timelineKeys !== null && !timelineKeys.includes(rootId)) {
    let message = `No timeline is registered for "${rootId}". End the script with window.__timelines["${rootId}"] = tl.`;
    if (timelineDetail) message += "\n\n" + timelineDetail;
    reportError(message);
    return;
  }
  await twoFrames();
  if (mine !== session) return;
  player.play();
}

// Stops the composition shown, its sound included, by replacing it with an empty document.
async function clear() {
  const mine = ++session;
  cleared = true;
  firstError = null;
  timelineKeys = null;
  player.pause();
  await lastDocument;
  if (mine === session) showDocument(EMPTY_DOCUMENT);
}

async function check(times) {
  player.pause();
  for (const time of Array.isArray(times) ? times : []) {
    player.seek(Number(time));
    await twoFrames();
    if (firstError !== null) break;
  }
  player.seek(0);
  player.play();
}

function linter() {
  // Indirect eval: a failure is thrown here, to the lint's caller, not reported as the
  // composition's error.
  if (!globalThis.__ztLintHtml) (0, eval)(pageText("LINTER"));
  return globalThis.__ztLintHtml;
}

async function lint(html) {
  try {
    const result = await linter()(String(html), { host: "cli" });
    const errors = [];
    const warnings = [];
    for (const finding of result.findings || []) {
      if (IGNORED_LINT_CODES.has(finding.code)) continue;
      if (finding.severity === "error") errors.push(formatFinding(finding));
      else if (finding.severity === "warning") warnings.push(formatFinding(finding));
    }
    return { errors, warnings };
  } catch (failure) {
    return { errors: [], warnings: ["The linter could not run: " + errorText(failure)] };
  }
}

window.addEventListener("message", (event) => {
  const data = event.data;
  if (!data || typeof data !== "object") return;
  if (event.source !== window.parent) {
    if (event.source !== compositionWindow()) return;
    if (cleared) return;
    if (data.type === "zt-error") reportError(String(data.message));
    else if (data.type === "zt-timelines") {
      timelineKeys = Array.isArray(data.keys) ? data.keys.map(String) : [];
      timelineDetail = typeof data.detail === "string" ? data.detail : "";
    }
    return;
  }
  const id = data.id;
  switch (data.type) {
    case "hello":
      postToParent({ type: "ready" });
      break;
    case "lint":
      lint(data.html).then((report) => postToParent({ type: "linted", id, report }));
      break;
    case "clear":
      clear().then(() => postToParent({ type: "done", id, error: null }));
      break;
    case "load":
    case "check": {
      const run = data.type === "load" ? () => load(data.html, String(data.rootId)) : () => check(data.times);
      Promise.resolve()
        .then(run)
        .catch((failure) => reportError(errorText(failure)))
        .then(() => postToParent({ type: "done", id, error: firstError }));
      break;
    }
    default:
      break;
  }
});

postToParent({ type: "ready" });

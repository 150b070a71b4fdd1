import { describe, expect, it } from "vitest";
import {
  agentInstalled,
  canRender,
  chatAgent,
  initialState,
  isBusy,
  reduce,
  renderBarShown,
  renderStateOf,
  withOlderChat,
  type Action,
  type ViewState,
} from "./state";
import type { ChatEntry, DepsStatus, LoadedProject } from "./types";

const deps = (over: Partial<DepsStatus> = {}): DepsStatus => ({
  node: "v22.1.0",
  nodeOk: true,
  npm: "10.0.0",
  ffmpeg: "6.1",
  engine: "0.8.200",
  engineExpected: "0.8.200",
  chrome: true,
  claude: "2.0.1",
  codex: null,
  ready: true,
  ...over,
});

const project = (id: string, files: Record<string, string> = { "index.html": "<p>" }): LoadedProject => ({
  meta: { id, title: "New video", createdAt: 1, updatedAt: 1, agent: "claude" },
  chat: [],
  chatBefore: 0,
  files,
  leftOut: [],
  dir: `/data/projects/${id}`,
});

const run = (actions: Action[], from: ViewState = initialState) => actions.reduce(reduce, from);

describe("live turn", () => {
  it("joins text messages with an empty line and appends activity", () => {
    const s = run([
      { type: "turnStart", id: "p" },
      { type: "turnText", id: "p", text: "A" },
      { type: "turnActivity", id: "p", label: "Built your video" },
      { type: "turnText", id: "p", text: "B" },
    ]);
    expect(s.liveTurns.p).toEqual({ text: "A\n\nB", activity: ["Built your video"] });
    expect(isBusy(s, "p")).toBe(true);
  });

  it("applies a frame's batch of events as the single events in order", () => {
    const s = run([
      { type: "turnStart", id: "p" },
      { type: "turnEvents", id: "p", events: [{ text: "A" }, { label: "Built your video" }, { text: "B" }] },
      { type: "turnEvents", id: "p", events: [{ label: "Built your video" }] },
    ]);
    expect(s.liveTurns.p).toEqual({ text: "A\n\nB", activity: ["Built your video", "Built your video"] });
    const ended = run([{ type: "turnEnd", id: "p" }, { type: "turnEvents", id: "p", events: [{ text: "late" }] }], s);
    expect(ended.liveTurns).toEqual({});
  });

  it("ignores messages once the turn has ended", () => {
    const s = run([
      { type: "turnStart", id: "p" },
      { type: "turnEnd", id: "p" },
      { type: "turnText", id: "p", text: "late" },
      { type: "turnActivity", id: "p", label: "late" },
    ]);
    expect(s.liveTurns).toEqual({});
    expect(isBusy(s, "p")).toBe(false);
  });

  it("keeps an ended turn of the shown project until the history that holds its reply replaces it", () => {
    const reply: ChatEntry = { id: "r", kind: "assistant", text: "Done.", activity: [], at: 2 };
    const ended = run([
      { type: "loaded", project: project("p") },
      { type: "turnStart", id: "p" },
      { type: "turnText", id: "p", text: "Done." },
      { type: "turnEnd", id: "p" },
      { type: "turnText", id: "p", text: "late" },
      { type: "turnEvents", id: "p", events: [{ label: "late" }] },
      { type: "turnSnapshot", id: "p", turn: { text: "late", activity: [] } },
    ]);
    expect(ended.liveTurns.p).toEqual({ text: "Done.", activity: [], ended: true });
    // Over, though still shown: nothing waits on it.
    expect(isBusy(ended, "p")).toBe(false);
    expect(canRender(ended)).toBe(true);
    // Another project's history leaves it; its own takes its place in one step.
    expect(run([{ type: "loaded", project: project("q") }], ended).liveTurns.p?.ended).toBe(true);
    const reloaded = run([{ type: "loaded", project: { ...project("p"), chat: [reply] } }], ended);
    expect(reloaded.liveTurns).toEqual({});
    expect(reloaded.loaded?.chat).toEqual([reply]);
    // A reload that failed still lets it go; a new turn is not taken for it.
    expect(run([{ type: "turnGone", id: "p" }], ended).liveTurns).toEqual({});
    const next = run([{ type: "turnStart", id: "p" }, { type: "turnGone", id: "p" }], ended);
    expect(next.liveTurns.p).toEqual({ text: "", activity: [] });
    expect(isBusy(next, "p")).toBe(true);
  });
});

describe("render state", () => {
  it.each<[string, Action[], ReturnType<typeof renderStateOf>]>([
    ["progress", [{ type: "renderEvent", id: "p", event: { type: "progress", label: "Drawing frames", percent: 40 } }], { kind: "rendering", label: "Drawing frames", percent: 40 }],
    ["done", [{ type: "renderEvent", id: "p", event: { type: "done", path: "/x.mp4" } }], { kind: "idle" }],
    ["cancelled", [{ type: "renderEvent", id: "p", event: { type: "cancelled" } }], { kind: "idle" }],
    ["failed", [{ type: "renderEvent", id: "p", event: { type: "failed", message: "boom" } }], { kind: "failed", message: "boom" }],
    [
      "a refusal followed by the running render's progress",
      [
        { type: "render", id: "p", state: { kind: "failed", message: "This project is already busy. Wait for it to finish or stop it." } },
        { type: "renderEvent", id: "p", event: { type: "progress", label: "Encoding video", percent: 80 } },
      ],
      { kind: "rendering", label: "Encoding video", percent: 80 },
    ],
  ])("%s", (_label, actions, expected) => {
    expect(renderStateOf(run(actions), "p")).toEqual(expected);
  });

  it("keeps each project's render apart", () => {
    const s = run([{ type: "render", id: "a", state: { kind: "rendering", label: "Getting ready", percent: 0 } }]);
    expect(isBusy(s, "a")).toBe(true);
    expect(renderStateOf(s, "b")).toEqual({ kind: "idle" });
  });
});

describe("loaded project", () => {
  it("replaces files and adds provisional entries only for the loaded project", () => {
    const entry = { id: "pending-1", kind: "user", text: "hi", activity: [], at: 1 };
    const s = run([
      { type: "loaded", project: project("a") },
      { type: "files", id: "b", files: {}, leftOut: [] },
      { type: "pendingEntry", id: "b", entry },
      { type: "files", id: "a", files: { "index.html": "new" }, leftOut: [{ path: "big.js", why: "tooLarge" }] },
      { type: "pendingEntry", id: "a", entry },
    ]);
    expect(s.loaded?.files).toEqual({ "index.html": "new" });
    expect(s.loaded?.leftOut).toEqual([{ path: "big.js", why: "tooLarge" }]);
    expect(s.loaded?.chat).toEqual([entry]);
    expect(run([{ type: "unloadIf", id: "b" }], s).loaded).not.toBeNull();
    expect(run([{ type: "unloadIf", id: "a" }], s).loaded).toBeNull();
  });
});

describe("start-up and dialogs", () => {
  const started = (status: DepsStatus | null): Action => ({
    type: "started",
    deps: status,
    projects: [],
    settings: { agent: "claude", claudeModel: "", codexModel: "", renderQuality: "looks" },
  });
  const missing = deps({ engine: null, chrome: false, ready: false });

  it("opens the set-up screen when the dependencies are not ready or not known yet", () => {
    expect(run([started(missing)]).setupOpen).toBe(true);
    expect(run([started(null)]).setupOpen).toBe(true);
    const ready = run([started(deps())]);
    expect([ready.started, ready.setupOpen]).toEqual([true, false]);
  });

  // What start-up showed (the last known status, or none), what the user did meanwhile, and
  // the screens once the first check of the run answers.
  it.each<[string, DepsStatus | null, Action[], DepsStatus, { setup: boolean; templates: boolean }]>([
    ["studio from the last known status, then something went missing", deps(), [], missing, { setup: true, templates: false }],
    ["set-up from the last known status, then everything is there", missing, [], deps(), { setup: false, templates: false }],
    ["checking, then everything is there", null, [], deps(), { setup: false, templates: false }],
    ["checking, then something is missing", null, [], missing, { setup: true, templates: false }],
    ["the same status again", deps(), [], deps(), { setup: false, templates: false }],
    [
      "set-up left for the templates before the check answered",
      missing,
      [{ type: "setup", open: false }, { type: "templates", open: true }],
      missing,
      { setup: false, templates: true },
    ],
    ["set-up opened by the user keeps its screen", deps(), [{ type: "setup", open: true }], deps(), { setup: true, templates: false }],
    [
      "the templates screen gives way to the set-up screen when something went missing",
      deps(),
      [{ type: "templates", open: true }],
      missing,
      { setup: true, templates: true },
    ],
  ])("%s", (_label, shown, meanwhile, checked, expected) => {
    const s = run([started(shown), ...meanwhile, { type: "deps", deps: checked }]);
    expect({ setup: s.setupOpen, templates: s.templatesOpen }).toEqual(expected);
    expect([s.deps, s.depsChecked]).toEqual([checked, true]);
  });

  it("moves no screen for later checks: an installation's end leaves the set-up screen open", () => {
    const installed = run([started(missing), { type: "deps", deps: missing }, { type: "deps", deps: deps() }]);
    expect([installed.setupOpen, installed.deps?.ready]).toEqual([true, true]);
    const lost = run([started(deps()), { type: "deps", deps: deps() }, { type: "deps", deps: missing }]);
    expect(lost.setupOpen).toBe(false);
  });

  it("keeps a failed check's sentence for the set-up screen only while no status is known", () => {
    const failed: Action = { type: "depsFailed", message: "The check broke." };
    const unknown = run([started(null), failed]);
    expect([unknown.depsFailure, unknown.toast, unknown.setupOpen]).toEqual(["The check broke.", null, true]);
    expect(run([{ type: "depsChecking" }], unknown).depsFailure).toBeNull();
    expect(run([{ type: "deps", deps: missing }], unknown).depsFailure).toBeNull();
    // With a status shown, it stays and the toast tells.
    const known = run([started(deps()), failed]);
    expect([known.depsFailure, known.toast, known.deps]).toEqual([null, "The check broke.", deps()]);
  });

  it("keeps an open settings dialog when the check moves the screens", () => {
    const s = run([started(deps()), { type: "settingsDialog", open: true, section: "account" }, { type: "deps", deps: missing }]);
    expect([s.setupOpen, s.settingsOpen, s.settingsSection]).toEqual([true, true, "account"]);
  });

  it("opens or switches the settings dialog to the account section on account-changed", () => {
    const s = run([
      { type: "settingsDialog", open: true },
      { type: "accountChanged", error: "Sign-in failed." },
      { type: "accountChanged", error: null },
    ]);
    expect([s.settingsOpen, s.settingsSection, s.accountNotice]).toEqual([true, "account", { counter: 2, text: null }]);
    expect(run([{ type: "settingsDialog", open: true }], s).settingsSection).toBeNull();
  });
});

describe("derived facts", () => {
  it.each([
    ["no status yet counts the engine as present", null, {}, true],
    ["engine missing", deps({ engine: null }), {}, false],
    ["no index.html", deps(), { files: {} }, false],
    ["a live turn", deps(), { turn: true }, false],
    ["all set", deps(), {}, true],
  ])("canRender: %s", (_label, status, opts: { files?: Record<string, string>; turn?: boolean }, expected) => {
    let s = run([{ type: "loaded", project: project("p", opts.files) }]);
    if (status) s = run([{ type: "deps", deps: status }], s);
    if (opts.turn) s = run([{ type: "turnStart", id: "p" }], s);
    expect(canRender(s)).toBe(expected);
  });

  it("shows the render bar for a composition or a render that is not idle", () => {
    const empty = run([{ type: "loaded", project: project("p", {}) }]);
    expect(renderBarShown(empty)).toBe(false);
    expect(renderBarShown(run([{ type: "render", id: "p", state: { kind: "failed", message: "x" } }], empty))).toBe(true);
    expect(renderBarShown(run([{ type: "loaded", project: project("p") }]))).toBe(true);
    expect(renderBarShown(initialState)).toBe(false);
  });

  it("picks the chat's agent and whether it is installed", () => {
    expect(chatAgent(initialState)).toBe("claude");
    const withSettings = run([{ type: "settings", settings: { agent: "codex", claudeModel: "", codexModel: "", renderQuality: "looks" } }]);
    expect(chatAgent(withSettings)).toBe("codex");
    expect(chatAgent(run([{ type: "loaded", project: project("p") }], withSettings))).toBe("claude");
    expect(agentInstalled(initialState, "codex")).toBe(true);
    const status = run([{ type: "deps", deps: deps({ claude: null, codex: "0.5" }) }]);
    expect([agentInstalled(status, "claude"), agentInstalled(status, "codex")]).toEqual([false, true]);
  });
});

describe("a long history, a window at a time", () => {
  const entry = (i: number): ChatEntry => ({ id: `e${i}`, kind: "user", text: `t${i}`, activity: [], at: i });
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => entry(from + i));
  const windowOf = (id: string, from: number, to: number): LoadedProject => ({ ...project(id), chat: range(from, to), chatBefore: from });

  it("puts an older window in front of the loaded one only where it fits, joined by entry id", () => {
    const older = { chat: range(100, 200), chatBefore: 100, nextId: "e200" };
    // Fifty older entries were removed from outside: entry 200 is now at 150, and the window
    // before 200 holds entries shown already.
    const shifted = { chat: range(150, 250), chatBefore: 100, nextId: "e250" };
    const cases: { name: string; action: Action; chat: [number, number]; before: number }[] = [
      { name: "fits", action: { type: "olderChat", id: "a", before: 200, window: older }, chat: [100, 300], before: 100 },
      { name: "another project", action: { type: "olderChat", id: "b", before: 200, window: older }, chat: [200, 300], before: 200 },
      { name: "asked before another load", action: { type: "olderChat", id: "a", before: 150, window: older }, chat: [200, 300], before: 200 },
      { name: "changed from outside", action: { type: "olderChat", id: "a", before: 200, window: shifted }, chat: [200, 300], before: 200 },
      {
        name: "next entry not the first shown",
        action: { type: "olderChat", id: "a", before: 200, window: { ...older, nextId: "e201" } },
        chat: [200, 300],
        before: 200,
      },
    ];
    for (const c of cases) {
      const s = run([{ type: "loaded", project: windowOf("a", 200, 300) }, c.action]);
      expect(s.loaded?.chat.map((e) => e.id), c.name).toEqual(range(...c.chat).map((e) => e.id));
      expect(s.loaded?.chatBefore, c.name).toBe(c.before);
    }
  });

  it("keeps the older entries scrolled back to when the project is loaded again", () => {
    const pending: ChatEntry = { id: "pending-9", kind: "user", text: "hi", activity: [], at: 9 };
    const shown = { ...windowOf("a", 100, 300), chat: [...range(100, 300), pending] };
    const cases: { name: string; before: LoadedProject | null; after: LoadedProject; chat: ChatEntry[]; chatBefore: number }[] = [
      // The turn added three entries: the new window starts three later.
      { name: "grown", before: shown, after: windowOf("a", 203, 303), chat: range(100, 303), chatBefore: 100 },
      { name: "unchanged", before: windowOf("a", 100, 300), after: windowOf("a", 200, 300), chat: range(100, 300), chatBefore: 100 },
      { name: "another project", before: shown, after: windowOf("b", 203, 303), chat: range(203, 303), chatBefore: 203 },
      { name: "nothing shown before", before: null, after: windowOf("a", 203, 303), chat: range(203, 303), chatBefore: 203 },
      // More was added than was shown: the gap cannot be filled, the new window stands alone.
      { name: "a gap", before: windowOf("a", 100, 150), after: windowOf("a", 203, 303), chat: range(203, 303), chatBefore: 203 },
      { name: "the gap is the sent entry", before: { ...windowOf("a", 100, 100), chat: [pending] }, after: windowOf("a", 101, 102), chat: range(101, 102), chatBefore: 101 },
      // Fifty older entries removed from outside: the places no longer agree with the ids.
      { name: "changed from outside", before: windowOf("a", 100, 300), after: { ...windowOf("a", 150, 250), chat: range(200, 300) }, chat: range(200, 300), chatBefore: 150 },
    ];
    for (const c of cases) {
      const next = withOlderChat(c.before, c.after);
      expect(next.chat, c.name).toEqual(c.chat);
      expect(next.chatBefore, c.name).toBe(c.chatBefore);
    }
  });

  it("replaces the shown history whole when loaded fresh", () => {
    const s = run([
      { type: "loaded", project: windowOf("a", 100, 300) },
      { type: "loaded", project: windowOf("a", 200, 300), fresh: true },
    ]);
    expect(s.loaded?.chatBefore).toBe(200);
    expect(s.loaded?.chat.length).toBe(100);
  });
});

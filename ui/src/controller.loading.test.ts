// The controller as a page loaded anew, and as histories and listings arrive in parts or out of
// order.
import { describe, expect, it, vi } from "vitest";
import { renderStateOf } from "./state";
import { held, loadedOf, meta, setup } from "./testing/controllerHarness";

describe("a page loaded anew", () => {
  it("takes up the turns and renders that run, as they stand, and shows their results when they end", async () => {
    const turnA = held<boolean>();
    const renderA = held<boolean>();
    let turnChannel!: { onmessage(m: unknown): void };
    let renderChannel!: { onmessage(m: unknown): void };
    const loads: string[] = [];
    const { fake, store, controller, runFrame } = setup({
      jobs_running: () => [
        { kind: "agent", projectId: "a" },
        { kind: "render", projectId: "a" },
        { kind: "agent", projectId: "b" },
        { kind: "render", projectId: "b" },
      ],
      agent_watch: ({ projectId, onEvent }) => {
        if (projectId === "b") return false; // ended before the page asked: nothing to show
        turnChannel = onEvent;
        onEvent.onmessage({ type: "snapshot", text: "So far", activity: ["Built your video"] });
        return turnA.promise;
      },
      render_watch: ({ projectId, onEvent }) => {
        if (projectId === "b") return false;
        renderChannel = onEvent;
        onEvent.onmessage({ type: "progress", stage: "frames", label: "Drawing frames", percent: 40 });
        return renderA.promise;
      },
      project_load: ({ id }) => {
        loads.push(id);
        return loadedOf(id);
      },
    });
    await controller.start();
    await vi.waitFor(() => expect(store.get().liveTurns.b).toBeUndefined());
    expect(store.get().liveTurns).toEqual({ a: { text: "So far", activity: ["Built your video"] } });
    expect(renderStateOf(store.get(), "a")).toEqual({ kind: "rendering", label: "Drawing frames", percent: 40 });
    await vi.waitFor(() => expect(renderStateOf(store.get(), "b")).toEqual({ kind: "idle" }));
    expect(fake.calls.filter((c) => c.name.endsWith("_watch")).map((c) => [c.name, c.args.projectId])).toEqual([
      ["agent_watch", "a"],
      ["render_watch", "a"],
      ["agent_watch", "b"],
      ["render_watch", "b"],
    ]);

    // What follows the snapshot streams on as it did for the page that started the turn.
    turnChannel.onmessage({ type: "text", text: "More" });
    runFrame();
    expect(store.get().liveTurns.a.text).toBe("So far\n\nMore");
    loads.length = 0;
    turnChannel.onmessage({ type: "done", error: null, cancelled: false });
    turnA.release(true);
    await vi.waitFor(() => expect(loads).toEqual(["a"]));
    expect(store.get().liveTurns).toEqual({});

    renderChannel.onmessage({ type: "done", path: "/d/a/renders/x.mp4" });
    renderA.release(true);
    await vi.waitFor(() => expect(loads).toEqual(["a", "a"]));
    expect(renderStateOf(store.get(), "a")).toEqual({ kind: "idle" });
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
  });

  it("shows the end of a taken-up turn or render that failed", async () => {
    const { store, controller } = setup({
      jobs_running: () => [
        { kind: "agent", projectId: "a" },
        { kind: "render", projectId: "a" },
      ],
      agent_watch: () => {
        throw "Could not write chat.json: disk full";
      },
      render_watch: () => {
        throw "Could not write project.json: disk full";
      },
    });
    await controller.start();
    await vi.waitFor(() => expect(store.get().liveTurns).toEqual({}));
    expect(store.get().toast).toBe("Could not write chat.json: disk full");
    expect(renderStateOf(store.get(), "a")).toEqual({ kind: "failed", message: "Could not write project.json: disk full" });
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
  });

  it("opens the project it showed before, and the newest on a new start or when that one is gone", async () => {
    const stored = new Map<string, string>();
    (globalThis as any).sessionStorage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
      removeItem: (k: string) => void stored.delete(k),
    };
    // Each start asks for the dependency check once idle; it is let finish within the test.
    const started = async (handlers: Parameters<typeof setup>[0] = {}) => {
      const run = setup(handlers);
      await run.controller.start();
      await vi.waitFor(() => expect(run.store.get().depsChecked).toBe(true));
      return run;
    };
    try {
      const first = await started();
      await first.controller.loadProject("b");
      const again = await started();
      expect(again.store.get().loaded?.meta.id).toBe("b");

      const gone = await started({ projects_list: () => [meta("a"), meta("c")] });
      expect(gone.store.get().loaded?.meta.id).toBe("a");

      stored.clear();
      const fresh = await started();
      expect(fresh.store.get().loaded?.meta.id).toBe("a");
    } finally {
      delete (globalThis as any).sessionStorage;
    }
  });
});

describe("older parts of a long history", () => {
  it("asks once for the part before what is shown and puts it in front", async () => {
    const entry = (i: number) => ({ id: `e${i}`, kind: "user", text: "", activity: [], at: i });
    let answer!: () => void;
    const { fake, store, controller } = setup({
      project_load: ({ id }) => ({ ...loadedOf(id, [entry(150)]), chatBefore: 150 }),
      project_chat: ({ before }) =>
        new Promise((resolve) => (answer = () => resolve({ chat: [entry(before - 1)], chatBefore: before - 1, nextId: `e${before}` }))),
    });
    await controller.loadProject("a");
    const first = controller.loadOlderChat("a");
    const again = controller.loadOlderChat("a"); // the log's top seen twice while the first is on its way
    answer();
    await Promise.all([first, again]);
    expect(fake.calls.filter((c) => c.name === "project_chat").map((c) => c.args)).toEqual([{ id: "a", before: 150 }]);
    expect(store.get().loaded?.chat.map((e) => e.id)).toEqual(["e149", "e150"]);
    expect(store.get().loaded?.chatBefore).toBe(149);
  });

  // 1,000 entries, the first 50 then removed from outside: scrolling up shows the 950 that are
  // left, each once, where joining windows by place showed the same entries again and again.
  it("shows a history changed from outside from its newest window, each entry once", async () => {
    const entry = (i: number) => ({ id: `e${i}`, kind: "user", text: "", activity: [], at: i });
    let history = Array.from({ length: 1000 }, (_, i) => entry(i));
    const window = (before: number) => {
      const to = Math.min(before, history.length);
      const from = Math.max(0, to - 100);
      return { chat: history.slice(from, to), chatBefore: from, nextId: history[to]?.id ?? null };
    };
    const { fake, store, controller } = setup({
      project_load: ({ id }) => ({ ...loadedOf(id), ...window(history.length) }),
      project_chat: ({ before }) => window(before),
    });
    await controller.loadProject("a");
    await controller.loadOlderChat("a"); // 800 to 999 shown
    history = history.slice(50);
    for (let i = 0; i < 40 && (store.get().loaded?.chatBefore ?? 0) > 0; i++) await controller.loadOlderChat("a");
    const ids = store.get().loaded!.chat.map((e) => e.id);
    expect(ids).toEqual(history.map((e) => e.id));
    expect(store.get().loaded?.chatBefore).toBe(0);
    expect(fake.names().filter((n) => n === "project_load").length).toBe(2); // reloaded once, from the newest
  });

  it("asks nothing for a history shown whole or a project not loaded", async () => {
    const { fake, controller } = setup();
    await controller.loadProject("a");
    await controller.loadOlderChat("a");
    await controller.loadOlderChat("b");
    expect(fake.names()).not.toContain("project_chat");
  });
});

describe("replies that come back out of order", () => {
  it("keeps the project the user chose last, whichever load answers last", async () => {
    const gates: Record<string, () => void> = {};
    const { store, controller } = setup({
      project_load: ({ id }) => new Promise((resolve) => (gates[id] = () => resolve(loadedOf(id)))),
      project_files: () => ({ files: { "index.html": "<p>stale" }, leftOut: [] }),
    });
    const first = controller.loadProject("a");
    const second = controller.loadProject("b");
    gates.b();
    await second;
    gates.a();
    await first;
    expect(store.get().loaded?.meta.id).toBe("b");
  });

  it("drops a file listing asked for before the project was loaded again", async () => {
    let answer: () => void = () => {};
    const { store, controller } = setup({
      project_files: () => new Promise((resolve) => (answer = () => resolve({ files: { "index.html": "<p>old" }, leftOut: [] }))),
    });
    await controller.loadProject("a");
    const refresh = controller.refreshFiles("a");
    await controller.loadProject("a");
    answer();
    await refresh;
    expect(store.get().loaded?.files).toEqual({ "index.html": "<p>" });
  });
});


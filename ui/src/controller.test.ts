import { describe, expect, it, vi } from "vitest";
import { sendStartRequests } from "./api";
import { renderStateOf } from "./state";
import { held, loadedOf, meta, setup, status } from "./testing/controllerHarness";


describe("start-up", () => {
  it("sends four requests together, loads the newest project and asks for the check once the page is idle", async () => {
    const { fake, store, controller } = setup();
    await controller.start();
    expect(fake.names().slice(0, 4)).toEqual(["deps_last_known", "projects_list", "settings_get", "jobs_running"]);
    expect(fake.calls.find((c) => c.name === "project_load")?.args).toEqual({ id: "a" });
    expect(store.get().started).toBe(true);
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
    expect(fake.names().filter((name) => name === "deps_status")).toHaveLength(1);
    expect(store.get().setupOpen).toBe(false);
  });

  it("paints from the last known status without waiting for the check, then follows the check", async () => {
    const check = held<unknown>();
    const { store, controller } = setup({ deps_status: () => check.promise, deps_last_known: () => status(true) });
    await controller.start();
    expect([store.get().started, store.get().depsChecked, store.get().setupOpen]).toEqual([true, false, false]);
    expect(store.get().loaded?.meta.id).toBe("a");

    check.release(status(false));
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
    expect([store.get().deps?.ready, store.get().setupOpen]).toEqual([false, true]);
  });

  it("without a last known status shows the set-up screen checking until the check answers", async () => {
    const check = held<unknown>();
    const { store, controller } = setup({
      deps_status: () => check.promise,
      deps_last_known: () => {
        throw "Could not read the last status.";
      },
    });
    await controller.start();
    expect([store.get().started, store.get().deps, store.get().setupOpen]).toEqual([true, null, true]);
    check.release(status(true));
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
    expect(store.get().setupOpen).toBe(false);
  });

  it("without a last known status shows a failed check on the set-up screen until Check again answers", async () => {
    const answers: (() => unknown)[] = [
      () => {
        throw "The check broke.";
      },
      () => status(false),
    ];
    const { store, controller } = setup({ deps_status: () => answers.shift()!() });
    await controller.start();
    await vi.waitFor(() => expect(store.get().depsFailure).toBe("The check broke."));
    expect([store.get().deps, store.get().setupOpen, store.get().toast]).toEqual([null, true, null]);
    const again = controller.refreshDeps();
    expect(store.get().depsFailure).toBeNull(); // checking again
    await again;
    expect([store.get().deps?.ready, store.get().depsFailure, store.get().setupOpen]).toEqual([false, null, true]);
  });

  it("lets a later Check again win over the start-up check that answers after it", async () => {
    const first = held<unknown>();
    const answers = [() => first.promise, () => status(false)];
    const { fake, store, controller } = setup({ deps_status: () => answers.shift()!(), deps_last_known: () => status(true) });
    await controller.start();
    await vi.waitFor(() => expect(fake.names()).toContain("deps_status"));
    await controller.openSetup();
    expect(store.get().deps?.ready).toBe(false);
    first.release(status(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([store.get().deps?.ready, store.get().setupOpen]).toEqual([false, true]);
  });

  it("takes the requests the page sent before it was drawn, answered or not, and sends them only once", async () => {
    const { fake, store, controller } = setup({ deps_last_known: () => status(true) });
    const sent = sendStartRequests();
    await new Promise((resolve) => setTimeout(resolve, 0)); // answered already
    await controller.start(sent);
    expect(fake.names().slice(0, 5)).toEqual(["deps_last_known", "projects_list", "settings_get", "jobs_running", "project_load"]);
    expect([store.get().started, store.get().setupOpen, store.get().projects.length]).toEqual([true, false, 2]);
    await vi.waitFor(() => expect(store.get().depsChecked).toBe(true));
    expect(fake.names().filter((name) => name !== "deps_status")).toHaveLength(5);
  });

  it("stays on the empty frame when one request fails", async () => {
    const { store, controller } = setup({
      settings_get: () => {
        throw "Could not read settings.";
      },
    });
    await expect(controller.start()).rejects.toThrow();
    expect(store.get().started).toBe(false);
  });
});

describe("sending a prompt", () => {
  it("creates a project first when none is loaded, streams the turn and reloads", async () => {
    const seen: unknown[] = [];
    const { fake, store, controller, runFrame } = setup({
      agent_send: (args) => {
        const ch = args.onEvent;
        ch.onmessage({ type: "session", id: "s" });
        ch.onmessage({ type: "text", text: "A" });
        ch.onmessage({ type: "text", text: "B" });
        ch.onmessage({ type: "activity", label: "Built your video" });
        runFrame();
        seen.push(structuredClone(store.get().liveTurns.new));
        seen.push(store.get().loaded?.chat);
        ch.onmessage({ type: "filesChanged" });
        ch.onmessage({ type: "done", error: null, cancelled: false });
        return null;
      },
      project_load: ({ id }) => loadedOf(id, [{ id: "u1", kind: "user", text: "", activity: [], attachments: ["assets/a.png"], at: 5 }]),
    });
    await controller.sendPrompt("", ["/home/me/a.png"]);
    expect(fake.names()).toEqual([
      "project_create",
      "projects_list",
      "project_load",
      "agent_send",
      "project_files",
      "projects_list",
      "project_load",
    ]);
    expect(fake.calls[3].args).toMatchObject({ projectId: "new", prompt: "", attachments: ["/home/me/a.png"] });
    expect(seen[0]).toEqual({ text: "A\n\nB", activity: ["Built your video"] });
    expect(seen[1]).toContainEqual({ id: "pending-1000", kind: "user", text: "", activity: [], at: 1000 });
    expect(store.get().liveTurns).toEqual({});
    expect(store.get().loaded?.chat.map((e) => e.id)).toEqual(["u1"]);
  });

  it("shows streamed events together at each scheduled frame, and those still waiting when the turn ends", async () => {
    let stream!: (event: unknown) => void;
    let finish!: () => void;
    const { store, controller, runFrame } = setup({
      agent_send: (args) =>
        new Promise((resolve) => {
          stream = (event) => args.onEvent.onmessage(event);
          finish = () => resolve(null);
        }),
      project_load: ({ id }) => loadedOf(id, [{ id: "r", kind: "assistant", text: "stored", activity: [], at: 9 }]),
    });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    const turn = controller.sendPrompt("hi", []);
    await Promise.resolve();
    const live: unknown[] = [];
    store.subscribe(() => live.push(store.get().liveTurns.a));
    for (let i = 0; i < 20; i++) stream({ type: "text", text: String(i) });
    stream({ type: "activity", label: "Built your video" });
    expect(live).toEqual([]);
    runFrame();
    expect(live).toEqual([{ text: Array.from({ length: 20 }, (_, i) => i).join("\n\n"), activity: ["Built your video"] }]);
    stream({ type: "text", text: "last" });
    const atEnd: unknown[] = [];
    const replyShown: boolean[] = [];
    store.subscribe(() => {
      const s = store.get();
      atEnd.push(structuredClone(s.liveTurns.a));
      replyShown.push(!!s.liveTurns.a?.text.endsWith("last") || !!s.loaded?.chat.some((e) => e.text === "stored"));
    });
    finish();
    await turn;
    // The last events are shown before the turn goes, without waiting for a frame.
    expect((atEnd[0] as { text: string }).text.endsWith("\n\nlast")).toBe(true);
    // The reply never leaves the screen between the live turn and the history that holds it.
    expect(replyShown.every(Boolean)).toBe(true);
    expect(store.get().liveTurns).toEqual({});
    expect(store.get().loaded?.chat.map((e) => e.text)).toEqual(["stored"]);
  });

  it("toasts a refused turn and still reloads", async () => {
    const { fake, store, controller } = setup({
      agent_send: () => {
        throw "This project is already working. Wait for it or stop it.";
      },
    });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    await controller.sendPrompt("hi", []);
    expect(store.get().toast).toBe("This project is already working. Wait for it or stop it.");
    expect(fake.names()).toEqual(["agent_send", "projects_list", "project_load"]);
  });

  it("does not reload or refresh a project the user has left", async () => {
    let release!: () => void;
    const { fake, store, controller } = setup({
      agent_send: (args) =>
        new Promise((resolve) => {
          release = () => {
            args.onEvent.onmessage({ type: "filesChanged" });
            resolve(null);
          };
        }),
    });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    const turn = controller.sendPrompt("hi", []);
    await Promise.resolve();
    store.dispatch({ type: "loaded", project: loadedOf("b") });
    release();
    await turn;
    expect(fake.names()).toEqual(["agent_send", "projects_list"]);
    expect(store.get().loaded?.meta.id).toBe("b");
  });
});

describe("deleting a project", () => {
  it("asks, cancels turn and render, deletes, lists and loads the newest remaining one", async () => {
    const { fake, store, controller } = setup({ projects_list: () => [meta("b")] });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    fake.askAnswers.push(true);
    await controller.deleteProject(meta("a", "Ocean facts"));
    expect(fake.asked).toEqual([
      { message: 'Delete "Ocean facts"? Its files and exports are removed too.', options: { title: "Delete video", kind: "warning" } },
    ]);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ["agent_cancel", { projectId: "a" }],
      ["render_cancel", { projectId: "a" }],
      ["project_delete", { id: "a" }],
      ["projects_list", {}],
      ["project_load", { id: "b" }],
    ]);
  });

  it("does nothing when the answer is no", async () => {
    const { fake, controller } = setup();
    await controller.deleteProject(meta("a"));
    expect(fake.calls).toEqual([]);
  });

  it("goes on after a failed delete but stops after a failed cancel", async () => {
    const failedDelete = setup({
      project_delete: () => {
        throw "Could not remove /d/a: busy";
      },
      projects_list: () => [],
    });
    failedDelete.store.dispatch({ type: "loaded", project: loadedOf("a") });
    failedDelete.fake.askAnswers.push(true);
    await failedDelete.controller.deleteProject(meta("a"));
    expect(failedDelete.store.get().toast).toBe("Could not remove /d/a: busy");
    expect(failedDelete.fake.names()).toEqual(["agent_cancel", "render_cancel", "project_delete", "projects_list"]);
    expect(failedDelete.store.get().loaded).toBeNull();

    const failedCancel = setup({
      render_cancel: () => {
        throw "nope";
      },
    });
    failedCancel.fake.askAnswers.push(true);
    await failedCancel.controller.deleteProject(meta("a"));
    expect(failedCancel.fake.names()).toEqual(["agent_cancel", "render_cancel"]);
    expect(failedCancel.store.get().toast).toBeNull();
  });
});

describe("deleting a project whose work runs", () => {
  it("shows no error while the turn and the render end and the folder goes, and reloads nothing of it", async () => {
    let endTurn!: (error: string) => void;
    const render = held<null>();
    let gone = false;
    let listedMeanwhile: string[] = [];
    let renderChannel: any;
    let turnChannel: any;
    const { fake, store, controller } = setup({
      // The turn's end meets the folder gone: the files it changed cannot be listed, and it
      // answers the sentence of a project that no longer exists.
      agent_send: (args) => {
        turnChannel = args.onEvent;
        return new Promise((_, reject) => (endTurn = reject));
      },
      render_start: (args) => {
        renderChannel = args.onEvent;
        return render.promise;
      },
      project_delete: () => {
        listedMeanwhile = store.get().projects.map((p) => p.id);
        // The back end answers once the work has ended and the folder has moved.
        renderChannel.onmessage({ type: "cancelled" });
        gone = true;
        turnChannel.onmessage({ type: "filesChanged" });
        endTurn("That project no longer exists.");
        render.release(null);
        return null;
      },
      projects_list: () => (gone ? [meta("b")] : [meta("a"), meta("b")]),
      project_load: ({ id }) => {
        if (gone && id === "a") throw "That project no longer exists.";
        return loadedOf(id);
      },
      project_files: () => {
        throw "That project no longer exists.";
      },
    });
    await controller.loadProject("a");
    store.dispatch({ type: "projects", projects: [meta("a"), meta("b")] });
    const sending = controller.sendPrompt("hi", []);
    const rendering = controller.startRender();
    fake.askAnswers.push(true);
    await Promise.all([controller.deleteProject(meta("a")), sending, rendering]);
    expect(listedMeanwhile).toEqual(["b"]); // out of the list while its work ends
    expect(store.get().toast).toBeNull();
    expect(store.get().renders.a).toEqual({ kind: "idle" });
    expect(store.get().loaded?.meta.id).toBe("b");
    expect(store.get().projects.map((p) => p.id)).toEqual(["b"]);
    expect(fake.calls.filter((c) => c.name === "project_load").map((c) => c.args.id)).toEqual(["a", "b"]);
  });

  it("gives the project back when the deletion fails", async () => {
    const { fake, store, controller } = setup({
      project_delete: () => {
        throw "Could not delete the project: its work did not stop. Try again in a moment.";
      },
      projects_list: () => [meta("a"), meta("b")],
      project_files: () => {
        throw "Could not list.";
      },
    });
    fake.askAnswers.push(true);
    await controller.deleteProject(meta("a"));
    expect(store.get().toast).toBe("Could not delete the project: its work did not stop. Try again in a moment.");
    expect(store.get().projects.map((p) => p.id)).toEqual(["a", "b"]);
    store.dispatch({ type: "toast", text: null });
    await controller.loadProject("a");
    await controller.refreshFiles("a");
    expect(store.get().toast).toBe("Could not list."); // its errors are shown again
  });
});

describe("rendering", () => {
  it("follows the channel to done and reloads for the new last render", async () => {
    const states: unknown[] = [];
    const { fake, store, controller } = setup({
      render_start: ({ onEvent }) => {
        states.push(renderStateOf(store.get(), "a"));
        onEvent.onmessage({ type: "progress", stage: "frames", label: "Drawing frames", percent: 42.4 });
        states.push(renderStateOf(store.get(), "a"));
        onEvent.onmessage({ type: "done", path: "/d/a/renders/x.mp4" });
        return null;
      },
    });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    await controller.startRender();
    expect(states).toEqual([
      { kind: "rendering", label: "Getting ready", percent: 0 },
      { kind: "rendering", label: "Drawing frames", percent: 42.4 },
    ]);
    expect(renderStateOf(store.get(), "a")).toEqual({ kind: "idle" });
    expect(fake.names()).toEqual(["render_start", "project_load"]);
  });

  it("shows a refusal as a failed render", async () => {
    const { store, controller } = setup({
      render_start: () => {
        throw "There is nothing to render yet. Describe a video first.";
      },
    });
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    await controller.startRender();
    expect(renderStateOf(store.get(), "a")).toEqual({
      kind: "failed",
      message: "There is nothing to render yet. Describe a video first.",
    });
  });

  it("saves a copy under the translated title or \"video\"", async () => {
    const { fake, controller } = setup({ render_save_as: () => null });
    const saves: unknown[] = [];
    fake.dialog.save = async (options) => {
      saves.push(options);
      return saves.length === 1 ? "/tmp/out.mp4" : null;
    };
    await controller.saveRenderAs(meta("a", "Ocean"));
    await controller.saveRenderAs(meta("a", ""));
    expect(saves).toEqual([
      { defaultPath: "Ocean.mp4", filters: [{ name: "MP4 video", extensions: ["mp4"] }] },
      { defaultPath: "video.mp4", filters: [{ name: "MP4 video", extensions: ["mp4"] }] },
    ]);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([["render_save_as", { projectId: "a", destination: "/tmp/out.mp4" }]]);
  });
});

describe("events from the back end", () => {
  it("handles the menu events and account-changed", async () => {
    const { fake, store, controller } = setup({ project_reveal: () => null });
    const stop = controller.listenToBackend();
    await Promise.resolve();
    fake.emit("menu-render");
    fake.emit("menu-show-in-folder");
    expect(fake.calls).toEqual([]);
    store.dispatch({ type: "loaded", project: loadedOf("a") });
    fake.emit("menu-show-in-folder");
    fake.emit("menu-settings");
    expect(store.get().settingsOpen).toBe(true);
    fake.emit("account-changed", { error: "The sign-in did not finish." });
    expect(store.get().settingsSection).toBe("account");
    expect(store.get().accountNotice).toEqual({ counter: 1, text: "The sign-in did not finish." });
    fake.emit("menu-new-video");
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.names()).toEqual(["project_reveal", "project_create", "projects_list", "project_load"]);
    stop();
    await new Promise((r) => setTimeout(r, 0));
    fake.emit("menu-settings");
    store.dispatch({ type: "settingsDialog", open: false });
    fake.emit("menu-settings");
    expect(store.get().settingsOpen).toBe(false);
  });
});

describe("what's new", () => {
  function withStorage(start: Record<string, string>) {
    const data = new Map(Object.entries(start));
    (globalThis as any).localStorage = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
    };
    return data;
  }

  it("opens after an update, and a superseded check does nothing", async () => {
    const { fake, store, controller } = setup();
    let answer!: (v: string) => void;
    fake.getVersion = () => new Promise((resolve) => (answer = resolve));
    const data = withStorage({ whatsNewLastSeenVersion: "5.0.3" });
    const stop = controller.checkWhatsNew();
    stop();
    answer("5.0.6");
    await new Promise((r) => setTimeout(r, 0));
    expect(store.get().whatsNew).toBeNull();
    expect(data.get("whatsNewLastSeenVersion")).toBe("5.0.3");

    fake.getVersion = async () => "5.0.6";
    controller.checkWhatsNew();
    await new Promise((r) => setTimeout(r, 0));
    expect(store.get().whatsNew?.map((e) => e.version)).toEqual(["5.0.6", "5.0.5", "5.0.4"]);
    controller.closeWhatsNew();
    expect(store.get().whatsNew).toBeNull();
    delete (globalThis as any).localStorage;
  });

  it("ends without a word when the version or the storage fails", async () => {
    const rejections: unknown[] = [];
    const seen = (reason: unknown) => rejections.push(reason);
    process.on("unhandledRejection", seen);
    try {
      const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => {} };
      for (const [what, version, storage] of [
        ["version", () => Promise.reject(new Error("no version")), { getItem: () => "5.0.3", setItem: () => {} }],
        ["storage", async () => "5.0.6", broken],
      ] as const) {
        const { fake, store, controller } = setup();
        fake.getVersion = version;
        (globalThis as any).localStorage = storage;
        const before = structuredClone(store.get());
        controller.checkWhatsNew();
        await new Promise((r) => setTimeout(r, 0));
        expect(store.get(), what).toEqual(before);
      }
      await new Promise((r) => setTimeout(r, 0));
      expect(rejections).toEqual([]);
    } finally {
      process.off("unhandledRejection", seen);
      delete (globalThis as any).localStorage;
    }
  });
});

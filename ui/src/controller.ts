// The main view's operations: what each button, menu event and start-up step does.
import { recentChanges, whatsNewAfterUpdate } from "./about/whatsNew";
import * as api from "./api";
import { t, translateBackend } from "./i18n";
import * as shell from "./shell";
import { frameBatch, streamFrame, type Schedule } from "./frameBatch";
import { whenIdle } from "./idle";
import { joinsShownChat, type Store, type TurnEvent } from "./state";
import type { AgentEvent, ProjectMeta, RenderEvent, RunningJob, TemplateRecord, Settings } from "./types";
import type { RenderState } from "./state";

export interface Controller {
  /** With `sent`, takes the start-up requests the page has already sent (once). */
  start(sent?: api.StartRequests): Promise<void>;
  loadProject(id: string): Promise<void>;
  createProject(): Promise<string | null>;
  copyTemplate(template: TemplateRecord): Promise<void>;
  refreshFiles(id: string): Promise<void>;
  /** Fetches the part of the loaded project's history before what is shown, if there is one. */
  loadOlderChat(id: string): Promise<void>;
  deleteProject(project: ProjectMeta): Promise<void>;
  revealLoaded(): Promise<void>;
  openSetup(): Promise<void>;
  openSettings(): void;
  refreshDeps(): Promise<void>;
  /** Runs the what's-new check; the returned function supersedes it. */
  checkWhatsNew(): () => void;
  openWhatsNew(): void;
  closeWhatsNew(): void;
  saveSettings(settings: Settings): Promise<void>;
  sendPrompt(text: string, attachments: string[]): Promise<void>;
  stopTurn(): void;
  startRender(): Promise<void>;
  cancelRender(id: string): void;
  saveRenderAs(project: ProjectMeta): Promise<void>;
  revealRender(id: string): Promise<void>;
  toast(text: string | null): void;
  listenToBackend(): () => void;
}

// The project the page shows, kept for this page's session only: a page loaded anew after its
// web process ended opens the project the user was on, while a new start opens the newest.
const SHOWN_KEY = "zentrope-shown-project";

function rememberShown(id: string) {
  try {
    sessionStorage.setItem(SHOWN_KEY, id);
  } catch {
    // Without the storage a reload opens the newest project.
  }
}

function shownBefore(projects: ProjectMeta[]): string | null {
  let id: string | null = null;
  try {
    id = sessionStorage.getItem(SHOWN_KEY);
  } catch {
    return projects[0]?.id ?? null;
  }
  return projects.some((p) => p.id === id) ? id : (projects[0]?.id ?? null);
}

// Hands out tickets; a ticket stays current until a newer one is handed out.
function newest(): () => () => boolean {
  let last = 0;
  return () => {
    const mine = ++last;
    return () => mine === last;
  };
}

/**
 * `schedule` runs a function at a later frame: streamed turn events reach the view together, a
 * few times a second (streamFrame).
 */
export function createController(store: Store, now: () => number = Date.now, schedule: Schedule = streamFrame): Controller {
  const loadedId = () => store.get().loaded?.meta.id ?? null;
  const toast = (text: string | null) => store.dispatch({ type: "toast", text });
  const fail = (error: unknown) => toast(api.errorMessage(error));

  // The project commands run off the back end's main loop, so their replies can come back in
  // another order than they were asked for: only the newest request of each kind may change
  // the view, or a slow load of a project left behind would replace the one the user chose.
  const newestLoad = newest();
  const newestList = newest();
  const newestFiles = newest();
  // Dependency checks too: a Check again made while the start-up's check runs is the newer.
  const newestDeps = newest();

  // Projects the user asked to delete: their work ends and their folder goes while the page
  // still follows them, and what fails for that reason ("That project no longer exists.") is no
  // news to the user. A deletion that fails gives its project back.
  const deleting = new Set<string>();
  const failUnlessDeleting = (id: string, error: unknown) => {
    if (!deleting.has(id)) fail(error);
  };

  async function loadProject(id: string, fresh = false) {
    if (deleting.has(id)) return;
    const current = newestLoad();
    newestFiles();
    try {
      const project = await api.projectLoad(id);
      if (current() && !deleting.has(id)) {
        store.dispatch({ type: "loaded", project, fresh });
        rememberShown(id);
      }
    } catch (error) {
      if (current()) failUnlessDeleting(id, error);
    }
  }

  async function listProjects(): Promise<ProjectMeta[]> {
    const current = newestList();
    const projects = (await api.projectsList()).filter((p) => !deleting.has(p.id));
    if (current()) store.dispatch({ type: "projects", projects });
    return projects;
  }

  async function createProject(): Promise<string | null> {
    let id: string;
    try {
      id = (await api.projectCreate()).id;
      await listProjects();
    } catch (error) {
      fail(error);
      return null;
    }
    await loadProject(id);
    return id;
  }

  async function refreshFiles(id: string) {
    if (loadedId() !== id) return;
    const current = newestFiles();
    try {
      const listing = await api.projectFiles(id);
      if (current()) store.dispatch({ type: "files", id, files: listing.files, leftOut: listing.leftOut });
    } catch (error) {
      if (current()) failUnlessDeleting(id, error);
    }
  }

  // One request at a time for each place in a history: the log asks again whenever its top
  // comes into view.
  const olderAsked = new Set<string>();
  async function loadOlderChat(id: string, again = false) {
    const loaded = store.get().loaded;
    if (!loaded || loaded.meta.id !== id || loaded.chatBefore === 0) return;
    const before = loaded.chatBefore;
    const key = `${id}\u0000${before}`;
    if (olderAsked.has(key)) return;
    olderAsked.add(key);
    try {
      const window = await api.projectChat(id, before);
      const shown = store.get().loaded;
      if (shown?.meta.id === id && shown.chatBefore === before && !joinsShownChat(shown, before, window)) {
        // The history changed from outside: shown again from its newest window, then back as far
        // as the log reached, whose top is in view and asks only when what it shows grows (a
        // history that keeps changing is not chased: one reload here).
        const had = shown.chat.length;
        await loadProject(id, true);
        olderAsked.delete(key);
        for (let i = 0; !again && i <= had / 50; i++) {
          const now = store.get().loaded;
          if (!now || now.meta.id !== id || now.chatBefore === 0 || now.chat.length > had) break;
          await loadOlderChat(id, true);
        }
      } else {
        store.dispatch({ type: "olderChat", id, before, window });
      }
    } catch (error) {
      if (loadedId() === id) failUnlessDeleting(id, error);
    } finally {
      olderAsked.delete(key);
    }
  }

  async function revealLoaded() {
    const id = loadedId();
    if (id === null) return;
    try {
      await api.projectReveal(id);
    } catch (error) {
      fail(error);
    }
  }

  function openSettings() {
    store.dispatch({ type: "settingsDialog", open: true, section: null });
  }

  type Follow<E> = (onEvent: (event: E) => void) => Promise<unknown>;

  /**
   * Shows a render from its messages until its call answers: `render_start` for one this page
   * starts, `render_watch` for one that ran before the page was loaded.
   */
  async function followRender(id: string, call: Follow<RenderEvent>) {
    store.dispatch({ type: "render", id, state: { kind: "rendering", label: "Getting ready", percent: 0 } });
    let heard = false;
    let followed: unknown;
    try {
      followed = await call((event) => {
        heard = true;
        store.dispatch({ type: "renderEvent", id, event });
      });
    } catch (error) {
      const state: RenderState = deleting.has(id) ? { kind: "idle" } : { kind: "failed", message: api.errorMessage(error) };
      store.dispatch({ type: "render", id, state });
      return;
    }
    // The render ended before the page took it up; the project tells how.
    if (followed === false && !heard) store.dispatch({ type: "render", id, state: { kind: "idle" } });
    if (loadedId() === id) await loadProject(id);
  }

  async function startRender() {
    const id = loadedId();
    if (id === null) return;
    await followRender(id, (onEvent) => api.renderStart(id, onEvent));
  }

  /**
   * Shows a turn from its messages until its call answers (`agent_send`, or `agent_watch` for
   * one that ran before the page was loaded), then the project as the turn left it.
   */
  async function followTurn(projectId: string, call: Follow<AgentEvent>) {
    store.dispatch({ type: "turnStart", id: projectId });
    const streamed = frameBatch<TurnEvent>(
      (events) => store.dispatch({ type: "turnEvents", id: projectId, events }),
      schedule,
    );
    try {
      await call((event) => {
        switch (event.type) {
          case "snapshot":
            streamed.flush();
            store.dispatch({ type: "turnSnapshot", id: projectId, turn: { text: event.text, activity: event.activity } });
            break;
          case "text":
            streamed.push({ text: event.text });
            break;
          case "activity":
            streamed.push({ label: event.label });
            break;
          case "filesChanged":
            void refreshFiles(projectId);
            break;
          default:
            // The outcome arrives through the stored history, reloaded below.
            break;
        }
      });
    } catch (error) {
      failUnlessDeleting(projectId, error);
    }
    streamed.flush();
    store.dispatch({ type: "turnEnd", id: projectId });
    try {
      await listProjects();
    } catch (error) {
      fail(error);
    }
    if (loadedId() === projectId) await loadProject(projectId);
    store.dispatch({ type: "turnGone", id: projectId });
  }

  /** Work a page before this one started: shown as that page showed it, to its end. */
  function takeUp(job: RunningJob) {
    const id = job.projectId;
    if (job.kind === "agent") void followTurn(id, (onEvent) => api.agentWatch(id, onEvent));
    else if (job.kind === "render") void followRender(id, (onEvent) => api.renderWatch(id, onEvent));
  }

  async function refreshDeps() {
    const current = newestDeps();
    store.dispatch({ type: "depsChecking" });
    try {
      const deps = await api.depsStatus();
      if (current()) store.dispatch({ type: "deps", deps });
    } catch (error) {
      if (current()) store.dispatch({ type: "depsFailed", message: api.errorMessage(error) });
    }
  }

  return {
    loadProject,
    refreshDeps,
    createProject,
    refreshFiles,
    loadOlderChat,
    revealLoaded,
    openSettings,
    startRender,
    toast,

    async start(sent = api.sendStartRequests()) {
      // The check takes seconds (it starts programs); the screens need not wait for it. They
      // follow the last known status meanwhile, or show that the check runs, and follow the
      // check once it answers. It is asked for once the page has painted, so that its programs
      // (Node.js, twice) do not compete with the page's start; without a last known status the
      // back end has been checking since it started.
      const current = newestDeps();
      const [known, projects, settings, running] = await Promise.all([
        sent.known,
        sent.projects,
        sent.settings,
        sent.running,
      ]);
      store.dispatch({ type: "started", deps: known, projects, settings });
      running.forEach(takeUp);
      whenIdle(() => {
        if (current()) void refreshDeps(); // unless a Check again came first
      });
      const shown = shownBefore(projects);
      if (shown !== null) await loadProject(shown);
    },

    async copyTemplate(template) {
      let id: string;
      try {
        id = (await api.projectFromTemplate(template.id)).id;
        await listProjects();
      } catch (error) {
        fail(error);
        return;
      }
      await loadProject(id);
      store.dispatch({ type: "templates", open: false });
    },

    async deleteProject(project) {
      const title = translateBackend(project.title);
      const yes = await shell.ask(t("deleteVideoTitle"), t("deleteVideoBody", { title }));
      if (!yes) return;
      const id = project.id;
      try {
        await api.agentCancel(id);
        await api.renderCancel(id);
      } catch {
        return;
      }
      // The back end stops the project's work and waits for its end before the folder goes;
      // meanwhile the project is out of the list, and its work's ends bring no error.
      deleting.add(id);
      store.dispatch({ type: "projects", projects: store.get().projects.filter((p) => p.id !== id) });
      let answered = true;
      try {
        await api.projectDelete(id);
      } catch (error) {
        // Still there unless the deletion got as far as moving the folder (a sentence naming
        // what the trash could not remove); the list below tells.
        answered = false;
        fail(error);
      }
      const current = newestList();
      let projects: ProjectMeta[];
      try {
        projects = await api.projectsList();
      } catch {
        if (!answered) deleting.delete(id);
        return;
      }
      if (projects.some((p) => p.id === id)) deleting.delete(id);
      projects = projects.filter((p) => !deleting.has(p.id));
      if (current()) store.dispatch({ type: "projects", projects });
      if (loadedId() === id) {
        store.dispatch({ type: "unloadIf", id });
        if (projects.length > 0) await loadProject(projects[0].id);
      }
    },

    async openSetup() {
      store.dispatch({ type: "templates", open: false });
      store.dispatch({ type: "setup", open: true });
      await refreshDeps();
    },

    checkWhatsNew() {
      let superseded = false;
      shell
        .appVersion()
        .then((version) => {
          if (superseded) return;
          const entries = whatsNewAfterUpdate(version, localStorage);
          if (entries) store.dispatch({ type: "whatsNew", entries });
        })
        .catch(() => {
          // A missing version or storage ends the check without a word.
        });
      return () => {
        superseded = true;
      };
    },

    openWhatsNew() {
      store.dispatch({ type: "whatsNew", entries: recentChanges() });
    },

    closeWhatsNew() {
      store.dispatch({ type: "whatsNew", entries: null });
    },

    async saveSettings(settings) {
      try {
        store.dispatch({ type: "settings", settings: await api.settingsSet(settings) });
        store.dispatch({ type: "settingsDialog", open: false });
      } catch (error) {
        fail(error);
      }
    },

    async sendPrompt(text, attachments) {
      let id = loadedId();
      if (id === null) id = await createProject();
      if (id === null) return;
      const projectId = id;
      const at = now();
      store.dispatch({
        type: "pendingEntry",
        id: projectId,
        entry: { id: `pending-${at}`, kind: "user", text, activity: [], at },
      });
      await followTurn(projectId, (onEvent) => api.agentSend(projectId, text, attachments, onEvent));
    },

    stopTurn() {
      const id = loadedId();
      if (id !== null) api.agentCancel(id).catch(() => {});
    },

    cancelRender(id) {
      api.renderCancel(id).catch(() => {});
    },

    async saveRenderAs(project) {
      const base = translateBackend(project.title) || "video";
      try {
        const destination = await shell.saveFile({
          defaultPath: `${base}.mp4`,
          filters: [{ name: t("renderFileType"), extensions: ["mp4"] }],
        });
        if (destination === null) return;
        await api.renderSaveAs(project.id, destination);
      } catch (error) {
        fail(error);
      }
    },

    async revealRender(id) {
      try {
        await api.renderReveal(id);
      } catch (error) {
        fail(error);
      }
    },

    listenToBackend() {
      const pending = [
        shell.listen("menu-new-video", () => void createProject()),
        shell.listen("menu-render", () => void startRender()),
        shell.listen("menu-show-in-folder", () => void revealLoaded()),
        shell.listen("menu-settings", () => openSettings()),
        shell.listen<{ error?: string | null } | null>("account-changed", (payload) =>
          store.dispatch({ type: "accountChanged", error: payload?.error ?? null }),
        ),
      ];
      return () => {
        for (const p of pending) p.then((unlisten) => unlisten()).catch(() => {});
      };
    },
  };
}

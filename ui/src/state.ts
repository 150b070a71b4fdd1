// The main view's state, shared by every screen, and the pure rules that change it.
import type { ChangeEntry } from "./about/changes";
import type { ChatEntry, ChatWindow, DepsStatus, LeftOut, LoadedProject, ProjectFiles, ProjectMeta, RenderEvent, Settings } from "./types";

export interface LiveTurn {
  text: string;
  activity: string[];
  /**
   * The turn is over and its project is being loaded again: it stays shown until the history
   * that holds its reply replaces it, so the reply never leaves the screen in between.
   */
  ended?: boolean;
}

export type RenderState =
  | { kind: "idle" }
  | { kind: "rendering"; label: string; percent: number }
  | { kind: "failed"; message: string };

/** A streamed part of a live turn: reply text, or an activity label. */
export type TurnEvent = { text: string } | { label: string };

export type SettingsSection = "account" | null;

export interface ViewState {
  started: boolean;
  settings: Settings | null;
  /** The status the screens follow: none yet, the last known one, or one checked in this run. */
  deps: DepsStatus | null;
  /** `deps` comes from a check made in this run. */
  depsChecked: boolean;
  /** Why the last check failed while no status was known; none once another check is under way. */
  depsFailure: string | null;
  projects: ProjectMeta[];
  loaded: LoadedProject | null;
  liveTurns: Record<string, LiveTurn>;
  renders: Record<string, RenderState>;
  setupOpen: boolean;
  /** Start-up opened the set-up screen and the user has not changed screens since. */
  setupByStart: boolean;
  templatesOpen: boolean;
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  accountNotice: { counter: number; text: string | null };
  /** The entries the what's-new dialog shows while it is open. */
  whatsNew: ChangeEntry[] | null;
  toast: string | null;
}

export const initialState: ViewState = {
  started: false,
  settings: null,
  deps: null,
  depsChecked: false,
  depsFailure: null,
  projects: [],
  loaded: null,
  liveTurns: {},
  renders: {},
  setupOpen: false,
  setupByStart: false,
  templatesOpen: false,
  settingsOpen: false,
  settingsSection: null,
  accountNotice: { counter: 0, text: null },
  whatsNew: null,
  toast: null,
};

export type Action =
  /**
   * The first requests answered. `deps` is the status checked in this run when it came first,
   * else the last known one, else none (the set-up screen then shows that it is checking).
   */
  | { type: "started"; deps: DepsStatus | null; projects: ProjectMeta[]; settings: Settings }
  /** A checked status. */
  | { type: "deps"; deps: DepsStatus }
  /** A check is under way. */
  | { type: "depsChecking" }
  /** A check failed with this sentence. */
  | { type: "depsFailed"; message: string }
  | { type: "projects"; projects: ProjectMeta[] }
  | { type: "settings"; settings: Settings }
  /** With `fresh`, the project replaces what was shown whole (a history changed from outside). */
  | { type: "loaded"; project: LoadedProject; fresh?: boolean }
  | { type: "unloadIf"; id: string }
  | { type: "files"; id: string; files: ProjectFiles; leftOut: LeftOut[] }
  /** The part of the history before entry `before` of the loaded project's. */
  | { type: "olderChat"; id: string; before: number; window: ChatWindow }
  | { type: "pendingEntry"; id: string; entry: ChatEntry }
  | { type: "turnStart"; id: string }
  /** What a turn taken up after a reload had streamed before; replaces the live turn's content. */
  | { type: "turnSnapshot"; id: string; turn: LiveTurn }
  | { type: "turnText"; id: string; text: string }
  | { type: "turnActivity"; id: string; label: string }
  /** A frame's worth of streamed events, applied in order as the two actions above. */
  | { type: "turnEvents"; id: string; events: TurnEvent[] }
  /** The turn is over: kept, ended, while its project is shown (until "loaded" or "turnGone"). */
  | { type: "turnEnd"; id: string }
  /** An ended turn goes, whether or not its project could be loaded again. */
  | { type: "turnGone"; id: string }
  | { type: "render"; id: string; state: RenderState }
  | { type: "renderEvent"; id: string; event: RenderEvent }
  | { type: "setup"; open: boolean }
  | { type: "templates"; open: boolean }
  | { type: "settingsDialog"; open: boolean; section?: SettingsSection }
  | { type: "accountChanged"; error: string | null }
  | { type: "whatsNew"; entries: ChangeEntry[] | null }
  | { type: "toast"; text: string | null };

const loadedId = (s: ViewState) => s.loaded?.meta.id ?? null;

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  const { [key]: _gone, ...rest } = map;
  return rest;
}

/**
 * The project as loaded again, keeping the older entries the user had scrolled back to. They are
 * joined by entry id: only when the new window's first entry is shown, at the place its count of
 * older entries says, does what was shown before it still lead up to it. A history changed from
 * outside (older entries removed) fails that test and stands alone, so no entry shows twice.
 */
export function withOlderChat(before: LoadedProject | null, after: LoadedProject): LoadedProject {
  if (!before || before.meta.id !== after.meta.id || before.chatBefore >= after.chatBefore) return after;
  const first = after.chat[0];
  if (!first) return after;
  const at = before.chat.findIndex((e) => e.id === first.id);
  if (at < 0 || at !== after.chatBefore - before.chatBefore) return after;
  const kept = before.chat.slice(0, at);
  // The shown part ended before the new window begins (the entry sent in this view included).
  if (kept.some((e) => e.id.startsWith("pending-"))) return after;
  return { ...after, chat: [...kept, ...after.chat], chatBefore: before.chatBefore };
}

/**
 * Whether an older window continues what is shown: its next entry is the first one shown. A
 * history changed from outside meanwhile (older entries removed, so every place moved) fails this,
 * and the page then loads the project anew from its newest window.
 */
export function joinsShownChat(shown: LoadedProject, before: number, window: ChatWindow): boolean {
  if (shown.chatBefore !== before) return false;
  const first = shown.chat[0];
  if (!first || window.nextId !== first.id) return false;
  const ids = new Set(shown.chat.map((e) => e.id));
  return !window.chat.some((e) => ids.has(e.id));
}

export function renderStateAfter(event: RenderEvent, before: RenderState): RenderState {
  switch (event.type) {
    case "progress":
      return { kind: "rendering", label: event.label, percent: event.percent };
    case "done":
    case "cancelled":
      return { kind: "idle" };
    case "failed":
      return { kind: "failed", message: event.message };
    default:
      return before;
  }
}

/**
 * The first checked status of the run replaces what start-up showed (the last known status, or
 * none), and the screens follow where it differs: the set-up screen opens when something went
 * missing, and the one start-up opened gives way to the studio when everything is there. Later
 * statuses (Check again, the end of an installation) change no screen.
 */
function followCheck(s: ViewState, deps: DepsStatus): ViewState {
  const next = { ...s, deps, depsChecked: true, depsFailure: null };
  if (!s.started || s.depsChecked) return next;
  if (!deps.ready && s.deps?.ready) return { ...next, setupOpen: true };
  if (deps.ready && s.setupByStart) return { ...next, setupOpen: false, setupByStart: false };
  return next;
}

export function reduce(s: ViewState, a: Action): ViewState {
  switch (a.type) {
    case "started": {
      const setup = a.deps?.ready !== true;
      return {
        ...s,
        deps: a.deps,
        depsChecked: false,
        projects: a.projects,
        started: true,
        settings: a.settings,
        setupOpen: setup || s.setupOpen,
        setupByStart: setup,
      };
    }
    case "deps":
      return followCheck(s, a.deps);
    case "depsChecking":
      return s.depsFailure === null ? s : { ...s, depsFailure: null };
    case "depsFailed":
      // With a status to show, the screens keep it and the toast tells; without one, the set-up
      // screen shows the failure in place of "Checking your computer…", which would never end.
      return s.deps ? { ...s, toast: a.message } : { ...s, depsFailure: a.message };
    case "projects":
      return { ...s, projects: a.projects };
    case "settings":
      return { ...s, settings: a.settings };
    case "loaded": {
      const loaded = a.fresh ? a.project : withOlderChat(s.loaded, a.project);
      // The history now holds the reply of the turn that ended: the two change in one step.
      const id = a.project.meta.id;
      const liveTurns = s.liveTurns[id]?.ended ? without(s.liveTurns, id) : s.liveTurns;
      return { ...s, loaded, liveTurns };
    }
    case "unloadIf":
      return loadedId(s) === a.id ? { ...s, loaded: null } : s;
    case "files":
      return loadedId(s) === a.id && s.loaded ? { ...s, loaded: { ...s.loaded, files: a.files, leftOut: a.leftOut } } : s;
    case "olderChat":
      // Only where it fits: the loaded history still begins at entry `before`, which comes next.
      return loadedId(s) === a.id && s.loaded && joinsShownChat(s.loaded, a.before, a.window)
        ? {
            ...s,
            loaded: { ...s.loaded, chat: [...a.window.chat, ...s.loaded.chat], chatBefore: a.window.chatBefore },
          }
        : s;
    case "pendingEntry":
      return loadedId(s) === a.id && s.loaded
        ? { ...s, loaded: { ...s.loaded, chat: [...s.loaded.chat, a.entry] } }
        : s;
    case "turnStart":
      return { ...s, liveTurns: { ...s.liveTurns, [a.id]: { text: "", activity: [] } } };
    case "turnSnapshot":
      if (!turnRunning(s, a.id)) return s;
      return { ...s, liveTurns: { ...s.liveTurns, [a.id]: { text: a.turn.text, activity: a.turn.activity } } };
    case "turnText": {
      const turn = s.liveTurns[a.id];
      if (!turn || turn.ended) return s;
      const text = turn.text === "" ? a.text : `${turn.text}\n\n${a.text}`;
      return { ...s, liveTurns: { ...s.liveTurns, [a.id]: { ...turn, text } } };
    }
    case "turnActivity": {
      const turn = s.liveTurns[a.id];
      if (!turn || turn.ended) return s;
      return { ...s, liveTurns: { ...s.liveTurns, [a.id]: { ...turn, activity: [...turn.activity, a.label] } } };
    }
    case "turnEvents": {
      if (!turnRunning(s, a.id)) return s;
      return a.events.reduce<ViewState>(
        (next, e) =>
          reduce(next, "text" in e ? { type: "turnText", id: a.id, text: e.text } : { type: "turnActivity", id: a.id, label: e.label }),
        s,
      );
    }
    case "turnEnd": {
      const turn = s.liveTurns[a.id];
      if (!turn) return s;
      if (loadedId(s) !== a.id) return { ...s, liveTurns: without(s.liveTurns, a.id) };
      return { ...s, liveTurns: { ...s.liveTurns, [a.id]: { ...turn, ended: true } } };
    }
    case "turnGone":
      return s.liveTurns[a.id]?.ended ? { ...s, liveTurns: without(s.liveTurns, a.id) } : s;
    case "render":
      return { ...s, renders: { ...s.renders, [a.id]: a.state } };
    case "renderEvent":
      return {
        ...s,
        renders: { ...s.renders, [a.id]: renderStateAfter(a.event, s.renders[a.id] ?? { kind: "idle" }) },
      };
    case "setup":
      return { ...s, setupOpen: a.open, setupByStart: false };
    case "templates":
      return { ...s, templatesOpen: a.open, setupByStart: false };
    case "settingsDialog":
      return a.open
        ? { ...s, settingsOpen: true, settingsSection: a.section ?? null }
        : { ...s, settingsOpen: false };
    case "accountChanged":
      return {
        ...s,
        accountNotice: { counter: s.accountNotice.counter + 1, text: a.error },
        settingsSection: "account",
        settingsOpen: true,
      };
    case "whatsNew":
      return { ...s, whatsNew: a.entries };
    case "toast":
      return { ...s, toast: a.text };
  }
}

// ---- Derived facts -----------------------------------------------------------------------

export function renderStateOf(s: ViewState, id: string): RenderState {
  return s.renders[id] ?? { kind: "idle" };
}

/** A turn of the project runs (one that ended and is still shown does not). */
export function turnRunning(s: ViewState, id: string): boolean {
  const turn = s.liveTurns[id];
  return !!turn && !turn.ended;
}

export function isBusy(s: ViewState, id: string): boolean {
  return turnRunning(s, id) || renderStateOf(s, id).kind === "rendering";
}

export function chatAgent(s: ViewState): string {
  return s.loaded?.meta.agent ?? s.settings?.agent ?? "claude";
}

export function agentInstalled(s: ViewState, agent: string): boolean {
  if (!s.deps) return true;
  return agent === "codex" ? s.deps.codex !== null : s.deps.claude !== null;
}

export function hasIndexHtml(s: ViewState): boolean {
  return !!s.loaded && Object.prototype.hasOwnProperty.call(s.loaded.files, "index.html");
}

export function canRender(s: ViewState): boolean {
  if (!s.loaded) return false;
  const engine = s.deps ? s.deps.engine !== null : true;
  return hasIndexHtml(s) && !turnRunning(s, s.loaded.meta.id) && engine;
}

export function renderBarShown(s: ViewState): boolean {
  if (!s.loaded) return false;
  return hasIndexHtml(s) || renderStateOf(s, s.loaded.meta.id).kind !== "idle";
}

// ---- A small store, so async operations can read the state as it is when their reply arrives.

export interface Store {
  get(): ViewState;
  dispatch(action: Action): void;
  subscribe(listener: () => void): () => void;
}

export function createStore(start: ViewState = initialState): Store {
  let state = start;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch(action) {
      const next = reduce(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

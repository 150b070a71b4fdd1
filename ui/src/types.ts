// Records the back end sends to the page.

export type AgentId = "claude" | "codex" | (string & {});

export interface Settings {
  agent: AgentId;
  claudeModel: string;
  codexModel: string;
  renderQuality: string;
}

export interface DepsStatus {
  node: string | null;
  nodeOk: boolean;
  npm: string | null;
  ffmpeg: string | null;
  engine: string | null;
  engineExpected: string;
  chrome: boolean;
  claude: string | null;
  codex: string | null;
  ready: boolean;
}

export interface ProjectMeta {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  agent: AgentId;
  sessionId?: string | null;
  lastRender?: string | null;
}

export interface ChatEntry {
  id: string;
  kind: "user" | "assistant" | "notice" | (string & {});
  text: string;
  activity: string[];
  attachments?: string[];
  at: number;
}

/** Relative path ("/" separators) to the text of each .html, .css and .js file. */
export type ProjectFiles = Record<string, string>;

/**
 * A composition file the listing left out: one larger than a composition file may be, or the
 * one at which a listing that reached its limits stopped.
 */
export interface LeftOut {
  path: string;
  /** "nameNotText": files in the folder `path` ("" the project folder) whose names are not plain text. */
  why: "tooLarge" | "listingFull" | "nameNotText" | (string & {});
}

/** The reply of project_files. */
export interface ProjectListing {
  files: ProjectFiles;
  leftOut: LeftOut[];
}

/** A part of a history: entries in stored order, and how many older ones come before them. */
export interface ChatWindow {
  chat: ChatEntry[];
  chatBefore: number;
  /** The id of the entry just after the window (null: the window ends the history). */
  nextId?: string | null;
}

export interface LoadedProject {
  meta: ProjectMeta;
  /** The newest part of the history; older entries come with project_chat as the log scrolls up. */
  chat: ChatEntry[];
  /** How many older entries the history holds before `chat`. */
  chatBefore: number;
  files: ProjectFiles;
  leftOut: LeftOut[];
  dir: string;
}

export interface TemplateRecord {
  id: string;
  title: string;
  description: string;
  /** Seconds. */
  duration: number;
}

export interface CodexModel {
  slug: string;
  displayName: string;
}

export type AgentEvent =
  | { type: "session"; id: string }
  | { type: "text"; text: string }
  | { type: "activity"; label: string }
  | { type: "filesChanged" }
  | { type: "error"; message: string }
  | { type: "done"; error: string | null; cancelled: boolean }
  /** First message to a page that takes up a running turn: what it has streamed so far. */
  | { type: "snapshot"; text: string; activity: string[] };

export type RenderEvent =
  | { type: "progress"; stage?: string; label: string; percent: number }
  | { type: "failed"; message: string }
  | { type: "cancelled" }
  | { type: "done"; path?: string };

/** A turn or render that runs now; a page loaded anew follows each of them. */
export interface RunningJob {
  kind: "agent" | "render" | (string & {});
  projectId: string;
}

export type JobEvent = { type: string; [key: string]: unknown };

export type LibraryStatus = Record<string, unknown>;

export interface AccountStatus {
  connected: boolean;
  email: string | null;
  keyHint: string | null;
}

export interface AccountUsage {
  plan: string;
  planName: string;
  periodEnd: string | null;
  voiceUsd: number;
  voicePlanUsd: number;
}

export interface UpdateInfo {
  current: string;
  latest: string;
  available: boolean;
  url: string;
}

// The command layer: one function per back-end command, all through window.__ZT__.
import type { ZtBridge } from "./bridge";
import type {
  AccountStatus,
  AccountUsage,
  AgentEvent,
  ChatWindow,
  CodexModel,
  DepsStatus,
  JobEvent,
  LibraryStatus,
  LoadedProject,
  ProjectListing,
  ProjectMeta,
  RenderEvent,
  RunningJob,
  Settings,
  TemplateRecord,
  UpdateInfo,
} from "./types";

export function bridge(): ZtBridge {
  return window.__ZT__;
}

/** The sentence a rejected call carries, whatever shape the rejection took. */
export function errorMessage(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason !== null && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

export async function call<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await bridge().invoke<T>(name, args ?? {});
  } catch (reason) {
    throw new Error(errorMessage(reason));
  }
}

function channel<T>(onEvent: (message: T) => void) {
  const ch = new (bridge().Channel)<T>();
  ch.onmessage = onEvent;
  return ch;
}

export const settingsGet = () => call<Settings>("settings_get");
export const settingsSet = (settings: Settings) => call<Settings>("settings_set", { settings });

export const projectsList = () => call<ProjectMeta[]>("projects_list");
export const projectCreate = () => call<ProjectMeta>("project_create");
export const projectLoad = (id: string) => call<LoadedProject>("project_load", { id });
export const projectFiles = (id: string) => call<ProjectListing>("project_files", { id });
/** The part of the history just before entry `before`. */
export const projectChat = (id: string, before: number) => call<ChatWindow>("project_chat", { id, before });
export const projectDelete = (id: string) => call<null>("project_delete", { id });
export const projectReveal = (id: string) => call<null>("project_reveal", { id });
export const templatesList = () => call<TemplateRecord[]>("templates_list");
export const projectFromTemplate = (templateId: string) =>
  call<ProjectMeta>("project_from_template", { templateId });

export const agentSend = (
  projectId: string,
  prompt: string,
  attachments: string[],
  onEvent: (event: AgentEvent) => void,
) => call<null>("agent_send", { projectId, prompt, attachments, onEvent: channel(onEvent) });
/**
 * Takes up the project's running turn: a "snapshot", then its messages to its "done". True once
 * it ended, false when none ran.
 */
export const agentWatch = (projectId: string, onEvent: (event: AgentEvent) => void) =>
  call<boolean>("agent_watch", { projectId, onEvent: channel(onEvent) });
export const agentCancel = (projectId: string) => call<unknown>("agent_cancel", { projectId });
export const agentCodexModels = () => call<CodexModel[]>("agent_codex_models");

export const renderStart = (projectId: string, onEvent: (event: RenderEvent) => void) =>
  call<null>("render_start", { projectId, onEvent: channel(onEvent) });
/** Takes up the project's running render: its newest progress, then its messages to the last. */
export const renderWatch = (projectId: string, onEvent: (event: RenderEvent) => void) =>
  call<boolean>("render_watch", { projectId, onEvent: channel(onEvent) });
export const renderCancel = (projectId: string) => call<unknown>("render_cancel", { projectId });
export const renderSaveAs = (projectId: string, destination: string) =>
  call<null>("render_save_as", { projectId, destination });
export const renderReveal = (projectId: string) => call<null>("render_reveal", { projectId });

export const depsStatus = () => call<DepsStatus>("deps_status");
/** The status the last full check found, while it still describes this computer; else null. */
export const depsLastKnown = () => call<DepsStatus | null>("deps_last_known");

/** The turns and renders that run now (work a page before this one started). */
export const jobsRunning = () => call<RunningJob[]>("jobs_running");

/**
 * The page's first requests, sent together: the status last known, the projects, the settings
 * and the work that runs.
 */
export interface StartRequests {
  known: Promise<DepsStatus | null>;
  projects: Promise<ProjectMeta[]>;
  settings: Promise<Settings>;
  running: Promise<RunningJob[]>;
}

export function sendStartRequests(): StartRequests {
  const sent: StartRequests = {
    known: depsLastKnown().catch(() => null),
    projects: projectsList(),
    settings: settingsGet(),
    // Without it the page still starts; it only shows no work it did not start itself.
    running: jobsRunning().catch(() => []),
  };
  // Whoever takes them handles a failure; until then it is no unhandled rejection.
  for (const request of [sent.projects, sent.settings]) request.catch(() => {});
  return sent;
}
export const depsInstallEngine = (onEvent: (event: JobEvent) => void) =>
  call<null>("deps_install_engine", { onEvent: channel(onEvent) });

export const sfxStatus = () => call<LibraryStatus>("sfx_status");
export const sfxDownload = (onEvent: (event: JobEvent) => void) =>
  call<null>("sfx_download", { onEvent: channel(onEvent) });
export const sfxCancel = () => call<null>("sfx_cancel");
export const sfxRemove = () => call<null>("sfx_remove");
export const sfxReveal = () => call<null>("sfx_reveal");
export const sfxAddCustom = (paths: string[]) => call<number>("sfx_add_custom", { paths });
export const sfxRemoveCustom = (id: string) => call<null>("sfx_remove_custom", { id });

export const accountStatus = () => call<AccountStatus>("account_status");
export const accountConnect = (key: string) => call<unknown>("account_connect", { key });
export const accountUsage = () => call<AccountUsage>("account_usage");
export const accountDisconnect = () => call<unknown>("account_disconnect");
export const accountOpenConnect = () => call<null>("account_open_connect");
export const accountOpenPlans = () => call<null>("account_open_plans");
export const updateCheck = () => call<UpdateInfo>("update_check");
export const updateOpen = (url: string | null) => call<null>("update_open", { url });

export function reportSend(error: string, context: string, agent: string | null) {
  return call<null>("report_send", {
    error,
    context,
    agent,
    locale: navigator.language,
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  });
}

// ---- Addresses of local files ----------------------------------------------------------

/** Each segment is encoded, so a file named "a#1.png" still resolves to that file. */
function encodeRelative(path: string): string {
  return path.split("/").map(encodeURIComponent).join("/");
}

export function projectFileSrc(projectDir: string, relativePath: string): string {
  return `${bridge().convertFileSrc(projectDir)}/${encodeRelative(relativePath)}`;
}

export function soundClipSrc(clip: { path: string; downloaded: boolean }): string {
  return clip.downloaded ? bridge().convertFileSrc(clip.path) : clip.path;
}

export function previewHostUrl(): string {
  return bridge().previewUrl;
}

export function previewAssetsBase(projectId: string): string {
  return previewHostUrl().replace(/runtime\.html$/, `assets/${projectId}/`);
}

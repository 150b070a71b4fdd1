// The controller against a fake bridge: the back end's default answers, a store, and frames the
// test runs when it chooses.
import { createController } from "../controller";
import { createStore, initialState } from "../state";
import type { LoadedProject, ProjectMeta } from "../types";
import { installFakeBridge } from "./fakeBridge";
export const meta = (id: string, title = "New video"): ProjectMeta => ({ id, title, createdAt: 1, updatedAt: 1, agent: "claude" });
export const loadedOf = (id: string, chat: LoadedProject["chat"] = []): LoadedProject => ({
  meta: meta(id),
  chat,
  chatBefore: 0,
  files: { "index.html": "<p>" },
  leftOut: [],
  dir: `/d/${id}`,
});

export function setup(handlers: Record<string, (args: any) => unknown> = {}) {
  const fake = installFakeBridge({
    deps_status: () => ({ ready: true, engine: "0.8.200", claude: "1", codex: null }),
    deps_last_known: () => null,
    projects_list: () => [meta("a"), meta("b")],
    settings_get: () => ({ agent: "claude", claudeModel: "", codexModel: "", renderQuality: "looks" }),
    project_load: ({ id }) => loadedOf(id),
    project_create: () => meta("new"),
    project_files: () => ({ files: { "index.html": "<p>changed" }, leftOut: [] }),
    agent_cancel: () => true,
    render_cancel: () => true,
    project_delete: () => null,
    jobs_running: () => [],
    ...handlers,
  });
  const store = createStore(initialState);
  const frames: (() => void)[] = [];
  const controller = createController(store, () => 1000, (run) => void frames.push(run));
  const runFrame = () => frames.splice(0).forEach((run) => run());
  return { fake, store, controller, runFrame };
}

/** A reply the test lets go of later. */
export function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

export const status = (ready: boolean) => ({ ready, engine: ready ? "0.8.200" : null, claude: "1", codex: null });

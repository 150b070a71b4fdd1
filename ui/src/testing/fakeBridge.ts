// A scripted window.__ZT__ for unit tests: commands answer from handlers, every call is recorded.
import type { ZtBridge, ZtChannel, ZtDragDropEvent, ZtEvent } from "../bridge";

type Handler = (args: Record<string, any>) => unknown;

export interface FakeBridge extends ZtBridge {
  calls: { name: string; args: Record<string, any> }[];
  handlers: Record<string, Handler>;
  askAnswers: boolean[];
  asked: { message: string; options: unknown }[];
  saveAnswer: string | null;
  emit(event: string, payload?: unknown): void;
  drop(event: ZtDragDropEvent): void;
  names(): string[];
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  let nextId = 1;
  class Channel<T> implements ZtChannel<T> {
    onmessage: ((message: T) => void) | null = null;
    readonly id = nextId++;
    toJSON() {
      return `__ZT_CHANNEL__:${this.id}`;
    }
  }
  const listeners = new Map<string, Set<(e: ZtEvent) => void>>();
  const dropHandlers = new Set<(e: ZtDragDropEvent) => void>();
  const fake: FakeBridge = {
    calls: [],
    handlers,
    askAnswers: [],
    asked: [],
    saveAnswer: null,
    async invoke<T>(name: string, args: Record<string, unknown> = {}) {
      fake.calls.push({ name, args });
      const handler = fake.handlers[name];
      if (!handler) throw `No handler for ${name}`;
      return (await handler(args)) as T;
    },
    Channel: Channel as unknown as ZtBridge["Channel"],
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler as (e: ZtEvent) => void);
      return () => set.delete(handler as (e: ZtEvent) => void);
    },
    convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    dialog: {
      open: async () => null,
      save: async () => fake.saveAnswer,
      ask: async (message, options) => {
        fake.asked.push({ message, options });
        return fake.askAnswers.shift() ?? false;
      },
    },
    openUrl: async () => {},
    getVersion: async () => "5.0.6",
    startDragging: async () => {},
    toggleMaximize: async () => {},
    async onDragDrop(handler) {
      dropHandlers.add(handler);
      return () => dropHandlers.delete(handler);
    },
    previewUrl: "ztpreview://localhost/runtime.html",
    emit(event, payload = null) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    drop(event) {
      for (const h of dropHandlers) h(event);
    },
    names: () => fake.calls.map((c) => c.name),
  };
  (globalThis as any).window = { __ZT__: fake };
  return fake;
}

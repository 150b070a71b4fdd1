// A scripted stand-in for the desktop shell's window.__ZT__, injected before the page's own
// scripts. It keeps a tiny in-memory back end (projects, chat, files) and lets the test hold
// calls open, send channel messages, emit events and answer dialogs through window.__fake.
(() => {
  const config = window.__fakeConfig || {};
  const now = () => Date.now();
  const fake = {
    calls: [],
    violations: [],
    projects: (config.projects || []).map((p) => ({ ...p })),
    chats: config.chats || {},
    files: config.files || {},
    leftOut: config.leftOut || {},
    templates: config.templates || [],
    fail: { ...(config.fail || {}) },
    hold: { ...(config.hold || {}) },
    held: {},
    channels: {},
    allChannels: {},
    deps: config.deps || {
      node: "v22.12.0", nodeOk: true, npm: "10.9.0", ffmpeg: "6.1.1", engine: "0.8.200",
      engineExpected: "0.8.200", chrome: true, claude: "2.1.0 (Claude Code)", codex: null, ready: true,
    },
    settings: config.settings || { agent: "claude", claudeModel: "", codexModel: "", renderQuality: "looks" },
    account: config.account || { connected: false, email: null, keyHint: null },
    usage: config.usage || { plan: "pro", planName: "Pro", periodEnd: null, voiceUsd: 0.72, voicePlanUsd: 0.72 },
    opened: [],
    askAnswer: true,
    asked: [],
    saveAnswer: null,
    openAnswer: null,
    // The sound-effects library: the status sfx_status answers (none: the service is out of
    // reach), and the count sfx_add_custom answers.
    sfx: config.sfx ? JSON.parse(JSON.stringify(config.sfx)) : null,
    sfxAdded: config.sfxAdded ?? 0,
    listeners: {},
    dropHandlers: [],
    nextId: 1,
  };
  window.__fake = fake;
  document.addEventListener("securitypolicyviolation", (e) => {
    fake.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });

  const channelsById = new Map();
  let nextChannel = 1;
  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      channelsById.set(this.id, this);
    }
    toJSON() {
      return `__ZT_CHANNEL__:${this.id}`;
    }
  }

  const meta = (id) => fake.projects.find((p) => p.id === id);
  const noProject = () => {
    throw "That project no longer exists.";
  };
  // The history reaches the page a window at a time, newest first, as the back end sends it.
  const chatWindow = (id, before) => {
    const all = fake.chats[id] || [];
    const to = Math.min(before ?? all.length, all.length);
    const from = Math.max(0, to - 100);
    return { chat: all.slice(from, to), chatBefore: from, nextId: all[to]?.id ?? null };
  };
  const backend = {
    deps_status: () => fake.deps,
    // The status the last full check found (none: a new user, or a computer that changed).
    deps_last_known: () => config.lastKnown ?? null,
    settings_get: () => fake.settings,
    // No work runs before the page under test starts its own.
    jobs_running: () => [],
    settings_set: ({ settings }) => (fake.settings = settings),
    projects_list: () => [...fake.projects].sort((a, b) => b.updatedAt - a.updatedAt),
    project_create: () => {
      const id = `p${fake.nextId++}-${now()}`;
      const p = { id, title: "New video", createdAt: now(), updatedAt: now() + fake.nextId, agent: fake.settings.agent };
      fake.projects.push(p);
      fake.chats[id] = [];
      fake.files[id] = {};
      return p;
    },
    project_load: ({ id }) => {
      const m = meta(id) || noProject();
      return {
        meta: m,
        ...chatWindow(id),
        files: fake.files[id] || {},
        leftOut: fake.leftOut[id] || [],
        dir: `/home/user/.local/share/app.zentrope.desktop/projects/${id}`,
      };
    },
    project_chat: ({ id, before }) => (meta(id) ? chatWindow(id, before) : noProject()),
    project_files: ({ id }) => (meta(id) ? { files: fake.files[id] || {}, leftOut: fake.leftOut[id] || [] } : noProject()),
    project_delete: ({ id }) => {
      if (!meta(id)) noProject();
      fake.projects = fake.projects.filter((p) => p.id !== id);
      return null;
    },
    project_reveal: ({ id }) => (meta(id) ? null : noProject()),
    templates_list: () => fake.templates,
    project_from_template: ({ templateId }) => {
      const template = fake.templates.find((t) => t.id === templateId);
      if (!template) throw "That template does not exist.";
      const p = backend.project_create();
      p.title = template.title;
      fake.files[p.id] = { "index.html": `<div id="root">${template.title}</div>` };
      return p;
    },
    agent_send: () => null,
    agent_cancel: () => true,
    render_start: () => null,
    render_cancel: () => true,
    render_save_as: () => null,
    render_reveal: () => null,
    report_send: () => null,
    sfx_status: () => {
      if (!fake.sfx) throw "Could not reach zentrope.app to load the sound effects.";
      return fake.sfx;
    },
    sfx_download: () => null,
    sfx_cancel: () => null,
    sfx_remove: () => null,
    sfx_reveal: () => null,
    sfx_add_custom: () => fake.sfxAdded,
    sfx_remove_custom: ({ id }) => {
      if (fake.sfx) fake.sfx.clips = fake.sfx.clips.filter((c) => !(c.custom && c.id === id));
      return null;
    },
    // Set-up, settings, account and About.
    deps_install_engine: () => null,
    agent_codex_models: () => config.codexModels || [],
    account_status: () => fake.account,
    account_usage: () => fake.usage,
    account_connect: ({ key }) => {
      fake.account = { connected: true, email: null, keyHint: `${key.slice(0, 7)}...${key.slice(-4)}` };
      return fake.account;
    },
    account_disconnect: () => (fake.account = { connected: false, email: null, keyHint: null }),
    account_open_connect: () => null,
    account_open_plans: () => null,
    update_check: () => config.update || { current: "5.0.6", latest: "5.0.6", available: false, url: "https://zentrope.app" },
    update_open: () => null,
  };

  /** The in-memory back end itself, to answer a held call with what it would have answered. */
  fake.backend = backend;
  fake.channel = (name) => channelsById.get(fake.channels[name]);
  fake.send = (name, message) => {
    const ch = fake.channel(name);
    if (ch && ch.onmessage) ch.onmessage(JSON.parse(JSON.stringify(message)));
  };
  /** Sends on the first channel of `name`, e.g. a render still running when a second start was refused. */
  fake.sendFirst = (name, message) => {
    const ch = channelsById.get((fake.allChannels[name] || [])[0]);
    if (ch && ch.onmessage) ch.onmessage(JSON.parse(JSON.stringify(message)));
  };
  fake.release = (name, value = null) => {
    const waiting = fake.held[name];
    delete fake.held[name];
    if (waiting) waiting.resolve(value);
  };
  fake.reject = (name, sentence) => {
    const waiting = fake.held[name];
    delete fake.held[name];
    if (waiting) waiting.reject(new Error(sentence));
  };
  fake.emit = (event, payload = null) => {
    for (const handler of fake.listeners[event] || []) handler({ event, payload });
  };
  fake.drop = (event) => {
    for (const handler of fake.dropHandlers) handler(event);
  };
  fake.names = () => fake.calls.map((c) => c.name);

  window.__ZT__ = {
    Channel,
    previewUrl: config.previewUrl || "ztpreview://localhost/runtime.html",
    async invoke(name, args = {}) {
      // Arguments cross the bridge as JSON, as they do in the app.
      const wire = JSON.parse(JSON.stringify(args));
      fake.calls.push({ name, args: wire });
      for (const value of Object.values(wire)) {
        if (typeof value === "string" && value.startsWith("__ZT_CHANNEL__:")) {
          fake.channels[name] = Number(value.slice("__ZT_CHANNEL__:".length));
          (fake.allChannels[name] ||= []).push(fake.channels[name]);
        }
      }
      await Promise.resolve();
      if (fake.fail[name] !== undefined) {
        const sentence = fake.fail[name];
        if (!fake.hold[name]) throw new Error(sentence);
      }
      if (fake.hold[name]) {
        return new Promise((resolve, reject) => {
          fake.held[name] = { resolve, reject };
        });
      }
      const body = backend[name];
      if (!body) throw new Error(`Unknown command: ${name}`);
      try {
        return JSON.parse(JSON.stringify(body(wire) ?? null));
      } catch (error) {
        throw error instanceof Error ? error : new Error(String(error));
      }
    },
    async listen(event, handler) {
      (fake.listeners[event] ||= []).push(handler);
      return () => {
        fake.listeners[event] = fake.listeners[event].filter((h) => h !== handler);
      };
    },
    convertFileSrc: (path) => `ztasset://localhost/${encodeURIComponent(path)}`,
    dialog: {
      async open(options) {
        fake.calls.push({ name: "dialog.open", args: options });
        return fake.openAnswer;
      },
      async save(options) {
        fake.calls.push({ name: "dialog.save", args: options });
        return fake.saveAnswer;
      },
      async ask(message, options) {
        fake.asked.push({ message, options });
        return fake.askAnswer;
      },
    },
    async openUrl(url) {
      fake.opened.push(url);
    },
    async getVersion() {
      return "5.0.6";
    },
    async startDragging() {
      fake.calls.push({ name: "startDragging", args: {} });
    },
    async toggleMaximize() {
      fake.calls.push({ name: "toggleMaximize", args: {} });
    },
    async onDragDrop(handler) {
      fake.dropHandlers.push(handler);
      return () => {
        fake.dropHandlers = fake.dropHandlers.filter((h) => h !== handler);
      };
    },
  };
})();

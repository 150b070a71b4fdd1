// The page's side of the conversation with the preview host page, which runs in a sandboxed
// frame and is reached only through posted messages.

export interface LintReport {
  errors: string[];
  warnings: string[];
}

export const NO_ANSWER = "The preview took too long to respond.";
export const LINT_NO_ANSWER = "The linter did not answer in time.";

interface MessageSource {
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

export interface PreviewBridgeOptions {
  /** How long a request waits for its answer, counted from the post. */
  timeoutMs?: number;
  /** How often "hello" is repeated until the host page answers. */
  helloIntervalMs?: number;
  /** Where the page's messages arrive; the frame's own window by default. */
  host?: MessageSource;
}

type Answer = Record<string, unknown>;

export class PreviewBridge {
  private readonly frame: HTMLIFrameElement;
  private readonly onError: (message: string) => void;
  private readonly timeoutMs: number;
  private readonly host: MessageSource;
  private nextId = 1;
  private readonly pending = new Map<number, (answer: Answer | null) => void>();
  private ready = false;
  private readonly readySignal: Promise<void>;
  private markReady!: () => void;
  private hello: ReturnType<typeof setInterval> | null;
  private readonly listener = (event: MessageEvent) => this.onMessage(event);

  constructor(frame: HTMLIFrameElement, onError: (message: string) => void, options: PreviewBridgeOptions = {}) {
    this.frame = frame;
    this.onError = onError;
    this.timeoutMs = options.timeoutMs ?? 20_000;
    this.host = options.host ?? (frame.ownerDocument?.defaultView as MessageSource | null) ?? window;
    this.readySignal = new Promise<void>((resolve) => {
      this.markReady = resolve;
    });
    this.host.addEventListener("message", this.listener);
    this.hello = setInterval(() => this.post({ type: "hello" }), options.helloIntervalMs ?? 100);
  }

  load(html: string, rootId: string): Promise<string | null> {
    return this.request({ type: "load", html, rootId }).then((answer) => (answer ? errorOf(answer) : NO_ANSWER));
  }

  check(times: number[]): Promise<string | null> {
    return this.request({ type: "check", times }).then((answer) => (answer ? errorOf(answer) : NO_ANSWER));
  }

  /** Stops the composition shown (its sound included) and shows nothing. */
  clear(): Promise<void> {
    return this.request({ type: "clear" }).then(() => undefined);
  }

  lint(html: string): Promise<LintReport> {
    return this.request({ type: "lint", html }).then((answer) => {
      const report = answer?.report as Partial<LintReport> | undefined;
      if (!answer || !report) return { errors: [], warnings: [LINT_NO_ANSWER] };
      return { errors: report.errors ?? [], warnings: report.warnings ?? [] };
    });
  }

  destroy(): void {
    this.stopHello();
    this.host.removeEventListener("message", this.listener);
  }

  private stopHello() {
    if (this.hello !== null) clearInterval(this.hello);
    this.hello = null;
  }

  private post(message: Record<string, unknown>) {
    // Only the frame's window; the host page has an opaque origin, hence "*".
    this.frame.contentWindow?.postMessage(message, "*");
  }

  private async request(message: Record<string, unknown>): Promise<Answer | null> {
    await this.readySignal;
    const id = this.nextId++;
    return new Promise<Answer | null>((resolve) => {
      const limit = setTimeout(() => {
        this.pending.delete(id);
        resolve(null);
      }, this.timeoutMs);
      this.pending.set(id, (answer) => {
        clearTimeout(limit);
        this.pending.delete(id);
        resolve(answer);
      });
      this.post({ ...message, id });
    });
  }

  private onMessage(event: MessageEvent) {
    // Only the host page itself; a composition inside it is another window.
    if (!event.source || event.source !== this.frame.contentWindow) return;
    const data = event.data as Answer | null;
    if (!data || typeof data !== "object") return;
    switch (data.type) {
      case "ready":
        if (!this.ready) {
          this.ready = true;
          this.stopHello();
          this.markReady();
        }
        break;
      case "done":
      case "linted":
        if (typeof data.id === "number") this.pending.get(data.id)?.(data);
        break;
      case "error":
        if (typeof data.message === "string" && data.message !== "") this.onError(data.message);
        break;
      default:
        break;
    }
  }
}

function errorOf(answer: Answer): string | null {
  return typeof answer.error === "string" ? answer.error : null;
}

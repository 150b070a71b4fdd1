import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LINT_NO_ANSWER, NO_ANSWER, PreviewBridge } from "./PreviewBridge";

// The frame's window records what the page posts; the page's window delivers messages.
function setup(options: { timeoutMs?: number } = {}) {
  const posted: Record<string, unknown>[] = [];
  const frameWindow = { postMessage: (message: Record<string, unknown>) => posted.push(message) };
  const listeners = new Set<(event: MessageEvent) => void>();
  const host = {
    addEventListener: (_: "message", fn: (event: MessageEvent) => void) => listeners.add(fn),
    removeEventListener: (_: "message", fn: (event: MessageEvent) => void) => listeners.delete(fn),
  };
  const frame = { contentWindow: frameWindow } as unknown as HTMLIFrameElement;
  const errors: string[] = [];
  const bridge = new PreviewBridge(frame, (m) => errors.push(m), { host, timeoutMs: options.timeoutMs ?? 1000 });
  const deliver = (data: unknown, source: unknown = frameWindow) =>
    listeners.forEach((fn) => fn({ data, source } as MessageEvent));
  const requests = () => posted.filter((m) => m.type !== "hello");
  return { bridge, posted, requests, deliver, errors, listeners };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("PreviewBridge", () => {
  it("says hello until the host page is ready, then sends waiting requests in order", async () => {
    const { bridge, posted, requests, deliver } = setup();
    const load = bridge.load("<html>", "main");
    const check = bridge.check([0, 1]);
    await vi.advanceTimersByTimeAsync(350);
    expect(posted).toEqual([{ type: "hello" }, { type: "hello" }, { type: "hello" }]);

    deliver({ type: "ready" });
    await vi.advanceTimersByTimeAsync(0);
    expect(requests()).toEqual([
      { type: "load", html: "<html>", rootId: "main", id: 1 },
      { type: "check", times: [0, 1], id: 2 },
    ]);
    await vi.advanceTimersByTimeAsync(500);
    expect(posted.filter((m) => m.type === "hello")).toHaveLength(3);

    deliver({ type: "done", id: 2, error: null });
    deliver({ type: "done", id: 1, error: "Error: boom" });
    await expect(load).resolves.toBe("Error: boom");
    await expect(check).resolves.toBeNull();
  });

  it("counts the time limit from the post and drops a late answer", async () => {
    const { bridge, deliver } = setup({ timeoutMs: 1000 });
    const lint = bridge.lint("<html>");
    const load = bridge.load("<html>", "main");
    await vi.advanceTimersByTimeAsync(5000); // waiting for "ready" does not count
    deliver({ type: "ready" });
    await vi.advanceTimersByTimeAsync(999);
    deliver({ type: "linted", id: 1, report: { errors: ["e (code)"], warnings: [] } });
    await expect(lint).resolves.toEqual({ errors: ["e (code)"], warnings: [] });
    await vi.advanceTimersByTimeAsync(1);
    await expect(load).resolves.toBe(NO_ANSWER);
    deliver({ type: "done", id: 2, error: "late" });

    const silentLint = bridge.lint("<html>");
    await vi.advanceTimersByTimeAsync(1000);
    await expect(silentLint).resolves.toEqual({ errors: [], warnings: [LINT_NO_ANSWER] });
  });

  it("passes on unsolicited errors from the host page only", async () => {
    const { bridge, deliver, errors, listeners } = setup();
    deliver({ type: "error", message: "TypeError: x is undefined" });
    deliver({ type: "error", message: "" });
    deliver({ type: "error", message: "forged" }, { postMessage() {} });
    deliver({ type: "error", message: "no source" }, null);
    deliver("error");
    deliver({ type: "ready" }, { postMessage() {} });
    expect(errors).toEqual(["TypeError: x is undefined"]);

    bridge.destroy();
    expect(listeners.size).toBe(0);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { frameBatch, streamFrame, STREAM_INTERVAL_MS } from "./frameBatch";

function manualFrames() {
  const queued: (() => void)[] = [];
  return {
    schedule: (run: () => void) => void queued.push(run),
    runFrame: () => queued.splice(0).forEach((run) => run()),
    pending: () => queued.length,
  };
}

describe("frameBatch", () => {
  it("hands out everything pushed within a frame together, in order, once", () => {
    const frames = manualFrames();
    const seen: number[][] = [];
    const batch = frameBatch<number>((items) => seen.push(items), frames.schedule);
    for (let i = 0; i < 50; i++) batch.push(i);
    expect(frames.pending()).toBe(1);
    expect(seen).toEqual([]);
    frames.runFrame();
    expect(seen).toEqual([Array.from({ length: 50 }, (_, i) => i)]);
    frames.runFrame();
    expect(seen.length).toBe(1);
    batch.push(50);
    frames.runFrame();
    expect(seen).toEqual([Array.from({ length: 50 }, (_, i) => i), [50]]);
  });

  it("flushes on demand, and the frame that follows finds nothing left", () => {
    const frames = manualFrames();
    const seen: string[][] = [];
    const batch = frameBatch<string>((items) => seen.push(items), frames.schedule);
    batch.push("a");
    batch.push("b");
    batch.flush();
    expect(seen).toEqual([["a", "b"]]);
    frames.runFrame();
    batch.flush();
    expect(seen).toEqual([["a", "b"]]);
  });
});

describe("streamFrame", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("runs at a frame, then no sooner than the stream interval after the last run", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "performance"] });
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => setTimeout(() => run(performance.now()), 16));
    const ran: number[] = [];
    const mark = () => ran.push(performance.now());
    vi.advanceTimersByTime(STREAM_INTERVAL_MS);
    const start = performance.now();
    streamFrame(mark);
    vi.advanceTimersByTime(16);
    expect(ran).toEqual([start + 16]);
    streamFrame(mark);
    vi.advanceTimersByTime(STREAM_INTERVAL_MS - 1);
    expect(ran.length).toBe(1);
    vi.advanceTimersByTime(1 + 16);
    expect(ran.length).toBe(2);
    expect(ran[1] - ran[0]).toBeGreaterThanOrEqual(STREAM_INTERVAL_MS);
  });
});

// Hands out collected items together: a turn can stream dozens of events a second, and each
// update of the view costs a layout and a paint of the chat. Where WebKitGTK draws without
// compositing, a frame in which the chat repaints beside the playing preview costs about as much
// as two frames of the preview alone, so streamed text reaches the view a few times a second,
// which still reads as streaming, rather than at every frame.

export type Schedule = (run: () => void) => void;

/** The least time between two streamed updates of the view. */
export const STREAM_INTERVAL_MS = 200;

let lastFrameRun = -Infinity;

/**
 * The next animation frame at least STREAM_INTERVAL_MS after the last one this ran at (a short
 * timer where there are no frames, as in tests).
 */
export const streamFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame !== "function") {
    setTimeout(run, 16);
    return;
  }
  const wait = Math.max(0, lastFrameRun + STREAM_INTERVAL_MS - performance.now());
  setTimeout(
    () =>
      requestAnimationFrame((now) => {
        lastFrameRun = now;
        run();
      }),
    wait,
  );
};

export interface FrameBatch<T> {
  push(item: T): void;
  /** Hands out what has been collected now, without waiting for the frame. */
  flush(): void;
}

export function frameBatch<T>(apply: (items: T[]) => void, schedule: Schedule = streamFrame): FrameBatch<T> {
  let items: T[] = [];
  let scheduled = false;
  const flush = () => {
    scheduled = false;
    if (items.length === 0) return;
    const batch = items;
    items = [];
    apply(batch);
  };
  return {
    push(item) {
      items.push(item);
      if (scheduled) return;
      scheduled = true;
      schedule(flush);
    },
    flush,
  };
}

// Hands out collected items together, at most once per frame: a turn can stream dozens of
// events a second, and each update of the view costs a layout and a paint of the chat.

export type Schedule = (run: () => void) => void;

/** The next animation frame (a short timer where there are no frames, as in tests). */
export const nextFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => run());
  else setTimeout(run, 16);
};

export interface FrameBatch<T> {
  push(item: T): void;
  /** Hands out what has been collected now, without waiting for the frame. */
  flush(): void;
}

export function frameBatch<T>(apply: (items: T[]) => void, schedule: Schedule = nextFrame): FrameBatch<T> {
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

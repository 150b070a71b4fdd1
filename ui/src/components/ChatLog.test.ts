import { describe, expect, it } from "vitest";
import { CHAT_FIRST, CHAT_SLICE, CHAT_STEP, moreShown } from "./ChatLog";

describe("mounting a long chat", () => {
  it("starts with about a screen, fills the newest slice a step at each idle moment, then grows a step per visit to the top", () => {
    let shown = CHAT_FIRST;
    expect(shown).toBeLessThan(CHAT_SLICE);
    const steps = [];
    while (shown < CHAT_SLICE) {
      const next = moreShown(shown, "idle");
      expect(next - shown).toBeLessThanOrEqual(CHAT_STEP);
      steps.push(next);
      shown = next;
    }
    expect(shown).toBe(CHAT_SLICE);
    expect(steps.length).toBeGreaterThan(1);
    expect(moreShown(shown, "idle")).toBe(CHAT_SLICE); // a late idle call changes nothing
    shown = moreShown(shown, "older");
    expect(shown).toBe(CHAT_SLICE + CHAT_STEP);
    expect(moreShown(shown, "idle")).toBe(CHAT_SLICE + CHAT_STEP);
  });
});

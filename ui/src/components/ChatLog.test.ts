import { describe, expect, it } from "vitest";
import { CHAT_FIRST, CHAT_SLICE, moreShown } from "./ChatLog";

describe("mounting a long chat", () => {
  it("starts with about a screen, fills the newest slice once idle, then grows a slice per visit to the top", () => {
    let shown = CHAT_FIRST;
    expect(shown).toBeLessThan(CHAT_SLICE);
    shown = moreShown(shown, "idle");
    expect(shown).toBe(CHAT_SLICE);
    expect(moreShown(shown, "idle")).toBe(CHAT_SLICE); // a late idle call changes nothing
    shown = moreShown(shown, "older");
    expect(shown).toBe(2 * CHAT_SLICE);
    expect(moreShown(shown, "idle")).toBe(2 * CHAT_SLICE);
  });
});

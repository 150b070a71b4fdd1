import { describe, expect, it } from "vitest";
import type { ChatEntry } from "../types";
import { CHAT_FIRST, CHAT_SLICE, CHAT_STEP, CHAT_STEP_TEXT, moreShown } from "./ChatLog";

const chatOf = (count: number, textLength: number): ChatEntry[] =>
  Array.from({ length: count }, (_, i) => ({ id: `e${i}`, kind: "user", text: "w".repeat(textLength), activity: [], at: i }));

describe("mounting a long chat", () => {
  it("mounts a step of about a screen of text at a time", () => {
    const cases = [
      // name, entries, text of each, first, after idle moments until the slice is full
      { name: "short entries", chat: chatOf(1000, 80), first: CHAT_FIRST, step: CHAT_STEP },
      { name: "long entries", chat: chatOf(1000, 4000), first: 1, step: 1 },
      { name: "entries longer than a step", chat: chatOf(1000, 3 * CHAT_STEP_TEXT), first: 1, step: 1 },
      { name: "middling entries", chat: chatOf(1000, 1000), first: 6, step: 6 },
    ];
    for (const c of cases) {
      let shown = moreShown(c.chat, 0, "first");
      expect(shown, c.name).toBe(c.first);
      while (shown < CHAT_SLICE) {
        const next = moreShown(c.chat, shown, "idle");
        expect(next - shown, c.name).toBe(Math.min(c.step, CHAT_SLICE - shown));
        shown = next;
      }
      expect(moreShown(c.chat, shown, "idle"), `${c.name}: a late idle moment changes nothing`).toBe(CHAT_SLICE);
      expect(moreShown(c.chat, shown, "older") - shown, c.name).toBe(c.step);
    }
  });

  it("stops at what was received", () => {
    const chat = chatOf(5, 10);
    expect(moreShown(chat, 0, "first")).toBe(5);
    expect(moreShown(chat, 5, "older")).toBe(5);
    expect(moreShown([], 0, "first")).toBe(0);
  });
});

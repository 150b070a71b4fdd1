import { describe, expect, it } from "vitest";
import { CLAUDE_MODELS, DEFAULT_OPTION, codexOptions, offeredOptions } from "./modelOptions";
import { meterPercent, minuteFigure, minutesSentence, narrationMinutes, renewalDate } from "./usage";

describe("narration minutes", () => {
  it("turns an amount into minutes, a sentence and a meter", () => {
    const cases: [number, number, string, number | undefined, string][] = [
      [0.072, 1, "narrationOneMinute", undefined, "1 min"],
      [0.72, 10, "narrationMinutes", 10, "10 min"],
      [0.00001, 0, "narrationLessThanMinute", undefined, "0 min"],
      [0, 0, "narrationNone", undefined, "0 min"],
      [-3, 0, "narrationNone", undefined, "0 min"],
      [0.144, 2, "narrationMinutes", 2, "2 min"],
      // 0.0719 / 0.00008 = 898.75 → 899 characters: still under a minute.
      [0.0719, 0, "narrationLessThanMinute", undefined, "0 min"],
    ];
    for (const [usd, minutes, key, value, figure] of cases) {
      expect(narrationMinutes(usd), String(usd)).toBe(minutes);
      expect(minutesSentence(usd)).toEqual(value === undefined ? { key } : { key, minutes: value });
      expect(minuteFigure(usd)).toBe(figure);
    }
  });

  it("fills the meter by the share left, within 0 to 100 and full without a plan amount", () => {
    expect(meterPercent(0.072, 0.72)).toBeCloseTo(10);
    expect(meterPercent(2, 1)).toBe(100);
    expect(meterPercent(-1, 1)).toBe(0);
    expect(meterPercent(0.5, 0)).toBe(100);
  });

  it("writes the renewal date as month and day in the current language", () => {
    expect(renewalDate("2026-01-15T12:00:00Z", "en")).toBe("January 15");
    expect(renewalDate("2026-01-15T12:00:00Z", "es")).toBe("15 de enero");
    expect(renewalDate(null, "en")).toBeNull();
    expect(renewalDate("soon", "en")).toBeNull();
  });
});

describe("model options", () => {
  it("offers Default always and a stored value that is no option last", () => {
    expect(offeredOptions(CLAUDE_MODELS, "opus")).toEqual(CLAUDE_MODELS);
    expect(offeredOptions(CLAUDE_MODELS, "claude-3-custom").at(-1)).toEqual({ value: "claude-3-custom", label: "claude-3-custom" });
    expect(offeredOptions([{ value: "gpt-5", label: "GPT-5" }], "")).toEqual([DEFAULT_OPTION, { value: "gpt-5", label: "GPT-5" }]);
  });

  it("takes the agent's list in its order and keeps the options when it is empty", () => {
    const models = [
      { slug: "gpt-5-codex", displayName: "GPT-5 Codex" },
      { slug: "gpt-5", displayName: "" },
    ];
    const options = codexOptions([DEFAULT_OPTION], models);
    expect(options).toEqual([DEFAULT_OPTION, { value: "gpt-5-codex", label: "GPT-5 Codex" }, { value: "gpt-5", label: "" }]);
    expect(codexOptions(options, [])).toBe(options);
    // An empty list leaves only Default and the stored value.
    expect(offeredOptions(codexOptions([DEFAULT_OPTION], []), "o3")).toEqual([DEFAULT_OPTION, { value: "o3", label: "o3" }]);
  });
});

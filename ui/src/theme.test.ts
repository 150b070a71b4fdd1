import { describe, expect, it } from "vitest";
import { readThemePreference, resolveTheme } from "./theme";

describe("theme", () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    [null, true, "dark"],
    [null, false, "light"],
    ["Dark", true, "dark"],
    ["Dark", false, "light"],
    ["sepia", true, "dark"],
  ])("stored %s with the system dark=%s gives %s", (stored, systemDark, theme) => {
    expect(resolveTheme(readThemePreference(storage(stored)), systemDark)).toBe(theme);
  });

  it("treats an unreadable storage as no preference", () => {
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
    };
    expect(readThemePreference(broken)).toBe("auto");
  });
});

import { describe, expect, it } from "vitest";
import { CHANGES } from "./changes";
import { LAST_SEEN_KEY, compareVersions, recentChanges, whatsNewAfterUpdate } from "./whatsNew";

function memoryStorage(start: Record<string, string> = {}) {
  const data = new Map(Object.entries(start));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

describe("version order", () => {
  it("compares numbers from the left, a missing number counting as 0", () => {
    const cases: [string, string, number][] = [
      ["5.0.10", "5.0.6", 1],
      ["5.0.6", "5.0.6.0", 0],
      ["5.1", "5.0.9", 1],
      ["4.99.99", "5.0.6", -1],
      ["5", "5.0.0", 0],
    ];
    for (const [a, b, sign] of cases) expect(Math.sign(compareVersions(a, b)), `${a} ${b}`).toBe(sign);
  });
});

describe("what's new after an update", () => {
  it("stores the version on the first run and shows nothing", () => {
    const storage = memoryStorage();
    expect(whatsNewAfterUpdate("5.0.6", storage)).toBeNull();
    expect(storage.data.get(LAST_SEEN_KEY)).toBe("5.0.6");
  });

  it("shows the versions since the stored one, newest first", () => {
    const storage = memoryStorage({ [LAST_SEEN_KEY]: "5.0.3" });
    expect(whatsNewAfterUpdate("5.0.6", storage)?.map((e) => e.version)).toEqual(["5.0.6", "5.0.5", "5.0.4"]);
    expect(storage.data.get(LAST_SEEN_KEY)).toBe("5.0.6");
    expect(whatsNewAfterUpdate("5.0.6", storage)).toBeNull();
  });

  it("shows nothing when the stored version is as new or newer, numbers compared", () => {
    for (const seen of ["5.0.6", "5.0.10"]) {
      const storage = memoryStorage({ [LAST_SEEN_KEY]: seen });
      expect(whatsNewAfterUpdate("5.0.6", storage)).toBeNull();
      expect(storage.data.get(LAST_SEEN_KEY)).toBe(seen);
    }
  });

  it("ends on a storage that fails", () => {
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => {} };
    expect(() => whatsNewAfterUpdate("5.0.6", broken)).toThrow();
  });

  it("opens by hand with the five newest versions", () => {
    expect(recentChanges().map((e) => e.version)).toEqual(["5.0.6", "5.0.5", "5.0.4", "5.0.3", "5.0.2"]);
    expect(CHANGES.flatMap((e) => e.changes)).toHaveLength(25);
  });
});

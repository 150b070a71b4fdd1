import { describe, expect, it } from "vitest";
import {
  ALL,
  applyDownloadEvent,
  boxState,
  categories,
  durationText,
  percent,
  shownClips,
  sizeText,
  type ClipStatus,
  type LibraryStatus,
} from "./soundEffects";

function clip(id: string, extra: Partial<ClipStatus> = {}): ClipStatus {
  return {
    id,
    name: id,
    file: `${id}.wav`,
    category: "Impacts",
    seconds: 1,
    bytes: 1000,
    downloaded: false,
    custom: false,
    path: `https://zentrope.app/sfx/${id}.wav`,
    ...extra,
  };
}

function library(clips: ClipStatus[], totalBytes: number, downloadedBytes: number): LibraryStatus {
  return { clips, folder: "/data/sfx", baseUrl: "https://zentrope.app/sfx", totalBytes, downloadedBytes };
}

describe("size and duration texts", () => {
  it.each([
    [4_400_000, "4 MB"],
    [300_000, "1 MB"],
    [0, "1 MB"],
    [1_500_000, "2 MB"],
    [52_428_800, "52 MB"],
  ])("%d bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [2.24, "2.2 s"],
    [0, "0.0 s"],
    [9.96, "10.0 s"],
    [12.6, "13 s"],
    [59.4, "59 s"],
    [75, "1:15"],
    [119.6, "2:00"],
    [600, "10:00"],
  ])("%d seconds read %s", (seconds, text) => expect(durationText(seconds)).toBe(text));
});

describe("the status box", () => {
  const pack = Array.from({ length: 81 }, (_, i) => clip(`c${i}`));
  it.each([
    ["none downloaded", library(pack, 4_400_000, 0), null, { kind: "toDownload", count: 81, total: "4 MB" }],
    ["some downloaded", library(pack, 4_400_000, 2_000_000), null, { kind: "partial", done: "2 MB", total: "4 MB" }],
    ["all downloaded", library(pack, 4_400_000, 4_400_000), null, { kind: "complete", count: 81 }],
    [
      "own clips only",
      library([clip("mine", { custom: true, downloaded: true, category: "Custom" })], 0, 0),
      null,
      { kind: "unavailable" },
    ],
    [
      "a download runs",
      library(pack, 4_400_000, 4_400_000),
      { doneBytes: 1_000_000, totalBytes: 4_000_000 },
      { kind: "downloading", percent: 25, done: "1 MB", total: "4 MB" },
    ],
  ])("%s", (_, status, progress, expected) => expect(boxState(status, progress)).toEqual(expected));

  it("keeps the percentage between 0 and 100", () => {
    expect(percent({ doneBytes: 5, totalBytes: 0 })).toBe(0);
    expect(percent({ doneBytes: 120, totalBytes: 100 })).toBe(100);
    expect(percent({ doneBytes: 2, totalBytes: 3 })).toBe(67);
    expect(percent(null)).toBe(0);
  });
});

describe("filters", () => {
  const status = library(
    [
      clip("a", { name: "Big Boom", category: "Impacts" }),
      clip("b", { name: "Soft whoosh", category: "Whooshes" }),
      clip("c", { name: "boom again", category: "Impacts" }),
      clip("d", { name: "My boom", category: "Custom", custom: true }),
    ],
    3000,
    0,
  );

  it("lists categories in order of first appearance after All", () => {
    expect(categories(status)).toEqual([ALL, "Impacts", "Whooshes", "Custom"]);
    expect(categories(null)).toEqual([ALL]);
  });

  it("searches names without regard to case, within the chosen category", () => {
    expect(shownClips(status, ALL, "  BOOM ").map((c) => c.id)).toEqual(["a", "c", "d"]);
    expect(shownClips(status, "Impacts", "boom").map((c) => c.id)).toEqual(["a", "c"]);
    expect(shownClips(status, "Custom", "").map((c) => c.id)).toEqual(["d"]);
    expect(shownClips(status, "Whooshes", "boom")).toEqual([]);
  });
});

describe("download messages", () => {
  it("progress sets both counts, failed brings its sentence, the others change nothing", () => {
    expect(applyDownloadEvent({ type: "progress", done_files: 1, doneBytes: 4, totalBytes: 10 })).toEqual({
      progress: { doneBytes: 4, totalBytes: 10 },
    });
    expect(applyDownloadEvent({ type: "progress", doneBytes: "x" })).toEqual({ progress: { doneBytes: 0, totalBytes: 0 } });
    expect(applyDownloadEvent({ type: "failed", message: "The sound effects are already downloading." })).toEqual({
      error: "The sound effects are already downloading.",
    });
    expect(applyDownloadEvent({ type: "done" })).toEqual({});
    expect(applyDownloadEvent({ type: "cancelled" })).toEqual({});
  });
});

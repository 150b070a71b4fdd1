import { describe, expect, it } from "vitest";
import { addPaths, attachmentKind, collapseRepeats, fileName, formatDuration } from "./format";

describe("formatting", () => {
  it.each([
    [0, "0:00"],
    [5.4, "0:05"],
    [59.5, "1:00"],
    [119.6, "2:00"],
    [61, "1:01"],
    [3600, "60:00"],
    [-3, "0:00"],
    [Number.NaN, "0:00"],
  ])("formatDuration(%s) = %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    ["/home/a/Photo.JPG", "image"],
    ["clip.webm", "video"],
    ["C:\\music\\song.M4A", "audio"],
    ["notes.txt", "file"],
    ["no-extension", "file"],
    ["folder.png/readme", "file"],
  ])("attachmentKind(%s) = %s", (path, kind) => {
    expect(attachmentKind(path)).toBe(kind);
  });

  it("takes the file name after the last slash or backslash", () => {
    expect(fileName("/a/b/c.png")).toBe("c.png");
    expect(fileName("C:\\x\\y.mov")).toBe("y.mov");
    expect(fileName("plain")).toBe("plain");
  });

  it("appends new attachment paths in order and never twice", () => {
    expect(addPaths(["/a", "/b"], ["/b", "/c", "/a", "/d", "/c"])).toEqual(["/a", "/b", "/c", "/d"]);
  });

  it("shows consecutive equal activity labels once", () => {
    expect(collapseRepeats(["Built your video", "Built your video", "Checked how it looks"])).toEqual([
      "Built your video",
      "Checked how it looks",
    ]);
    expect(collapseRepeats(["A", "B", "A"])).toEqual(["A", "B", "A"]);
  });
});

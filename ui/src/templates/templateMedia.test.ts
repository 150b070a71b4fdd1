import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import type { TemplateRecord } from "../types";
import { cardTexts, clipUrl, copyMarked, posterUrl } from "./templateMedia";

const faceMites: TemplateRecord = {
  id: "demodex",
  title: "Face mites",
  description:
    "An illustrated science explainer with a narrated voice, word by word captions and scene changes on every sentence.",
  duration: 52.85,
};

afterEach(async () => {
  await setLanguage("en");
});

describe("template cards", () => {
  it("show the page's own poster and clip of the template", () => {
    expect(posterUrl("every-rep")).toBe("/templates/every-rep.jpg");
    expect(clipUrl("every-rep")).toBe("/templates/every-rep.mp4");
  });

  it("show the back end's English texts in English and their Spanish form in Spanish", async () => {
    expect(cardTexts(faceMites)).toEqual({ title: faceMites.title, description: faceMites.description, duration: "0:53" });
    await setLanguage("es");
    const spanish = cardTexts(faceMites);
    expect(spanish.title).toBe("Ácaros de la cara");
    expect(spanish.description).toMatch(/^Un explicativo de ciencia ilustrado/);
    expect(cardTexts({ ...faceMites, title: "Not a template" }).title).toBe("Not a template");
  });

  it.each([
    [121.6, "2:02"],
    [75, "1:15"],
    [5.667, "0:06"],
    [2.933, "0:03"],
  ])("give a duration of %s s as %s", (duration, text) => {
    expect(cardTexts({ ...faceMites, duration }).duration).toBe(text);
  });
});

describe("copyMarked", () => {
  it("marks the template while the copy runs and clears the mark however it ends", async () => {
    const marks: (string | null)[] = [];
    let finish!: () => void;
    const running = copyMarked(faceMites, () => new Promise<void>((resolve) => (finish = resolve)), (id) => marks.push(id));
    expect(marks).toEqual(["demodex"]);
    finish();
    await running;
    expect(marks).toEqual(["demodex", null]);

    marks.length = 0;
    await expect(copyMarked(faceMites, () => Promise.reject(new Error("x")), (id) => marks.push(id))).rejects.toThrow("x");
    expect(marks).toEqual(["demodex", null]);
  });
});

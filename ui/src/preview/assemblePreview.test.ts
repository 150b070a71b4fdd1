import { describe, expect, it } from "vitest";
import { assemblePreview, NO_INDEX, NO_ROOT, type PreviewResult } from "./assemblePreview";
import { setLanguage } from "../i18n";
import { leftOutSentences, previewChangeKey } from "./previewState";

const ROOT = `<div id="main" data-composition-id="main" data-width="1080" data-height="1920" data-duration="6"></div>`;
const page = (head: string, body = ROOT) => `<!doctype html><html><head>${head}</head><body>${body}</body></html>`;

function html(result: PreviewResult): string {
  if ("error" in result) throw new Error(`expected a composition, got: ${result.error}`);
  return result.html;
}
function error(result: PreviewResult): string {
  if (!("error" in result)) throw new Error("expected an error");
  return result.error;
}

describe("assemblePreview", () => {
  it("needs index.html", () => {
    expect(assemblePreview({ "motion.js": "x" }, null)).toEqual({ error: NO_INDEX });
  });

  it("reads the root's id and size", () => {
    expect(assemblePreview({ "index.html": page("") }, null)).toEqual({
      html: page(""),
      root: { id: "main", width: 1080, height: 1920, duration: 6 },
    });
  });

  it.each([
    ["./motion.js"],
    ["/motion.js"],
    ["  motion.js  "],
    [".//./motion.js"],
  ])("inlines the script linked as %j", (src) => {
    const out = html(assemblePreview({ "index.html": page(`<script src="${src}"></script>`), "motion.js": "go()" }, null));
    expect(out).toContain("<script>go()</script>");
  });

  it("keeps the script's other attributes and looks nested paths up as written", () => {
    const index = page(`<SCRIPT type="module"  SRC='js/motion.js'  defer >\n </script >`);
    const out = html(assemblePreview({ "index.html": index, "js/motion.js": "a" }, null));
    expect(out).toContain(`<script type="module"  defer>a</script>`);
  });

  it("escapes script and style end tags inside inlined files, and leaves $ patterns alone", () => {
    const files = {
      "index.html": page(`<script src="a.js"></script><link rel="stylesheet" href="a.css">`),
      "a.js": `const s = "</SCRIPT>$&$1";`,
      "a.css": `/* </style> */ body{}`,
    };
    const out = html(assemblePreview(files, null));
    expect(out).toContain(`<script>const s = "<\\/script>$&$1";</script>`);
    expect(out).toContain(`<style>/* <\\/style> */ body{}</style>`);
    expect(out.match(/<\/script>/g)).toHaveLength(1);
  });

  it("drops GSAP from a content-delivery address without a word", () => {
    const index = page(`<script src="https://cdn.jsdelivr.net/npm/GSAP@3/dist/gsap.min.js"></script>`);
    expect(html(assemblePreview({ "index.html": index }, null))).not.toContain("<script");
  });

  it("lists every problem at once, scripts first, each kind in document order", () => {
    const index = page(
      `<link rel="stylesheet" href="missing.css">` +
        `<link rel=StyleSheet href="https://fonts.example/x.css">` +
        `<script src="../motion.js"></script>` +
        `<script src="ftp://host/a.js"></script>` +
        `<script src="//host/b.js"></script>` +
        `<script src="data:text/javascript,1"></script>`,
    );
    expect(error(assemblePreview({ "index.html": index, "motion.js": "x" }, null))).toBe(
      [
        "../motion.js is linked from index.html but does not exist.",
        "ftp://host/a.js cannot load: the preview has no network. GSAP is already included.",
        "//host/b.js cannot load: the preview has no network. GSAP is already included.",
        "data:text/javascript,1 cannot load: the preview has no network. GSAP is already included.",
        "missing.css is linked from index.html but does not exist.",
        "https://fonts.example/x.css cannot load: the preview has no network. Use system fonts and local CSS.",
      ].join("\n"),
    );
  });

  it("leaves other link elements and scripts with content alone", () => {
    const head = `<link rel="icon" href="icon.png"><script src="a.js">inline()</script>`;
    expect(html(assemblePreview({ "index.html": page(head) }, null))).toContain(head);
  });

  it.each([
    [`<div data-composition-id=""></div><p>`, NO_ROOT],
    [`<div data-composition-id="a" data-width="0" data-height="9" data-duration="1">`, `The root element "a" needs data-width and data-height in pixels.`],
    [`<div data-composition-id="a" data-width="-5" data-height="9" data-duration="1">`, `The root element "a" needs data-width and data-height in pixels.`],
    [`<div data-composition-id="a" data-width="wide" data-height="9" data-duration="1">`, `The root element "a" needs data-width and data-height in pixels.`],
    [`<div data-composition-id="a" data-width="16" data-height="9">`, `The root element "a" needs data-duration in seconds.`],
    [`<div data-composition-id="a" data-width="16" data-height="9" data-duration="">`, `The root element "a" needs data-duration in seconds.`],
  ])("checks the root %#", (body, message) => {
    expect(assemblePreview({ "index.html": page("", body) }, null)).toEqual({ error: message });
  });

  it("takes the first element with a non-empty id and its own size", () => {
    const body = `<div data-composition-id=""></div><section data-composition-id='s' data-width='640' data-height='360' data-duration='2.5'>`;
    const result = assemblePreview({ "index.html": page("", body) }, null);
    expect("root" in result && result.root).toEqual({ id: "s", width: 640, height: 360, duration: 2.5 });
  });

  it("replaces any base element with the assets base after the head tag", () => {
    const index = `<html><head data-x="1"><base href="https://elsewhere/"><header></header></head><body>${ROOT}</body></html>`;
    const out = html(assemblePreview({ "index.html": index }, `ztpreview://localhost/assets/p"1/`));
    expect(out).toBe(`<html><head data-x="1"><base href="ztpreview://localhost/assets/p&quot;1/"><header></header></head><body>${ROOT}</body></html>`);
  });

  it("puts the base first when there is no head tag, matching <head only as a whole tag name", () => {
    const index = `<header>${ROOT}</header>`;
    expect(html(assemblePreview({ "index.html": index }, "ztpreview://localhost/assets/p1/"))).toBe(
      `<base href="ztpreview://localhost/assets/p1/">${index}`,
    );
  });
});

describe("previewChangeKey", () => {
  it("changes with the text, the root id or the error, not with the rest", () => {
    const a = assemblePreview({ "index.html": page("") }, null);
    const sameText = assemblePreview({ "index.html": page(""), "notes.js": "unused" }, null);
    const otherText = assemblePreview({ "index.html": page("<title>x</title>") }, null);
    expect(previewChangeKey(sameText)).toBe(previewChangeKey(a));
    expect(previewChangeKey(otherText)).not.toBe(previewChangeKey(a));
    expect(previewChangeKey({ error: "one" })).toBe(previewChangeKey({ error: "one" }));
    expect(previewChangeKey({ error: "one" })).not.toBe(previewChangeKey({ error: "two" }));
  });
});

describe("leftOutSentences", () => {
  it("names each file the listing left out, in the page's language", async () => {
    const leftOut = [
      { path: "index.html", why: "tooLarge" },
      { path: "scenes/b.js", why: "listingFull" },
    ];
    expect(leftOutSentences(leftOut)).toEqual([
      "index.html is larger than 2,000,000 bytes, so the preview leaves it out.",
      "The composition files go past what the preview takes in at once (1,000 files, 4 MB in all), so it stopped at scenes/b.js.",
    ]);
    await setLanguage("es");
    try {
      expect(leftOutSentences(leftOut)[0]).toBe("index.html ocupa más de 2.000.000 bytes, así que la vista previa lo deja fuera.");
      expect(leftOutSentences(leftOut)[1].endsWith("se detuvo en scenes/b.js.")).toBe(true);
    } finally {
      await setLanguage("en");
    }
  });
});

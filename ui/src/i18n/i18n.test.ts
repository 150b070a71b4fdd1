import { afterEach, describe, expect, it, vi } from "vitest";
import english from "./en";
import spanish, { backendStrings, sfxCategories } from "./es";
import {
  chooseLanguage,
  currentLanguage,
  setLanguage,
  storedLanguage,
  subscribe,
  t,
  translateBackend,
} from "./index";

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

afterEach(async () => {
  await setLanguage("en");
});

describe("t", () => {
  it("fills placeholders and leaves the rest alone", () => {
    expect(t("removeItem", { name: "Whoosh 3" })).toBe("Remove Whoosh 3");
    expect(t("removeItem")).toBe("Remove {name}");
    expect(t("removeItem", { other: "x" })).toBe("Remove {name}");
    expect(t("removeItem", { name: undefined })).toBe("Remove {name}");
    expect(t("chatEmpty", { name: "ignored" })).toBe("What should the video be about?");
  });

  it("writes numbers in their plain form", () => {
    expect(t("sfxDownloading", { percent: 12.5, done: 1200, total: 3000 })).toBe("Downloading… 12.5% (1200 of 3000)");
  });

  it("switches tables with the language and tells subscribers", async () => {
    const seen: string[] = [];
    const stop = subscribe(() => seen.push(currentLanguage()));
    await setLanguage("es");
    expect(t("stop")).toBe("Detener");
    expect(t("deleteVideoBody", { title: "Mi video" })).toBe(
      "¿Eliminar «Mi video»? También se borran sus archivos y exportaciones.",
    );
    await setLanguage("fr");
    expect(t("stop")).toBe("Stop");
    stop();
    expect(seen).toEqual(["es", "en"]);
  });
});

describe("translateBackend", () => {
  it.each([
    ["Stopped.", "Stopped.", "Detenido."],
    ["Stopped", "Stopped", "Stopped"],
    ["stopped.", "stopped.", "stopped."],
    ["Could not save settings: Permission denied", "Could not save settings: Permission denied", "Could not save settings: Permission denied"],
    ["Getting ready", "Getting ready", "Preparando"],
    ["Whooshes", "Whooshes", "Barridos"],
  ])("%s", async (text, inEnglish, inSpanish) => {
    expect(translateBackend(text)).toBe(inEnglish);
    await setLanguage("es");
    expect(translateBackend(text)).toBe(inSpanish);
  });
});

describe("language tables", () => {
  it("hold the same keys with the same placeholders in both languages", () => {
    expect(Object.keys(spanish).sort()).toEqual(Object.keys(english).sort());
    for (const key of Object.keys(english) as (keyof typeof english)[]) {
      expect([key, placeholders(spanish[key])]).toEqual([key, placeholders(english[key])]);
      expect(spanish[key].trim()).not.toBe("");
    }
  });

  it("keep placeholders out of back-end sentences and translate every category", () => {
    for (const [english, translated] of Object.entries(backendStrings)) {
      expect(placeholders(translated)).toEqual(placeholders(english));
    }
    expect(Object.keys(sfxCategories).sort()).toEqual(
      ["Camera", "Custom", "Impacts", "Interface", "Other", "Risers", "Typing", "Whooshes", "Writing"],
    );
  });
});

describe("stored language", () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  it.each([
    ["es", "es"],
    ["ES", "en"],
    ["fr", "en"],
    [null, "en"],
  ])("%s starts the page in %s", (value, language) => {
    expect(storedLanguage(storage(value))).toBe(language);
  });

  it("treats an unreadable storage as holding nothing", () => {
    expect(
      storedLanguage({
        getItem: () => {
          throw new Error("SecurityError");
        },
      }),
    ).toBe("en");
    expect(storedLanguage(null)).toBe("en");
  });
});

describe("a Spanish module that cannot be loaded", () => {
  it("leaves the current language in force", async () => {
    vi.resetModules();
    vi.doMock("./es", () => {
      throw new Error("offline");
    });
    const fresh = await import("./index");
    await expect(fresh.setLanguage("es")).rejects.toThrow();
    await fresh.chooseLanguage("es");
    expect(fresh.currentLanguage()).toBe("en");
    expect(fresh.t("stop")).toBe("Stop");
    vi.doUnmock("./es");
    vi.resetModules();
  });
});

void chooseLanguage;

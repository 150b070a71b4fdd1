// The translator: the page's own texts by key (`t`), and sentences of the back end by their
// exact English text (`translateBackend`). English is built in; Spanish is fetched once, on demand.
import { useSyncExternalStore } from "react";
import english, { backendStrings as englishBackend, sfxCategories as englishCategories, type TextKey } from "./en";

export type { TextKey };
export type Language = "en" | "es";
export type TextValues = Record<string, string | number | undefined | null>;

interface LanguageModule {
  default: Record<TextKey, string>;
  backendStrings: Record<string, string>;
  sfxCategories: Record<string, string>;
}

export const LANGUAGE_STORAGE_KEY = "zentrope-language";

type Loader = () => Promise<LanguageModule>;
const loaders: Record<Language, Loader> = {
  en: async () => ({ default: english, backendStrings: englishBackend, sfxCategories: englishCategories }),
  es: () => import("./es"),
};

let table: Record<string, string> = english;
let sentences: Map<string, string> = sentenceMap(englishBackend, englishCategories);
let current: Language = "en";
let counter = 0;
const listeners = new Set<() => void>();

function sentenceMap(backend: Record<string, string>, categories: Record<string, string>) {
  // A category wins over a sentence with the same text.
  return new Map([...Object.entries(backend), ...Object.entries(categories)]);
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function t(key: TextKey, values?: TextValues): string {
  const text = table[key] ?? english[key] ?? key;
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}

export function translateBackend(text: string): string {
  return sentences.get(text) ?? text;
}

export function currentLanguage(): Language {
  return current;
}

/** Any code but "es" means English. A module that fails to load leaves everything as it was. */
export async function setLanguage(code: string): Promise<void> {
  const language: Language = code === "es" ? "es" : "en";
  const mod = await loaders[language]();
  table = mod.default;
  sentences = sentenceMap(mod.backendStrings, mod.sfxCategories);
  current = language;
  counter += 1;
  for (const listener of [...listeners]) listener();
  if (typeof document !== "undefined") document.documentElement.lang = language;
}

export function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Redraws the calling component whenever the language changes; returns the language code. */
export function useLanguage(): Language {
  useSyncExternalStore(subscribe, () => counter);
  return current;
}

export function storedLanguage(storage: Pick<Storage, "getItem"> | null): Language {
  try {
    return storage?.getItem(LANGUAGE_STORAGE_KEY) === "es" ? "es" : "en";
  } catch {
    return "en";
  }
}

export function storeLanguage(storage: Pick<Storage, "setItem"> | null, code: Language): void {
  try {
    storage?.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // The choice still applies to this run.
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Applies the stored language; never fails, so the page can be drawn afterwards in any case. */
export async function loadStoredLanguage(): Promise<void> {
  try {
    await setLanguage(storedLanguage(safeLocalStorage()));
  } catch {
    // Stay in English.
  }
}

/** The language control's choice: stored first, then applied. */
export async function chooseLanguage(code: Language): Promise<void> {
  storeLanguage(safeLocalStorage(), code);
  try {
    await setLanguage(code);
  } catch {
    // The stored code is tried again at the next start.
  }
}

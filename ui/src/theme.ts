// Light, dark or following the system; kept in local storage.

export type ThemePreference = "light" | "dark" | "auto";
export const THEME_STORAGE_KEY = "zentrope-theme";

export function readThemePreference(storage: Pick<Storage, "getItem"> | null): ThemePreference {
  try {
    const value = storage?.getItem(THEME_STORAGE_KEY);
    return value === "light" || value === "dark" ? value : "auto";
  } catch {
    return "auto";
  }
}

export function resolveTheme(preference: ThemePreference, systemPrefersDark: boolean): "light" | "dark" {
  if (preference === "dark" || (preference === "auto" && systemPrefersDark)) return "dark";
  return "light";
}

function storage(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

const darkQuery = () => window.matchMedia("(prefers-color-scheme: dark)");

export function applyStoredTheme(): void {
  const theme = resolveTheme(readThemePreference(storage()), darkQuery().matches);
  document.documentElement.setAttribute("data-theme", theme);
}

/** Applies the stored theme now and again whenever the system's preference changes. */
export function installTheme(): void {
  applyStoredTheme();
  darkQuery().addEventListener("change", applyStoredTheme);
}

export function chooseTheme(preference: ThemePreference): void {
  try {
    storage()?.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // Still applied for this run.
  }
  applyStoredTheme();
}

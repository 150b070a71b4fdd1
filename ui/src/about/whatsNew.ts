// Version order and the what's-new check that runs after an update.
import { CHANGES, type ChangeEntry } from "./changes";

export const LAST_SEEN_KEY = "whatsNewLastSeenVersion";

/** Number by number from the left, a missing number counting as 0; negative, 0 or positive. */
export function compareVersions(a: string, b: string): number {
  const x = a.split(".").map(Number);
  const y = b.split(".").map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] || 0) - (y[i] || 0);
    if (d !== 0) return d;
  }
  return 0;
}

/** The five newest versions, for opening the dialog by hand. */
export const recentChanges = (list: readonly ChangeEntry[] = CHANGES) => list.slice(0, 5);

/**
 * One check: the entries to show, or null for none. Stores the running version when it is
 * newer than the stored one; the first run only stores. A storage failure throws.
 */
export function whatsNewAfterUpdate(
  appVersion: string,
  storage: Pick<Storage, "getItem" | "setItem">,
  list: readonly ChangeEntry[] = CHANGES,
): ChangeEntry[] | null {
  const seen = storage.getItem(LAST_SEEN_KEY);
  if (seen !== null && compareVersions(appVersion, seen) <= 0) return null;
  storage.setItem(LAST_SEEN_KEY, appVersion);
  if (seen === null) return null;
  const entries = list.filter(
    (e) => compareVersions(e.version, seen) > 0 && compareVersions(e.version, appVersion) <= 0,
  );
  return entries.length > 0 ? entries : null;
}

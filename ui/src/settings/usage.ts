// The narration balance in minutes: what the account section shows for an AccountUsage.
import type { TextKey } from "../i18n";

/** US dollars per thousand characters of narration, and characters in a minute of speech. */
const USD_PER_CHARACTER = 0.00008;
const CHARACTERS_PER_MINUTE = 900;

export function narrationMinutes(usd: number): number {
  if (!(usd > 0)) return 0;
  return Math.floor(Math.round(usd / USD_PER_CHARACTER) / CHARACTERS_PER_MINUTE);
}

export function minutesSentence(usd: number): { key: TextKey; minutes?: number } {
  const minutes = narrationMinutes(usd);
  if (minutes >= 2) return { key: "narrationMinutes", minutes };
  if (minutes === 1) return { key: "narrationOneMinute" };
  if (usd > 0) return { key: "narrationLessThanMinute" };
  return { key: "narrationNone" };
}

export const minuteFigure = (usd: number) => `${narrationMinutes(usd)} min`;

/** Width of the meter's fill in percent, 0 to 100; full when the plan has no amount. */
export function meterPercent(usd: number, planUsd: number): number {
  if (!(planUsd > 0)) return 100;
  return Math.min(100, Math.max(0, (usd / planUsd) * 100));
}

/** "December 13" in English: the month's full name and the day, in the given language. */
export function renewalDate(periodEnd: string | null | undefined, language: string): string | null {
  if (!periodEnd) return null;
  const date = new Date(periodEnd);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(language, { month: "long", day: "numeric" }).format(date);
}

// What a template card shows besides the record itself: its poster and preview clip (files of
// the page, made by scripts/template-previews.sh) and the texts in the user's language.
import { formatDuration } from "../format";
import { translateBackend } from "../i18n";
import type { TemplateRecord } from "../types";

export const posterUrl = (id: string) => `/templates/${id}.jpg`;
export const clipUrl = (id: string) => `/templates/${id}.mp4`;

export interface CardTexts {
  title: string;
  description: string;
  duration: string;
}

export function cardTexts(template: TemplateRecord): CardTexts {
  return {
    title: translateBackend(template.title),
    description: translateBackend(template.description),
    duration: formatDuration(template.duration),
  };
}

/**
 * Runs one copy with its template marked as being copied; the mark is cleared when the copy
 * ends, however it ends, so the cards never stay disabled.
 */
export async function copyMarked(
  template: TemplateRecord,
  copy: (template: TemplateRecord) => Promise<void>,
  mark: (id: string | null) => void,
): Promise<void> {
  mark(template.id);
  try {
    await copy(template);
  } finally {
    mark(null);
  }
}

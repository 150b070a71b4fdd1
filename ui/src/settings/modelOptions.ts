// The choices of the two model drop-downs.
import type { CodexModel } from "../types";

export interface ModelOption {
  value: string;
  /** null: shown as the translated "Default". */
  label: string | null;
}

export const DEFAULT_OPTION: ModelOption = { value: "", label: null };

export const CLAUDE_MODELS: ModelOption[] = [
  DEFAULT_OPTION,
  { value: "fable", label: "Fable" },
  { value: "opus", label: "Opus" },
  { value: "sonnet", label: "Sonnet" },
  { value: "haiku", label: "Haiku" },
];

/** The options after a model list arrived; an empty list keeps what was offered. */
export function codexOptions(current: ModelOption[], models: readonly CodexModel[]): ModelOption[] {
  if (models.length === 0) return current;
  return [DEFAULT_OPTION, ...models.map((m) => ({ value: m.slug, label: m.displayName }))];
}

/**
 * What a drop-down offers: Default always, and a stored value that no option holds as a last
 * option labelled with the value itself, so the current choice is never hidden.
 */
export function offeredOptions(options: readonly ModelOption[], value: string): ModelOption[] {
  const out = options.some((o) => o.value === "") ? [...options] : [DEFAULT_OPTION, ...options];
  if (!out.some((o) => o.value === value)) out.push({ value, label: value });
  return out;
}

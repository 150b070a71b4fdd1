// The sound-effects section's pure logic: the library status as the back end sends it, what
// the status box says, the filters and the size and duration texts.

export interface ClipStatus {
  id: string;
  name: string;
  file: string;
  category: string;
  seconds: number;
  bytes: number;
  downloaded: boolean;
  custom: boolean;
  /** A local path when downloaded (or own), else the clip's address on the web service. */
  path: string;
}

export interface LibraryStatus {
  clips: ClipStatus[];
  folder: string;
  baseUrl: string;
  totalBytes: number;
  downloadedBytes: number;
}

export interface Progress {
  doneBytes: number;
  totalBytes: number;
}

export const ALL = "All";
export const AUDIO_EXTENSIONS = ["wav", "mp3", "m4a", "aac", "ogg", "flac", "aif", "aiff"];

/** The count divided by a million, rounded, never below 1, with " MB". */
export function sizeText(bytes: number): string {
  return `${Math.max(1, Math.round(bytes / 1_000_000))} MB`;
}

/** Below 10 s one decimal, below a minute whole seconds, else m:ss. */
export function durationText(seconds: number): string {
  if (seconds < 10) return `${seconds.toFixed(1)} s`;
  if (seconds < 60) return `${Math.round(seconds)} s`;
  let minutes = Math.floor(seconds / 60);
  let rest = Math.round(seconds - minutes * 60);
  if (rest === 60) {
    minutes += 1;
    rest = 0;
  }
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}

export function packCount(status: LibraryStatus | null): number {
  return status ? status.clips.filter((c) => !c.custom).length : 0;
}

export function isComplete(status: LibraryStatus | null): boolean {
  return !!status && packCount(status) > 0 && status.downloadedBytes === status.totalBytes;
}

export function isPartial(status: LibraryStatus | null): boolean {
  return !!status && status.downloadedBytes > 0;
}

export function percent(progress: Progress | null): number {
  if (!progress || progress.totalBytes <= 0) return 0;
  return Math.min(100, Math.round((progress.doneBytes / progress.totalBytes) * 100));
}

/** "All", then each category in order of first appearance. */
export function categories(status: LibraryStatus | null): string[] {
  const out = [ALL];
  for (const clip of status?.clips ?? []) if (!out.includes(clip.category)) out.push(clip.category);
  return out;
}

export function shownClips(status: LibraryStatus | null, category: string, search: string): ClipStatus[] {
  const needle = search.trim().toLowerCase();
  return (status?.clips ?? []).filter(
    (c) => (category === ALL || c.category === category) && c.name.toLowerCase().includes(needle),
  );
}

export type BoxState =
  | { kind: "downloading"; percent: number; done: string; total: string }
  | { kind: "complete"; count: number }
  | { kind: "partial"; done: string; total: string }
  | { kind: "toDownload"; count: number; total: string }
  | { kind: "unavailable" };

/** What the status box says: the first condition that holds. */
export function boxState(status: LibraryStatus, progress: Progress | null): BoxState {
  if (progress)
    return {
      kind: "downloading",
      percent: percent(progress),
      done: sizeText(progress.doneBytes),
      total: sizeText(progress.totalBytes),
    };
  if (isComplete(status)) return { kind: "complete", count: packCount(status) };
  if (isPartial(status))
    return { kind: "partial", done: sizeText(status.downloadedBytes), total: sizeText(status.totalBytes) };
  if (packCount(status) > 0) return { kind: "toDownload", count: packCount(status), total: sizeText(status.totalBytes) };
  return { kind: "unavailable" };
}

/** What a download channel message changes: "progress" the progress, "failed" the error; the others nothing. */
export function applyDownloadEvent(event: { type: string; [key: string]: unknown }): {
  progress?: Progress;
  error?: string;
} {
  if (event.type === "progress")
    return { progress: { doneBytes: Number(event.doneBytes) || 0, totalBytes: Number(event.totalBytes) || 0 } };
  if (event.type === "failed") return { error: String(event.message ?? "") };
  return {};
}

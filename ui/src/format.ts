// Small pure helpers shared by the screens.

export type AttachmentKind = "image" | "video" | "audio" | "file";

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp", "svg", "avif"];
export const VIDEO_EXTENSIONS = ["mp4", "m4v", "mov", "webm"];
export const AUDIO_EXTENSIONS = ["mp3", "m4a", "wav", "ogg", "aac"];
export const MEDIA_EXTENSIONS = [...IMAGE_EXTENSIONS, ...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS];

/** The part after the last "/" or "\". */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

export function attachmentKind(path: string): AttachmentKind {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "file";
  const ext = name.slice(dot + 1).toLowerCase();
  if (IMAGE_EXTENSIONS.includes(ext)) return "image";
  if (VIDEO_EXTENSIONS.includes(ext)) return "video";
  if (AUDIO_EXTENSIONS.includes(ext)) return "audio";
  return "file";
}

/** Appends new paths in the order given, skipping any already in the list. */
export function addPaths(list: string[], paths: readonly string[]): string[] {
  const out = [...list];
  for (const path of paths) if (!out.includes(path)) out.push(path);
  return out;
}

/** Consecutive equal labels are shown once. */
export function collapseRepeats(labels: readonly string[]): string[] {
  return labels.filter((label, i) => i === 0 || labels[i - 1] !== label);
}

/** Minutes and seconds, rounding the total first so 119.6 s reads "2:00", never "1:60". */
export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0));
  const minutes = Math.floor(total / 60);
  const rest = total % 60;
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}

export function agentDisplayName(agent: string): string {
  return agent === "codex" ? "ChatGPT" : "Claude Code";
}

export function agentLogo(agent: string): string {
  return agent === "codex" ? "/openai.svg" : "/claude.svg";
}

// What the set-up screen shows for a dependency status: pure, so every row is table-tested.
import type { DepsStatus } from "../types";

/** Installation output kept on screen: the newest lines only. */
export const LOG_LINES = 31;

export const NODE_PAGE = "https://nodejs.org/en/download";
export const FFMPEG_PAGE = "https://ffmpeg.org/download.html";
export const CLAUDE_PAGE = "https://docs.anthropic.com/en/docs/claude-code/setup";
export const FFMPEG_WINGET_ID = "Gyan.FFmpeg";

export function engineReady(deps: DepsStatus): boolean {
  return deps.engine === deps.engineExpected && deps.chrome;
}

export function ffmpegHint(userAgent: string): string {
  if (userAgent.includes("Mac")) return "brew install ffmpeg";
  if (userAgent.includes("Windows")) return `winget install ${FFMPEG_WINGET_ID}`;
  return "sudo apt install ffmpeg";
}

/** "Claude Code 2.1.0 · ChatGPT 0.46.0", or null when neither agent was found. */
export function agentsDetail(deps: Pick<DepsStatus, "claude" | "codex">): string | null {
  const found: string[] = [];
  if (deps.claude !== null) found.push(`Claude Code ${deps.claude}`);
  if (deps.codex !== null) found.push(`ChatGPT ${deps.codex}`);
  return found.length > 0 ? found.join(" · ") : null;
}

export type EngineButton = "setupInstalling" | "setupUpdate" | "setupInstall";

export function engineButton(deps: DepsStatus, installing: boolean): EngineButton {
  if (installing) return "setupInstalling";
  return deps.engine !== null ? "setupUpdate" : "setupInstall";
}

export function appendLog(log: readonly string[], line: string): string[] {
  const next = [...log, line];
  return next.length > LOG_LINES ? next.slice(next.length - LOG_LINES) : next;
}

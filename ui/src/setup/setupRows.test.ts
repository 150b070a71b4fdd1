import { describe, expect, it } from "vitest";
import type { DepsStatus } from "../types";
import { LOG_LINES, agentsDetail, appendLog, engineButton, engineReady, ffmpegHint } from "./setupRows";

const deps = (extra: Partial<DepsStatus> = {}): DepsStatus => ({
  node: "v22.12.0", nodeOk: true, npm: "10.9.0", ffmpeg: "6.1.1", engine: "0.9.84", engineExpected: "0.9.84",
  chrome: true, claude: null, codex: null, ready: true, ...extra,
});

describe("set-up rows", () => {
  it("counts the engine ready only at the expected version with its renderer", () => {
    const cases: [Partial<DepsStatus>, boolean, boolean, string][] = [
      [{}, true, false, "setupUpdate"],
      [{ engine: "0.9.80" }, false, false, "setupUpdate"],
      [{ chrome: false }, false, false, "setupUpdate"],
      [{ engine: null, chrome: false }, false, false, "setupInstall"],
      [{ engine: null }, false, true, "setupInstalling"],
    ];
    for (const [extra, ready, installing, button] of cases) {
      expect(engineReady(deps(extra)), JSON.stringify(extra)).toBe(ready);
      expect(engineButton(deps(extra), installing)).toBe(button);
    }
  });

  it("names the agents that were found", () => {
    expect(agentsDetail({ claude: "2.1.0", codex: "0.46.0" })).toBe("Claude Code 2.1.0 · ChatGPT 0.46.0");
    expect(agentsDetail({ claude: null, codex: "0.46.0" })).toBe("ChatGPT 0.46.0");
    expect(agentsDetail({ claude: null, codex: null })).toBeNull();
  });

  it("gives the FFmpeg command of the system the web view runs on", () => {
    expect(ffmpegHint("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15")).toBe("sudo apt install ffmpeg");
    expect(ffmpegHint("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("brew install ffmpeg");
    expect(ffmpegHint("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toMatch(/^winget install \S+$/);
  });

  it("keeps the last 31 log lines", () => {
    let log: string[] = [];
    for (let i = 1; i <= 40; i++) log = appendLog(log, `line ${i}`);
    expect(LOG_LINES).toBe(31);
    expect(log).toHaveLength(31);
    expect(log[0]).toBe("line 10");
    expect(log[30]).toBe("line 40");
  });
});

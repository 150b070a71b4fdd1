import { describe, expect, it } from "vitest";
import * as api from "./api";
import { installFakeBridge } from "./testing/fakeBridge";

describe("command layer", () => {
  it.each([
    ["a string rejection", "That project no longer exists.", "That project no longer exists."],
    ["an Error", new Error("Could not create /x: denied"), "Could not create /x: denied"],
    ["a number", 42, "42"],
    ["null", null, "null"],
  ])("normalises %s into an Error with the sentence", async (_label, reason, message) => {
    installFakeBridge({
      project_load: () => {
        throw reason;
      },
    });
    await expect(api.projectLoad("p1")).rejects.toThrow(new Error(message));
  });

  it("passes arguments under the command's keys and yields the reply", async () => {
    const fake = installFakeBridge({ project_files: () => ({ "index.html": "<p>" }) });
    await expect(api.projectFiles("p1")).resolves.toEqual({ "index.html": "<p>" });
    await api.renderSaveAs("p1", "/tmp/out.mp4").catch(() => {});
    await api.updateOpen(null).catch(() => {});
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ["project_files", { id: "p1" }],
      ["render_save_as", { projectId: "p1", destination: "/tmp/out.mp4" }],
      ["update_open", { url: null }],
    ]);
  });

  it("turns onEvent into a new channel that delivers messages in order", async () => {
    const fake = installFakeBridge({
      agent_send: (args) => {
        args.onEvent.onmessage({ type: "text", text: "A" });
        args.onEvent.onmessage({ type: "activity", label: "Built your video" });
        return null;
      },
      render_start: () => null,
    });
    const seen: unknown[] = [];
    await api.agentSend("p1", "hi", ["/a.png"], (e) => seen.push(e));
    await api.renderStart("p1", () => {});
    expect(seen).toEqual([
      { type: "text", text: "A" },
      { type: "activity", label: "Built your video" },
    ]);
    const [agent, render] = fake.calls;
    expect(agent.args).toMatchObject({ projectId: "p1", prompt: "hi", attachments: ["/a.png"] });
    expect(JSON.stringify(agent.args.onEvent)).toMatch(/^"__ZT_CHANNEL__:\d+"$/);
    expect(render.args.onEvent.id).not.toBe(agent.args.onEvent.id);
  });

  it("fills locale and time zone of a problem report itself", async () => {
    const fake = installFakeBridge({ report_send: () => null });
    await api.reportSend("Stopped badly.", "Agent turn", null);
    expect(fake.calls[0].args).toEqual({
      error: "Stopped badly.",
      context: "Agent turn",
      agent: null,
      locale: navigator.language,
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    });
  });

  it("forms local file and preview addresses", () => {
    installFakeBridge();
    expect(api.projectFileSrc("/d/p", "assets/photo #1.png")).toBe(
      `asset://localhost/${encodeURIComponent("/d/p")}/assets/photo%20%231.png`,
    );
    expect(api.soundClipSrc({ path: "/d/sfx/a.wav", downloaded: true })).toBe(
      `asset://localhost/${encodeURIComponent("/d/sfx/a.wav")}`,
    );
    expect(api.soundClipSrc({ path: "https://zentrope.app/sfx/a.wav", downloaded: false })).toBe(
      "https://zentrope.app/sfx/a.wav",
    );
    expect(api.previewHostUrl()).toBe("ztpreview://localhost/runtime.html");
    expect(api.previewAssetsBase("p1")).toBe("ztpreview://localhost/assets/p1/");
  });
});

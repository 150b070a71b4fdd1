import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { calls, names, project, screenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const open = (options) => browser.open(options);

const DIR = "/home/user/.local/share/app.zentrope.desktop/projects";

const ocean = {
  projects: [project("p1", "Ocean facts", { updatedAt: 200 }), project("p2", "New video", { updatedAt: 100 })],
  chats: {
    p1: [
      { id: "u1", kind: "user", text: "Three facts about the ocean", activity: [], attachments: ["assets/wave.png", "assets/surf.mp3"], at: 1 },
      { id: "a1", kind: "assistant", text: "Here is your ocean video.", activity: ["Planned your video", "Built your video", "Built your video", "Checked how it looks"], at: 2 },
      { id: "n1", kind: "notice", text: "Stopped.", activity: [], at: 3 },
      { id: "n2", kind: "notice", text: "The agent stopped with an error.", activity: [], at: 4 },
    ],
    p2: [],
  },
  files: { p1: { "index.html": "<div></div>" }, p2: {} },
};

describe("start-up", () => {
  it("keeps an empty draggable frame when one of the first requests fails", async () => {
    const { page, context } = await open({ config: { fail: { settings_get: "Could not read the settings." } } });
    await page.waitForFunction(() => window.__fake.calls.length >= 4);
    assert.deepEqual((await names(page)).sort(), ["deps_last_known", "jobs_running", "projects_list", "settings_get"]);
    const frame = page.getByTestId("empty-frame");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("data-drag-region"), "");
    assert.equal(await page.locator(".sidebar").count(), 0);
    await frame.click();
    assert.ok((await names(page)).includes("startDragging"));
    await screenshot(page, "startup-failed-light");
    await context.close();
  });

  it("shows the studio, then loads the newest project; the page keeps to its policy", async () => {
    const { page, context, errors } = await open({ config: ocean });
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    // The dependency check is asked for once the page has painted.
    await page.waitForFunction(() => window.__fake.calls.length >= 6);
    assert.deepEqual((await names(page)).slice(4).sort(), ["deps_status", "project_load"]);
    assert.deepEqual(await page.evaluate(() => window.__fake.violations), []);
    assert.deepEqual(errors, []);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    await context.close();
  });

  it("opens the set-up screen when the computer is not ready", async () => {
    const deps = { node: null, nodeOk: false, npm: null, ffmpeg: null, engine: null, engineExpected: "0.8.200", chrome: false, claude: null, codex: null, ready: false };
    const { page, context } = await open({ config: { ...ocean, deps } });
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await page.getByRole("button", { name: "Ocean facts" }).click();
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Set up Zentrope" }).count(), 1, "set-up stays in front");
    await context.close();
  });
});

describe("projects", () => {
  it("creates a project and deletes it after asking", async () => {
    const { page, context } = await open({ config: { projects: [], chats: {}, files: {} } });
    await page.getByRole("heading", { name: "What should the video be about?" }).waitFor();
    await page.getByRole("button", { name: "New video" }).click();
    const row = page.getByRole("button", { name: "New video", exact: true }).nth(1);
    await row.waitFor();
    await page.locator(".title-bar", { hasText: "New video" }).waitFor();

    await page.locator(".project-row").hover();
    await page.getByRole("button", { name: "Delete New video" }).click();
    await page.waitForFunction(() => window.__fake.projects.length === 0);
    await page.locator(".title-bar", { hasText: "Zentrope" }).waitFor();
    const asked = await page.evaluate(() => window.__fake.asked);
    assert.deepEqual(asked, [{ message: 'Delete "New video"? Its files and exports are removed too.', options: { title: "Delete video", kind: "warning" } }]);
    const order = (await names(page)).slice(5);
    assert.deepEqual(order, ["project_create", "projects_list", "project_load", "agent_cancel", "render_cancel", "project_delete", "projects_list"]);
    await context.close();
  });

  it("shows a failed load in the toast until it is clicked", async () => {
    const { page, context } = await open({ config: { ...ocean, fail: { project_load: "That project no longer exists." } } });
    const toast = page.getByRole("alert").filter({ hasText: "That project no longer exists." });
    await toast.waitFor();
    await toast.click();
    await toast.waitFor({ state: "detached" });
    await context.close();
  });
});

describe("chat", () => {
  it("shows the stored history as text, with thumbnails, chips, activity and report buttons", async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const config = structuredClone(ocean);
    config.chats.p1.push({ id: "a2", kind: "assistant", text: hostile, activity: [], at: 5 });
    config.projects[0].title = "<b>Ocean facts</b>";
    const { page, context } = await open({ config });
    await page.getByText(hostile).waitFor();
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator(".sidebar b").count(), 0);
    const thumb = page.getByRole("img", { name: "wave.png" });
    assert.equal(await thumb.getAttribute("src"), `ztasset://localhost/${encodeURIComponent(`${DIR}/p1`)}/assets/wave.png`);
    assert.equal(await page.locator(".entry .chip", { hasText: "surf.mp3" }).getAttribute("title"), "assets/surf.mp3");
    const activity = await page.locator(".entry-assistant .activity li").allTextContents();
    assert.deepEqual(activity, ["\u2713 Planned your video", "\u2713 Built your video", "\u2713 Checked how it looks"]);
    assert.equal(await page.locator(".chat-log").getByRole("button", { name: "Report this problem" }).count(), 1, "no report for Stopped.");
    await page.locator(".chat-log").getByRole("button", { name: "Report this problem" }).click();
    await page.getByText("Report sent. Thank you!").waitFor();
    const report = (await calls(page)).find((c) => c.name === "report_send");
    assert.equal(report.args.error, "The agent stopped with an error.");
    assert.equal(report.args.context, "Agent turn");
    assert.equal(report.args.agent, "Claude Code");
    assert.equal(typeof report.args.locale, "string");
    assert.equal(typeof report.args.timezone, "string");
    await context.close();
  });

  it("runs a turn from text and activity to done, then shows the stored history", async () => {
    const { page, context } = await open({ config: { ...structuredClone(ocean), hold: { agent_send: true } } });
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    const box = page.getByPlaceholder("Describe your video, or ask for a change");
    await box.fill("   ");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await box.press("Enter");
    await box.fill("Make it blue");
    await box.press("Shift+Enter");
    await box.type("please");
    assert.equal(await box.inputValue(), "Make it blue\nplease");
    await box.press("Enter");
    await page.waitForFunction(() => "agent_send" in window.__fake.held);
    assert.equal(await box.inputValue(), "");
    await page.locator(".entry-user", { hasText: "Make it blue" }).waitFor();
    await page.getByText("Working on your video…").waitFor();

    await page.evaluate(() => {
      window.__fake.send("agent_send", { type: "session", id: "s1" });
      window.__fake.send("agent_send", { type: "text", text: "A" });
      window.__fake.send("agent_send", { type: "text", text: "B" });
      window.__fake.send("agent_send", { type: "activity", label: "Built your video" });
      window.__fake.files.p1 = { "index.html": "<div>blue</div>" };
      window.__fake.send("agent_send", { type: "filesChanged" });
    });
    const live = page.getByTestId("live-turn");
    await live.locator(".entry-text").filter({ hasText: "B" }).waitFor();
    assert.equal(await live.locator(".entry-text").innerText(), "A\n\nB");
    await page.waitForFunction(() => window.__fake.names().includes("project_files"));
    assert.equal(await page.getByRole("button", { name: "Save to publish" }).isDisabled(), true, "no render during a turn");
    await page.locator(".project-row .busy-dot[aria-label='Working']").waitFor();
    await screenshot(page, "chat-live-turn-light");

    await page.getByRole("button", { name: "Stop" }).click();
    await page.evaluate(() => {
      window.__fake.chats.p1.push(
        { id: "u9", kind: "user", text: "Make it blue\nplease", activity: [], at: 9 },
        { id: "a9", kind: "assistant", text: "A\n\nB", activity: ["Built your video"], at: 10 },
      );
      window.__fake.send("agent_send", { type: "done", error: null, cancelled: false });
      window.__fake.release("agent_send");
    });
    await live.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Send" }).waitFor();
    const args = (await calls(page)).find((c) => c.name === "agent_send").args;
    assert.deepEqual([args.projectId, args.prompt, args.attachments], ["p1", "Make it blue\nplease", []]);
    const after = (await names(page)).slice((await names(page)).indexOf("agent_send"));
    assert.deepEqual(after, ["agent_send", "project_files", "agent_cancel", "projects_list", "project_load"]);
    assert.equal(await page.locator(".entry-user", { hasText: "Make it blue" }).count(), 1, "the provisional entry is gone");
    await context.close();
  });

  it("takes attachments from the dialog and from drops, even during a turn", async () => {
    const config = { ...structuredClone(ocean), hold: { agent_send: true } };
    const { page, context } = await open({ config });
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    await page.evaluate(() => (window.__fake.openAnswer = ["/home/user/a.png", "/home/user/b.mov"]));
    await page.getByRole("button", { name: "Attach photos, videos or audio" }).click();
    await page.getByRole("button", { name: "Remove b.mov" }).click();
    const dialog = (await calls(page)).find((c) => c.name === "dialog.open").args;
    assert.equal(dialog.title, "Attach files");
    assert.equal(dialog.multiple, true);
    assert.deepEqual(dialog.filters.map((f) => f.name), ["Photos, videos and audio", "All files"]);
    await page.getByRole("button", { name: "Send" }).click();
    await page.waitForFunction(() => "agent_send" in window.__fake.held);

    await page.evaluate(() => window.__fake.drop({ type: "enter", paths: ["/x/c.txt"], position: { x: 1, y: 1 } }));
    await page.locator(".composer.dragging").waitFor();
    await page.evaluate(() => window.__fake.drop({ type: "drop", paths: ["/x/c.txt", "/x/c.txt", "C:\\y\\d.wav"], position: { x: 1, y: 1 } }));
    await page.locator(".composer:not(.dragging)").waitFor();
    assert.deepEqual(await page.locator(".pending .chip-name").allTextContents(), ["c.txt", "d.wav"]);
    await page.evaluate(() => window.__fake.release("agent_send"));
    await page.getByRole("button", { name: "Send" }).click();
    const sends = (await calls(page)).filter((c) => c.name === "agent_send").map((c) => [c.args.prompt, c.args.attachments]);
    assert.deepEqual(sends, [["", ["/home/user/a.png"]], ["", ["/x/c.txt", "C:\\y\\d.wav"]]]);
    await context.close();
  });

  it("leaves Enter to an input method while it composes, and forgets the draft on a project switch", async () => {
    const { page, context } = await open({ config: structuredClone(ocean) });
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    const box = page.getByPlaceholder("Describe your video, or ask for a change");
    await box.fill("にほんご");
    await box.evaluate((el) =>
      el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true, cancelable: true })),
    );
    assert.equal(await box.inputValue(), "にほんご");
    assert.ok(!(await names(page)).includes("agent_send"));
    await page.evaluate(() => window.__fake.drop({ type: "drop", paths: ["/x/a.png"], position: { x: 1, y: 1 } }));
    await page.locator(".pending .chip-name", { hasText: "a.png" }).waitFor();
    await page.getByRole("button", { name: "New video" }).nth(1).click();
    await page.locator(".title-bar", { hasText: "New video" }).waitFor();
    await page.getByRole("button", { name: "Ocean facts" }).click();
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    assert.equal(await box.inputValue(), "");
    assert.equal(await page.locator(".pending").count(), 0);
    await context.close();
  });

  it("starts the first project when a prompt is sent with none", async () => {
    const { page, context } = await open({ config: { projects: [], chats: {}, files: {} } });
    await page.getByRole("button", { name: "A 6 second countdown with a bold orange gradient" }).click();
    await page.waitForFunction(() => window.__fake.names().includes("agent_send"));
    assert.deepEqual((await names(page)).slice(5, 9), ["project_create", "projects_list", "project_load", "agent_send"]);
    await context.close();
  });
});

describe("render", () => {
  const progress = (label, percent) => ({ type: "progress", stage: "x", label, percent });

  it("shows progress, then done with Save As and Show in Folder", async () => {
    const config = { ...structuredClone(ocean), hold: { render_start: true } };
    const { page, context } = await open({ config });
    await page.getByRole("button", { name: "Save to publish" }).click();
    await page.getByText("Getting ready · 0%").waitFor();
    await page.evaluate((m) => window.__fake.send("render_start", m), progress("Drawing frames", 41.6));
    await page.getByText("Drawing frames · 42%").waitFor();
    assert.equal(await page.getByRole("progressbar").getAttribute("aria-label"), "Drawing frames, 41.6%");
    await page.locator(".project-row .busy-dot").waitFor();
    await screenshot(page, "render-progress-light");
    await page.evaluate(() => {
      window.__fake.projects[0].lastRender = "/renders/ocean.mp4";
      window.__fake.send("render_start", { type: "done", path: "/renders/ocean.mp4" });
      window.__fake.release("render_start");
    });
    await page.getByRole("button", { name: "Save As…" }).waitFor();
    await page.evaluate(() => (window.__fake.saveAnswer = "/home/user/Videos/ocean.mp4"));
    await page.getByRole("button", { name: "Save As…" }).click();
    await page.getByRole("button", { name: "Show in Folder" }).click();
    await page.waitForFunction(() => window.__fake.names().includes("render_reveal"));
    const all = await calls(page);
    assert.deepEqual(all.find((c) => c.name === "dialog.save").args, {
      defaultPath: "Ocean facts.mp4",
      filters: [{ name: "MP4 video", extensions: ["mp4"] }],
    });
    assert.deepEqual(all.find((c) => c.name === "render_save_as").args, { projectId: "p1", destination: "/home/user/Videos/ocean.mp4" });
    await context.close();
  });

  it("returns to the button when cancelled, and shows a failure with a report button", async () => {
    const config = { ...structuredClone(ocean), hold: { render_start: true } };
    const { page, context } = await open({ config });
    await page.getByRole("button", { name: "Save to publish" }).click();
    await page.evaluate((m) => window.__fake.send("render_start", m), progress("Encoding video", 80));
    await page.getByRole("button", { name: "Stop" }).click();
    await page.evaluate(() => {
      window.__fake.send("render_start", { type: "cancelled" });
      window.__fake.release("render_start");
    });
    await page.getByRole("button", { name: "Save to publish" }).waitFor();
    assert.equal(await page.locator(".render-failed").count(), 0);
    assert.ok((await names(page)).includes("render_cancel"));

    await page.getByRole("button", { name: "Save to publish" }).click();
    await page.evaluate(() => {
      window.__fake.send("render_start", { type: "failed", message: "Error: frame 12 <timeout>\nChrome crashed" });
      window.__fake.release("render_start");
    });
    const alert = page.locator(".render-failed");
    await alert.waitFor();
    assert.equal(await alert.locator("p").innerText(), "Saving the video failed. Error: frame 12 <timeout>\nChrome crashed");
    await screenshot(page, "render-failed-light");
    await alert.getByRole("button", { name: "Report this problem" }).click();
    await alert.getByText("Report sent. Thank you!").waitFor();
    const report = (await calls(page)).find((c) => c.name === "report_send").args;
    assert.deepEqual([report.error, report.context, report.agent], ["Error: frame 12 <timeout>\nChrome crashed", "Save to publish", null]);
    await context.close();
  });

  it("shows a refused render from the menu as a failure until the running render reports again", async () => {
    const config = { ...structuredClone(ocean), hold: { render_start: true } };
    const { page, context } = await open({ config });
    await page.getByRole("button", { name: "Save to publish" }).click();
    await page.evaluate((m) => window.__fake.send("render_start", m), progress("Drawing frames", 30));
    await page.evaluate(() => {
      window.__fake.hold.render_start = false;
      window.__fake.fail.render_start = "This project is already busy. Wait for it to finish or stop it.";
      window.__fake.emit("menu-render");
    });
    await page.getByText("Saving the video failed. This project is already busy. Wait for it to finish or stop it.").waitFor();
    await page.evaluate(() => window.__fake.sendFirst("render_start", { type: "progress", stage: "x", label: "Drawing frames", percent: 35 }));
    await page.getByText("Drawing frames · 35%").waitFor();
    await context.close();
  });
});

describe("language and theme", () => {
  it("starts in Spanish and translates back-end sentences, not agent text", async () => {
    const config = structuredClone(ocean);
    config.fail = { project_reveal: "That project no longer exists." };
    const { page, context } = await open({ config, storage: { "zentrope-language": "es" } });
    await page.getByRole("button", { name: "Nuevo video", exact: true }).first().waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "es");
    await page.getByText("\u2713 Creé tu video").waitFor();
    await page.getByText("Detenido.").waitFor();
    await page.getByText("Here is your ocean video.").waitFor();
    await page.getByRole("button", { name: "Guardar para publicar" }).waitFor();
    await page.evaluate(() => window.__fake.emit("menu-show-in-folder"));
    await page.getByRole("alert").filter({ hasText: "Ese proyecto ya no existe." }).waitFor();
    await screenshot(page, "studio-spanish-light");

    await page.evaluate(() => window.__fake.emit("menu-settings"));
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "Configuración" }).waitFor();
    await dialog.getByRole("combobox", { name: "Idioma" }).click();
    await page.getByRole("option", { name: "English" }).click();
    await dialog.getByRole("heading", { name: "Settings" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("zentrope-language")), "en");
    await context.close();
  });

  it("follows the system's dark scheme and a stored dark theme", async () => {
    for (const [storage, scheme, expected] of [
      [{}, "dark", "dark"],
      [{ "zentrope-theme": "light" }, "dark", "light"],
      [{ "zentrope-theme": "sepia" }, "dark", "dark"],
      [{ "zentrope-theme": "dark" }, "light", "dark"],
    ]) {
      const { page, context } = await open({ config: ocean, storage, colorScheme: scheme });
      await page.getByRole("button", { name: "Ocean facts" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), expected, JSON.stringify(storage));
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(bg, expected === "dark" ? "rgb(11, 11, 11)" : "rgb(252, 252, 252)");
      await context.close();
    }
  });
});

describe("a long chat", () => {
  // A long-lived project: 5,000 entries of every kind. The back end sends the newest hundred,
  // and only the newest of those are mounted at first; scrolling up mounts older ones and asks
  // for the older parts of the history, and the whole history still reads in order.
  const TOTAL = 5000;
  const entryAt = (i) => {
    if (i % 50 === 7) return { id: `e${i}`, kind: "notice", text: "The agent stopped with an error.", activity: [], at: i };
    if (i % 2 === 0) return { id: `e${i}`, kind: "user", text: `Prompt ${i}`, activity: [], attachments: i % 10 === 0 ? [`assets/clip${i}.mp3`] : [], at: i };
    return { id: `e${i}`, kind: "assistant", text: `Answer ${i}`, activity: ["Built your video"], at: i };
  };
  const longChat = {
    projects: [project("p1", "Long chat", { updatedAt: 200 })],
    chats: { p1: Array.from({ length: TOTAL }, (_, i) => entryAt(i)) },
    files: { p1: {} },
  };

  it("shows the newest entry at once, keeps typing, and reads every entry in order when scrolled back", async () => {
    const { page, context, errors } = await open({ config: longChat });
    await page.getByText(`Answer ${TOTAL - 1}`, { exact: true }).waitFor();
    const mounted = await page.getByTestId("chat-entry").count();
    assert.ok(mounted < 200, `only the newest entries are mounted at first (${mounted})`);
    // The first screen comes first; the rest of the newest slice follows by itself, and the
    // view stays on the newest entry while it does.
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=chat-entry]").length === 60);
    const atEnd = await page.getByTestId("chat-log").evaluate((log) => log.scrollHeight - log.scrollTop - log.clientHeight);
    assert.ok(atEnd < 2, `still scrolled to the newest entry (${atEnd} px above the end)`);

    const composer = page.getByRole("textbox");
    await composer.pressSequentially("still types");
    assert.equal(await composer.inputValue(), "still types");

    // Scroll to the top until nothing older is left to mount.
    while ((await page.getByTestId("chat-older").count()) > 0) {
      const before = await page.getByTestId("chat-entry").count();
      await page.getByTestId("chat-log").evaluate((log) => (log.scrollTop = 0));
      await page.waitForFunction((n) => document.querySelectorAll("[data-testid=chat-entry]").length > n, before);
    }
    assert.equal(await page.getByTestId("chat-older").count(), 0, "the whole history was mounted");
    const asked = (await calls(page)).filter((c) => c.name === "project_chat").map((c) => c.args.before);
    assert.deepEqual(asked, Array.from({ length: TOTAL / 100 - 1 }, (_, i) => TOTAL - 100 * (i + 1)), "each older part once, newest first");
    const texts = await page.getByTestId("chat-entry").evaluateAll((nodes) =>
      nodes.map((n) => n.querySelector(".entry-text")?.textContent ?? ""),
    );
    const expected = longChat.chats.p1.map((e) => e.text);
    assert.equal(texts.length, TOTAL);
    assert.deepEqual(texts, expected);
    assert.equal(await page.locator(".entry .chip", { hasText: "clip10.mp3" }).count(), 1);
    assert.equal(await page.locator(".entry-assistant").first().locator(".activity li").textContent(), "\u2713 Built your video");
    assert.equal(await page.locator(".chat-log").getByRole("button", { name: "Report this problem" }).count(), TOTAL / 50);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

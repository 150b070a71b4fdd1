// The set-up screen, the settings dialog with its account and About sections, and what's new,
// against the fake shell; pictures of each in both themes and in Spanish go to test-results/.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { calls, project, screenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const missing = {
  node: "v22.12.0", nodeOk: true, npm: "10.9.0", ffmpeg: null, engine: null, engineExpected: "0.9.84",
  chrome: false, claude: "2.1.0 (Claude Code)", codex: "codex-cli 0.46.0", ready: false,
};
const installed = { ...missing, ffmpeg: "6.1.1", engine: "0.9.84", chrome: true, ready: true };
const base = { projects: [project("p1", "Ocean facts")], chats: { p1: [] }, files: { p1: {} } };

const open = (config, options = {}) => browser.open({ config: { ...base, ...config }, ...options });
const fake = (page, fn, arg) => page.evaluate(fn, arg);
const callsOf = async (page, name) => (await calls(page)).filter((c) => c.name === name);

describe("set-up screen", () => {
  it("installs the engine with a live log and closes once ready", async () => {
    const { page, context, errors } = await open({ deps: missing, hold: { deps_install_engine: true } });
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await page.getByText("Not found. Install it with: sudo apt install ffmpeg").waitFor();
    await page.getByText("Claude Code 2.1.0 (Claude Code) · ChatGPT codex-cli 0.46.0").waitFor();
    await page.getByText("Zentrope Core 0.9.84, about 300 MB with its renderer").waitFor();
    const done = page.getByRole("button", { name: "Start making videos" });
    assert.equal(await done.isDisabled(), true);

    await page.getByRole("button", { name: "Get FFmpeg" }).click();
    assert.deepEqual(await fake(page, () => window.__fake.opened), ["https://ffmpeg.org/download.html"]);

    await page.getByRole("button", { name: "Install" }).click();
    await page.getByRole("button", { name: "Installing…" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Check again" }).isDisabled(), true);
    await page.getByText("Starting").waitFor();
    await fake(page, () => {
      window.__fake.send("deps_install_engine", { type: "step", label: "Installing the video engine" });
      for (let i = 1; i <= 40; i++) window.__fake.send("deps_install_engine", { type: "line", text: `npm line ${i}` });
    });
    await page.getByText("Installing the video engine").waitFor();
    const log = await page.getByTestId("setup-log").textContent();
    assert.equal(log.split("\n").length, 31);
    assert.ok(log.startsWith("npm line 10\n") && log.endsWith("npm line 40"));

    await fake(page, () => {
      window.__fake.deps = { ...window.__fake.deps, ffmpeg: "6.1.1", engine: "0.9.84", chrome: true, ready: true };
      window.__fake.release("deps_install_engine");
    });
    await page.getByText("Zentrope Core 0.9.84", { exact: true }).waitFor();
    await page.getByTestId("setup-log").waitFor({ state: "detached" });
    assert.equal((await callsOf(page, "deps_status")).length, 2, "the end of the installation refreshes");
    await done.click();
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("shows a failed installation and a refused one in the failure block", async () => {
    // Each way an installation can end badly, on its own: told on the channel with a null
    // reply (a failed step; a second installation refused while one runs), or refused outright
    // before anything ran (the engine folder cannot be made), with no channel message at all.
    const busy = "Installing the video engine could not start. Is Node.js installed? (This project is already busy. Wait for it to finish or stop it.)";
    const cases = [
      { what: "a failed step", messages: [{ type: "failed", message: "Installing the video engine failed:\nnpm ERR! network" }], shown: "npm ERR! network" },
      {
        what: "already running",
        messages: [{ type: "step", label: "Installing the video engine" }, { type: "failed", message: busy }],
        shown: "This project is already busy.",
      },
      { what: "refused", rejected: "Could not create /home/user/.local/share/app.zentrope.desktop/engine: Permission denied", shown: "Permission denied" },
    ];
    for (const c of cases) {
      const { page, context } = await open({ deps: { ...missing, engine: "0.9.80" }, hold: { deps_install_engine: true } });
      await page.getByRole("button", { name: "Update" }).click();
      await fake(page, (c) => {
        for (const m of c.messages ?? []) window.__fake.send("deps_install_engine", m);
        if (c.rejected) window.__fake.reject("deps_install_engine", c.rejected);
        else window.__fake.release("deps_install_engine");
      }, c);
      await page.getByText(c.shown, { exact: false }).waitFor();
      await page.getByRole("button", { name: "Update" }).waitFor();
      await context.close();
    }
  });

  it("keeps the install button off without Node.js 22", async () => {
    const { page, context } = await open({ deps: { ...missing, node: "v18.19.0", nodeOk: false } });
    await page.getByText("Found v18.19.0").waitFor();
    assert.equal(await page.getByRole("button", { name: "Install" }).isDisabled(), true);
    await page.getByRole("button", { name: "Get Node.js" }).waitFor();
    await context.close();
  });

  for (const [theme, language] of [["light", "en"], ["dark", "en"], ["light", "es"]]) {
    it(`pictures in ${theme} ${language}`, async () => {
      const storage = language === "es" ? { "zentrope-language": "es" } : {};
      const { page, context } = await open({ deps: missing, hold: { deps_install_engine: true } }, { colorScheme: theme, storage });
      await page.getByRole("heading", { name: language === "es" ? "Instalación de Zentrope" : "Set up Zentrope" }).waitFor();
      await screenshot(page, `setup-${theme}-${language}`);
      await page.locator(".setup-row .filled").click();
      await fake(page, () => {
        window.__fake.send("deps_install_engine", { type: "step", label: "Downloading the renderer" });
        for (let i = 1; i <= 6; i++) window.__fake.send("deps_install_engine", { type: "line", text: `added ${i} packages` });
      });
      await page.getByTestId("setup-log").waitFor();
      await screenshot(page, `setup-installing-${theme}-${language}`);
      await context.close();
    });
  }
});

describe("start-up from the last known status", () => {
  // The check the page starts with is held until the test lets it answer.
  const answerCheck = (page) =>
    fake(page, () => {
      window.__fake.hold.deps_status = false;
      window.__fake.release("deps_status", window.__fake.deps);
    });

  it("paints the studio from it, then the set-up screen when the check finds something missing", async () => {
    const { page, context, errors } = await open({ lastKnown: installed, deps: missing, hold: { deps_status: true } });
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    await page.locator(".studio").waitFor();
    assert.equal(await page.locator(".setup").count(), 0);

    // The settings are open when the answer moves the screen behind them: the dialog stays, and
    // each click in it counts the first time.
    const dialog = await openSettings(page, "Account");
    await dialog.locator('.settings-content[data-section="account"]').waitFor();
    await answerCheck(page);
    // Behind the dialog, so hidden from the accessibility tree while it is open.
    await page.locator(".setup", { hasText: "Set up Zentrope" }).waitFor();
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await dialog.getByText("Finish signing in in your browser.", { exact: false }).waitFor();
    assert.equal((await callsOf(page, "account_open_connect")).length, 1);
    await dialog.getByRole("button", { name: "General", exact: true }).click();
    await dialog.locator('.settings-content[data-section="general"]').waitFor();

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByText("Not found. Install it with: sudo apt install ffmpeg").waitFor();
    assert.equal(await page.locator(".studio").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("shows the set-up screen from it, then the studio once the check finds everything", async () => {
    const { page, context } = await open({ lastKnown: missing, deps: installed, hold: { deps_status: true } });
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await answerCheck(page);
    await page.locator(".studio").waitFor();
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    assert.equal(await page.locator(".setup").count(), 0);
    await context.close();
  });

  it("without one shows the set-up screen checking until the check answers", async () => {
    const { page, context } = await open({ deps: missing, hold: { deps_status: true } });
    await page.locator(".setup").getByText("Checking your computer…").waitFor();
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    await answerCheck(page);
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await page.getByText("Not found. Install it with: sudo apt install ffmpeg").waitFor();
    await context.close();
  });
});

describe("a check that fails with nothing known", () => {
  const failure = "Command deps_status failed unexpectedly.";
  // Once the page has asked, the held check fails with the back end's sentence.
  const fail = async (page) => {
    await page.waitForFunction(() => window.__fake.held.deps_status);
    await fake(page, (sentence) => window.__fake.reject("deps_status", sentence), failure);
  };

  it("shows the failure and Check again, which checks again until the rows come", async () => {
    const { page, context, errors } = await open({ deps: missing, hold: { deps_status: true } });
    const setup = page.locator(".setup");
    await setup.getByText("Checking your computer…").waitFor();
    assert.equal(await setup.getByRole("button", { name: "Check again" }).count(), 0);
    await fail(page);
    await setup.getByText("Zentrope could not check your computer.").waitFor();
    await setup.getByRole("status").filter({ hasText: failure }).waitFor();
    assert.equal(await setup.getByText("Checking your computer…").count(), 0);

    // Checking again: the screen says so while the check runs, and fails again the same way.
    await setup.getByRole("button", { name: "Check again" }).click();
    await setup.getByText("Checking your computer…").waitFor();
    assert.equal(await setup.getByRole("status").count(), 0);
    await fail(page);
    await setup.getByRole("status").filter({ hasText: failure }).waitFor();

    // Then it answers: the rows replace the failure.
    await setup.getByRole("button", { name: "Check again" }).click();
    await setup.getByText("Checking your computer…").waitFor();
    await page.waitForFunction(() => window.__fake.held.deps_status);
    await fake(page, () => window.__fake.release("deps_status", window.__fake.deps));
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await page.getByText("Not found. Install it with: sudo apt install ffmpeg").waitFor();
    assert.equal(await setup.getByText(failure).count(), 0);
    assert.equal((await callsOf(page, "deps_status")).length, 3);
    assert.equal(await page.getByRole("alert").count(), 0, "told on the screen, not in a toast");
    assert.deepEqual(errors, []);
    await context.close();
  });

  for (const [theme, language] of [["light", "en"], ["dark", "en"], ["light", "es"]]) {
    it(`pictures in ${theme} ${language}`, async () => {
      const storage = language === "es" ? { "zentrope-language": "es" } : {};
      const { page, context } = await open({ deps: missing, hold: { deps_status: true } }, { colorScheme: theme, storage });
      await page.locator(".setup").waitFor();
      await fail(page);
      await page.getByText(language === "es" ? "Zentrope no pudo revisar tu computadora." : "Zentrope could not check your computer.").waitFor();
      await screenshot(page, `setup-check-failed-${theme}-${language}`);
      await context.close();
    });
  }
});

async function openSettings(page, section) {
  await page.getByRole("button", { name: /^(Settings|Configuración)$/ }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  if (section) await dialog.getByRole("button", { name: section, exact: true }).click();
  return dialog;
}

describe("settings dialog", () => {
  it("edits a working copy that only Save stores", async () => {
    const { page, context } = await open({
      deps: installed,
      settings: { agent: "claude", claudeModel: "claude-x-custom", codexModel: "", renderQuality: "looks" },
      codexModels: [{ slug: "gpt-5-codex", displayName: "GPT-5 Codex" }, { slug: "gpt-5", displayName: "GPT-5" }],
    });
    let dialog = await openSettings(page, "AI");
    await dialog.getByRole("combobox", { name: "Claude Code model" }).click();
    const claude = await page.getByRole("option").allTextContents();
    assert.deepEqual(claude, ["Default", "Fable", "Opus", "Sonnet", "Haiku", "claude-x-custom"]);
    await page.getByRole("option", { name: "Opus" }).click();
    await dialog.getByRole("combobox", { name: "ChatGPT model" }).click();
    assert.deepEqual(await page.getByRole("option").allTextContents(), ["Default", "GPT-5 Codex", "GPT-5"]);
    await page.getByRole("option", { name: "GPT-5 Codex" }).click();
    await dialog.getByRole("radio", { name: "ChatGPT" }).click();
    await dialog.getByRole("button", { name: "Export" }).click();
    await dialog.getByRole("combobox", { name: "Video quality" }).click();
    await page.getByRole("option", { name: "High (largest files)" }).click();

    // Escape drops the working copy.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal((await callsOf(page, "settings_set")).length, 0);

    dialog = await openSettings(page, "AI");
    await dialog.getByRole("combobox", { name: "Claude Code model" }).getByText("claude-x-custom").waitFor();
    await dialog.getByRole("combobox", { name: "Claude Code model" }).click();
    await page.getByRole("option", { name: "Sonnet" }).click();
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    const [set] = await callsOf(page, "settings_set");
    assert.deepEqual(set.args.settings, { agent: "claude", claudeModel: "sonnet", codexModel: "", renderQuality: "looks" });

    // A failed save keeps the dialog and its working copy; the toast shows above it.
    await fake(page, () => (window.__fake.fail.settings_set = "Could not save settings: No space left on device"));
    dialog = await openSettings(page, "Export");
    await dialog.getByRole("combobox", { name: "Video quality" }).click();
    await page.getByRole("option", { name: "Draft (fastest)" }).click();
    await dialog.getByRole("button", { name: "Save" }).click();
    const toast = page.getByRole("alert").filter({ hasText: "No space left on device" });
    await toast.click();
    await toast.waitFor({ state: "detached" });
    await dialog.getByRole("combobox", { name: "Video quality" }).getByText("Draft (fastest)").waitFor();
    await context.close();
  });

  it("keeps every button where it stays from the dialog's first frame, so a click then counts", async () => {
    // A busy web view can hold an entrance at its first frame for seconds; a click made then
    // lands when the frame has moved on. Here the page's animations stand still until released.
    const { page, context } = await open({ deps: installed });
    await page.getByRole("button", { name: "Ocean facts" }).waitFor();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Animation.enable");
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const boxes = () =>
      page.evaluate(() =>
        [...document.querySelectorAll("[role=dialog] button")].map((b) => {
          const r = b.getBoundingClientRect();
          return { name: b.getAttribute("aria-label") ?? b.textContent, x: r.x, y: r.y, w: r.width, h: r.height };
        }),
      );
    const first = await boxes();
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    assert.deepEqual(await boxes(), first);

    // A click aimed in the first frame: Account, then the close button at the box's corner.
    const at = (name) => first.find((b) => b.name === name);
    const account = at("Account");
    await page.mouse.click(account.x + account.w / 2, account.y + account.h / 2);
    await dialog.locator('.settings-content[data-section="account"]').waitFor();
    const close = at("Close settings");
    await page.mouse.click(close.x + close.w / 2, close.y + close.h / 2);
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });

  it("keeps a chosen theme after Cancel and drops a late model list", async () => {
    const { page, context } = await open({ deps: installed, hold: { agent_codex_models: true } });
    let dialog = await openSettings(page);
    await dialog.getByRole("radio", { name: "Dark" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await dialog.getByRole("button", { name: "AI" }).click();
    await dialog.getByRole("button", { name: "Export" }).click();
    await fake(page, () => window.__fake.release("agent_codex_models", [{ slug: "late", displayName: "Late" }]));
    await dialog.getByRole("button", { name: "AI" }).click();
    await dialog.getByRole("combobox", { name: "ChatGPT model" }).click();
    assert.deepEqual(await page.getByRole("option").allTextContents(), ["Default"]);
    await page.keyboard.press("Escape");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("zentrope-theme")), "dark");
    await context.close();
  });

  for (const [theme, language] of [["light", "en"], ["dark", "en"], ["light", "es"]]) {
    it(`pictures of every section in ${theme} ${language}`, async () => {
      const storage = language === "es" ? { "zentrope-language": "es" } : {};
      const { page, context, errors } = await open(
        {
          deps: installed,
          account: { connected: true, email: "ana@example.com", keyHint: "zt_abcd...N-_0" },
          usage: { plan: "pro", planName: "Pro", periodEnd: "2026-01-15T12:00:00Z", voiceUsd: 0.072, voicePlanUsd: 0.72 },
          codexModels: [{ slug: "gpt-5-codex", displayName: "GPT-5 Codex" }],
          update: { current: "5.0.6", latest: "5.1.0", available: true, url: "https://zentrope.app/download" },
        },
        { colorScheme: theme, storage },
      );
      await page.getByRole("button", { name: "Ocean facts" }).waitFor();
      const dialog = await openSettings(page);
      const sections = await dialog.locator(".settings-nav-item").allTextContents();
      assert.equal(sections.length, 6);
      for (const [i, name] of ["account", "general", "agent", "export", "sounds", "about"].entries()) {
        await dialog.locator(".settings-nav-item").nth(i).click();
        await dialog.locator(`.settings-content[data-section="${name}"]`).waitFor();
        if (name === "account") await dialog.getByRole("meter").waitFor();
        if (name === "about") {
          await dialog.getByTestId("update-box").getByRole("button").click();
          await dialog.getByTestId("update-box").locator(".filled").waitFor();
        }
        await screenshot(page, `settings-${name}-${theme}-${language}`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe("account section", () => {
  it("connects through the browser and by key, shows the balance and disconnects after asking", async () => {
    const { page, context } = await open({ deps: installed, usage: { plan: "pro", planName: "Pro", periodEnd: null, voiceUsd: 0.072, voicePlanUsd: 0.72 } });
    const dialog = await openSettings(page, "Account");
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await dialog.getByText("Finish signing in in your browser.", { exact: false }).waitFor();
    assert.equal((await callsOf(page, "account_open_connect")).length, 1);

    // The sign-in comes back as an event; the section refreshes and the waiting line goes.
    await fake(page, () => {
      window.__fake.account = { connected: true, email: "ana@example.com", keyHint: "zt_abcd...N-_0" };
      window.__fake.emit("account-changed", { error: null });
    });
    await dialog.getByText("ana@example.com").waitFor();
    await dialog.getByText("Connected with key zt_abcd...N-_0").waitFor();
    await dialog.getByText("About 1 minute of narration left").waitFor();
    await dialog.getByText("1 min of 10 min").waitFor();
    const meter = dialog.getByRole("meter", { name: "About 1 minute of narration left" });
    assert.equal(await meter.getAttribute("aria-valuenow"), "10");

    await fake(page, () => (window.__fake.askAnswer = false));
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    assert.equal((await callsOf(page, "account_disconnect")).length, 0);
    await fake(page, () => (window.__fake.askAnswer = true));
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    await dialog.getByRole("button", { name: "Connect", exact: true }).waitFor();
    const asked = await fake(page, () => window.__fake.asked.at(-1));
    assert.equal(asked.options.title, "Disconnect account");
    assert.equal(asked.options.okLabel, "Disconnect");

    await screenshot(page, "settings-account-disconnected-light-en");
    const field = dialog.getByPlaceholder("zt_...");
    await field.fill("  zt_typedkey0000000000000000000000000000000000  ");
    assert.equal(await field.inputValue(), "zt_typedkey0000000000000000000000000000000000");
    await fake(page, () => (window.__fake.fail.account_connect = "That does not look like a Zentrope key. It starts with zt_."));
    await dialog.getByRole("button", { name: "Use key" }).click();
    await dialog.getByText("That does not look like a Zentrope key. It starts with zt_.").waitFor();
    assert.notEqual(await field.inputValue(), "");
    await fake(page, () => delete window.__fake.fail.account_connect);
    await dialog.getByRole("button", { name: "Use key" }).click();
    await dialog.getByText("Connected with key zt_type...0000").waitFor();
    await context.close();
  });

  it("ends the wait for a browser sign-in with a sentence once it can no longer come back", async () => {
    for (const [language, section, connect, waiting, timedOut] of [
      ["en", "Account", "Connect", "Finish signing in in your browser.", "The sign-in timed out. Press Connect to try again."],
      ["es", "Cuenta", "Conectar", "Termina de iniciar sesión en tu navegador.", "El inicio de sesión caducó. Pulsa Conectar para intentarlo de nuevo."],
    ]) {
      const { page, context } = await open({ deps: installed }, { storage: { "zentrope-language": language } });
      await page.clock.install();
      const dialog = await openSettings(page, section);
      await dialog.getByRole("button", { name: connect, exact: true }).click();
      await dialog.getByText(waiting, { exact: false }).waitFor();
      // The page's clock runs on; the back end takes a sign-in link for 15 minutes.
      await page.clock.runFor("14:59");
      assert.equal(await dialog.getByText(timedOut).count(), 0, language);
      await page.clock.runFor("00:02");
      await dialog.getByText(timedOut).waitFor();
      assert.equal(await dialog.getByText(waiting, { exact: false }).count(), 0, language);
      // Connect again waits again.
      await dialog.getByRole("button", { name: connect, exact: true }).click();
      await dialog.getByText(waiting, { exact: false }).waitFor();
      assert.equal(await dialog.getByText(timedOut).count(), 0, language);
      await context.close();
    }
  });

  it("drops a status reply that a newer refresh overtook", async () => {
    const { page, context } = await open({ deps: installed, hold: { account_status: true } });
    const dialog = await openSettings(page, "Account");
    await page.waitForFunction(() => window.__fake.held.account_status);
    // The sign-in comes back while the first status request is still open: a new refresh runs
    // and shows the account connected.
    await fake(page, () => {
      window.__fake.hold.account_status = false;
      window.__fake.account = { connected: true, email: "ana@example.com", keyHint: "zt_abcd...N-_0" };
      window.__fake.emit("account-changed", { error: null });
    });
    await dialog.getByText("ana@example.com").waitFor();
    // The first request answers last, with the account as it was then.
    await fake(page, () => window.__fake.release("account_status", { connected: false, email: null, keyHint: null }));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await dialog.getByText("ana@example.com").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Connect", exact: true }).count(), 0);
    await context.close();
  });

  it("shows a usage failure with Try again, and the no-narration plan", async () => {
    const { page, context } = await open({
      deps: installed,
      account: { connected: true, email: null, keyHint: null },
      fail: { account_usage: "Could not reach zentrope.app. Check your connection and try again." },
      usage: { plan: "free", planName: "", periodEnd: null, voiceUsd: 0, voicePlanUsd: 0 },
    }, { storage: { "zentrope-language": "es" } });
    const dialog = await openSettings(page, "Cuenta");
    await dialog.getByText("No se pudo conectar con zentrope.app. Revisa tu conexión e inténtalo de nuevo.").waitFor();
    await fake(page, () => delete window.__fake.fail.account_usage);
    await dialog.getByRole("button", { name: "Reintentar" }).click();
    await dialog.getByText("Tu plan actual no incluye narración.").waitFor();
    await dialog.getByRole("button", { name: "Ver planes" }).click();
    assert.equal((await callsOf(page, "account_open_plans")).length, 1);
    await context.close();
  });
});

describe("About and what's new", () => {
  it("checks for updates, downloads, and opens what's new above the settings", async () => {
    const { page, context } = await open({ deps: installed, fail: { update_check: "Could not reach zentrope.app to check for updates." } });
    const dialog = await openSettings(page, "About");
    await dialog.getByText("Version 5.0.6").waitFor();
    await dialog.getByRole("button", { name: "Check for updates" }).click();
    await dialog.getByText("Could not reach zentrope.app to check for updates.").waitFor();
    await fake(page, () => {
      delete window.__fake.fail.update_check;
      window.__fakeConfig.update = { current: "5.0.6", latest: "9.9.9", available: false, url: "https://zentrope.app" };
    });
    await dialog.getByRole("button", { name: "Check for updates" }).click();
    await dialog.getByText("You have the latest version.").waitFor();
    await fake(page, () => (window.__fakeConfig.update = { current: "5.0.6", latest: "5.1.0", available: true, url: "https://zentrope.app/dl" }));
    await dialog.getByRole("button", { name: "Check for updates" }).click();
    await dialog.getByText("Zentrope 5.1.0 is available.").waitFor();
    await dialog.getByRole("button", { name: "Download" }).click();
    await dialog.getByRole("button", { name: "zentrope.app" }).click();
    assert.deepEqual((await callsOf(page, "update_open")).map((c) => c.args.url), ["https://zentrope.app/dl", null]);

    // A browser that cannot be opened: its error beside the buttons, which stay.
    await fake(page, () => (window.__fake.fail.update_open = "No browser is installed."));
    await dialog.getByRole("button", { name: "Download" }).click();
    await dialog.getByTestId("update-box").getByText("No browser is installed.").waitFor();
    await dialog.getByText("Zentrope 5.1.0 is available.").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Download" }).isEnabled(), true);
    await fake(page, () => delete window.__fake.fail.update_open);
    await dialog.getByRole("button", { name: "Download" }).click();
    await dialog.getByText("No browser is installed.").waitFor({ state: "detached" });

    await dialog.getByRole("button", { name: "What's new" }).click();
    const whatsNew = page.getByRole("dialog", { name: "What's new" });
    await whatsNew.waitFor();
    const versions = await whatsNew.locator("h3").allTextContents();
    assert.deepEqual(versions, ["Version 5.0.6", "Version 5.0.5", "Version 5.0.4", "Version 5.0.3", "Version 5.0.2"]);
    await whatsNew.getByRole("img", { name: "Fixed" }).first().waitFor();
    await screenshot(page, "whats-new-light-en");
    await page.keyboard.press("Escape");
    await whatsNew.waitFor({ state: "detached" });
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await context.close();
  });

  it("opens by itself after an update, once, in the page's language", async () => {
    const { page, context } = await open({ deps: installed }, { storage: { whatsNewLastSeenVersion: "5.0.3", "zentrope-language": "es" }, colorScheme: "dark" });
    const whatsNew = page.getByRole("dialog", { name: "Novedades" });
    await whatsNew.waitFor();
    assert.deepEqual(await whatsNew.locator("h3").allTextContents(), ["Versión 5.0.6", "Versión 5.0.5", "Versión 5.0.4"]);
    await whatsNew.getByText("Los diálogos ahora se abren con una transición suave").waitFor();
    await screenshot(page, "whats-new-dark-es");
    await whatsNew.getByRole("button", { name: "Cerrar" }).click();
    await whatsNew.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("whatsNewLastSeenVersion")), "5.0.6");
    await context.close();
  });

  it("waits for the set-up screen to close, and stays shut on the first run", async () => {
    const { page, context } = await open({ deps: installed }, { storage: { whatsNewLastSeenVersion: "5.0.4" } });
    await page.getByRole("dialog", { name: "What's new" }).waitFor();
    await context.close();

    const first = await open({ deps: { ...installed, ready: false } }, { storage: {} });
    await first.page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    assert.equal(await first.page.evaluate(() => localStorage.getItem("whatsNewLastSeenVersion")), null);
    await first.page.getByRole("button", { name: "Check again" }).waitFor();
    await first.page.evaluate(() => (window.__fake.deps = { ...window.__fake.deps, ready: true }));
    await first.page.getByRole("button", { name: "Check again" }).click();
    await first.page.getByRole("button", { name: "Start making videos" }).click();
    await first.page.waitForFunction(() => localStorage.getItem("whatsNewLastSeenVersion") === "5.0.6");
    assert.equal(await first.page.getByRole("dialog").count(), 0);
    await first.context.close();
  });
});

// The settings' sound-effects section against the fake shell: status box, download with
// progress, filters, listening, own clips; both languages, with screenshots.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { calls, screenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const DATA = "/home/user/.local/share/app.zentrope.desktop";
const clip = (id, name, category, seconds, extra = {}) => ({
  id,
  name,
  file: `${id}.mp3`,
  category,
  seconds,
  bytes: 1_100_000,
  downloaded: false,
  custom: false,
  path: `https://zentrope.app/sfx/${id}.mp3`,
  ...extra,
});
const pack = [
  clip("whoosh-soft", "Soft whoosh", "Whooshes", 1.24),
  clip("boom-big", "Big boom", "Impacts", 2.5),
  clip("riser-long", "Long riser", "Risers", 12.6),
  clip("typing", "Keyboard typing", "Typing", 75),
];
const status = (clips, downloadedBytes) => ({
  clips,
  folder: `${DATA}/sfx`,
  baseUrl: "https://zentrope.app/sfx",
  totalBytes: 4_400_000,
  downloadedBytes,
});

async function openSection(config, storage = {}) {
  const opened = await browser.open({ config, storage });
  const { page } = opened;
  await page.waitForFunction(() => (window.__fake.listeners["menu-settings"] || []).length > 0);
  await page.evaluate(() => window.__fake.emit("menu-settings"));
  await page.getByRole("dialog").waitFor();
  await page.getByRole("dialog").getByRole("button", { name: /^(Sound effects|Efectos de sonido)$/ }).click();
  return opened;
}

const box = (page) => page.getByTestId("sfx-box");

/** A WAV of silence, long enough to keep playing through a test: 8 kHz, 8-bit, mono. */
function silentWav(seconds) {
  const samples = 8000 * seconds;
  const wav = Buffer.alloc(44 + samples, 128);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(8000, 24);
  wav.writeUInt32LE(8000, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples, 40);
  return wav;
}

/** Serves playable clips under /clips/ on the page's own server, and records every pause. */
async function playableClips(page, context) {
  const wav = silentWav(30);
  await context.route("**/clips/*.wav", (route) => route.fulfill({ status: 200, contentType: "audio/wav", body: wav }));
  await page.evaluate(() => {
    window.__paused = [];
    const pause = HTMLMediaElement.prototype.pause;
    HTMLMediaElement.prototype.pause = function () {
      window.__paused.push(new URL(this.src).pathname);
      return pause.call(this);
    };
  });
}

describe("sound-effects section", () => {
  it("downloads with a progress bar, then offers the folder and delete", async () => {
    const { page, context, errors } = await openSection({ sfx: status(pack, 0), hold: { sfx_download: true } });
    await box(page).getByText("4 sound effects, 4 MB to download once.").waitFor();
    await screenshot(page, "sfx-to-download");
    await page.getByRole("button", { name: "Download all" }).click();
    await page.evaluate(() =>
      window.__fake.send("sfx_download", { type: "progress", done_files: 1, total_files: 4, doneBytes: 1_100_000, totalBytes: 4_400_000 }),
    );
    await box(page).getByText("Downloading… 25% (1 MB of 4 MB)").waitFor();
    const bar = page.getByRole("progressbar");
    assert.equal(await bar.getAttribute("aria-valuenow"), "25");
    await screenshot(page, "sfx-downloading");
    await page.getByRole("button", { name: "Stop" }).click();
    assert.ok((await calls(page)).some((c) => c.name === "sfx_cancel"));

    // The download ends; the next status has everything on disk.
    await page.evaluate(() => {
      const f = window.__fake;
      f.sfx.downloadedBytes = f.sfx.totalBytes;
      for (const c of f.sfx.clips) c.downloaded = true;
      f.send("sfx_download", { type: "done" });
      f.release("sfx_download");
    });
    await box(page).getByText("4 sound effects on your computer.").waitFor();
    assert.equal(await page.getByRole("progressbar").count(), 0);
    await page.getByRole("button", { name: "Open folder" }).click();
    // A clip on disk that cannot be played here says so; deleting the pack takes that away.
    await page.getByRole("button", { name: "Play Soft whoosh" }).click();
    await page.getByRole("alert").getByText("Soft whoosh could not be played.").waitFor();
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    const names = (await calls(page)).map((c) => c.name);
    assert.ok(names.includes("sfx_reveal") && names.includes("sfx_remove"));
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("shows a failed download's sentence and offers to continue", async () => {
    const { page, context } = await openSection({ sfx: status(pack, 1_100_000), hold: { sfx_download: true } });
    await box(page).getByText("1 MB of 4 MB downloaded.").waitFor();
    await page.getByRole("button", { name: "Continue download" }).click();
    await page.evaluate(() => {
      window.__fake.send("sfx_download", { type: "failed", message: "The sound effects are already downloading." });
      window.__fake.release("sfx_download");
    });
    await page.getByRole("alert").getByText("The sound effects are already downloading.").waitFor();
    await box(page).getByText("1 MB of 4 MB downloaded.").waitFor();
    await context.close();
  });

  it("filters by search and category, and plays one clip at a time", async () => {
    const playable = pack.map((c) => (c.id === "riser-long" || c.id === "typing" ? c : { ...c, path: `/clips/${c.id}.wav` }));
    const { page, context } = await openSection({ sfx: status(playable, 0) });
    await page.getByText("Soft whoosh").waitFor();
    await page.getByText("Whooshes · 1.2 s").waitFor();
    await page.getByText("Risers · 13 s").waitFor();
    await page.getByText("Typing · 1:15").waitFor();
    await page.getByRole("searchbox", { name: "Search sound effects" }).fill("BOOM");
    await page.getByText("Big boom").waitFor();
    assert.equal(await page.getByText("Soft whoosh").count(), 0);
    await page.getByRole("searchbox", { name: "Search sound effects" }).fill("");
    await page.getByRole("combobox", { name: "Category" }).click();
    await page.getByRole("option", { name: "Risers" }).click();
    await page.getByText("Long riser").waitFor();
    assert.equal(await page.getByText("Big boom").count(), 0);
    await page.getByRole("searchbox", { name: "Search sound effects" }).fill("nothing like it");
    await page.getByText("Nothing matches.").waitFor();

    // Listening: the web addresses cannot load here, so the player reports its error.
    await page.getByRole("searchbox", { name: "Search sound effects" }).fill("");
    await page.getByRole("combobox", { name: "Category" }).click();
    await page.getByRole("option", { name: "All" }).click();
    await page.getByRole("button", { name: "Play Long riser" }).click();
    await page.getByRole("alert").getByText("Long riser could not be loaded. Check your connection.").waitFor();
    await page.getByRole("button", { name: "Play Long riser" }).waitFor();

    // Two clips that play: starting the second stops the first.
    await playableClips(page, context);
    await page.getByRole("button", { name: "Play Soft whoosh" }).click();
    await page.getByRole("button", { name: "Stop Soft whoosh" }).waitFor();
    await page.getByRole("button", { name: "Play Big boom" }).click();
    await page.getByRole("button", { name: "Stop Big boom" }).waitFor();
    await page.getByRole("button", { name: "Play Soft whoosh" }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__paused), ["/clips/whoosh-soft.wav"]);
    // Its own button stops the one playing.
    await page.getByRole("button", { name: "Stop Big boom" }).click();
    await page.getByRole("button", { name: "Play Big boom" }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__paused), ["/clips/whoosh-soft.wav", "/clips/boom-big.wav"]);
    await context.close();
  });

  it("adds own clips through the dialog, says when none were audio, and removes one", async () => {
    const own = clip("my-door", "Door", "Custom", 0.8, {
      custom: true,
      downloaded: true,
      path: `${DATA}/sfx-custom/my-door.wav`,
    });
    const { page, context } = await openSection({ sfx: { ...status([own], 0), totalBytes: 0 } });
    await box(page).getByText("The Zentrope pack is not available right now.").waitFor();
    await page.getByText("Door").waitFor();
    await page.evaluate(() => (window.__fake.openAnswer = ["/home/user/notes.txt"]));
    await page.getByRole("button", { name: "Add sound effect" }).click();
    await page.getByRole("alert").getByText("Those files are not audio the app can use. Try WAV, MP3, M4A, AAC, OGG or FLAC.").waitFor();
    const open = (await calls(page)).find((c) => c.name === "dialog.open");
    assert.deepEqual(open.args, {
      multiple: true,
      title: "Add sound effects",
      filters: [{ name: "Audio", extensions: ["wav", "mp3", "m4a", "aac", "ogg", "flac", "aif", "aiff"] }],
    });
    const add = (await calls(page)).find((c) => c.name === "sfx_add_custom");
    assert.deepEqual(add.args, { paths: ["/home/user/notes.txt"] });

    // A clip that cannot be played says so; removing it (which succeeds) takes the sentence away.
    await page.getByRole("button", { name: "Play Door" }).click();
    await page.getByRole("alert").getByText("Door could not be played.").waitFor();
    await page.getByRole("button", { name: "Remove Door" }).click();
    await page.getByText("Nothing matches.").waitFor();
    await page.getByRole("alert").waitFor({ state: "detached" });
    assert.deepEqual((await calls(page)).find((c) => c.name === "sfx_remove_custom").args, { id: "my-door" });
    await context.close();
  });

  it("keeps Add off while an import runs, then shows every category", async () => {
    const own = (id, name) => clip(id, name, "Custom", 0.8, { custom: true, downloaded: true, path: `${DATA}/sfx-custom/${id}.wav` });
    const { page, context } = await openSection({ sfx: status([...pack, own("my-door", "Door")], 0), hold: { sfx_add_custom: true } });
    await page.getByRole("combobox", { name: "Category" }).click();
    await page.getByRole("option", { name: "Risers" }).click();
    await page.getByText("Long riser").waitFor();
    assert.equal(await page.getByText("Door").count(), 0);

    await page.evaluate(() => (window.__fake.openAnswer = ["/home/user/bell.wav"]));
    const add = page.getByRole("button", { name: "Add sound effect" });
    await add.click();
    await page.waitForFunction(() => window.__fake.held.sfx_add_custom);
    assert.equal(await add.isDisabled(), true);
    await page.evaluate((bell) => {
      window.__fake.sfx.clips.push(bell);
      window.__fake.release("sfx_add_custom", 1);
    }, own("my-bell", "Bell"));
    await page.getByText("Bell").waitFor();
    await page.getByText("Soft whoosh").waitFor();
    assert.equal(await page.getByRole("combobox", { name: "Category" }).textContent(), "All");
    assert.equal(await add.isEnabled(), true);
    await context.close();
  });

  it("shows the service's sentence when no status is known", async () => {
    const { page, context } = await openSection({});
    await page.getByRole("alert").getByText("Could not reach zentrope.app to load the sound effects.").waitFor();
    assert.equal(await box(page).count(), 0);
    await context.close();
  });

  it("speaks Spanish, categories included", async () => {
    const own = clip("my-door", "Door", "Custom", 0.8, { custom: true, downloaded: true, path: `${DATA}/sfx-custom/my-door.wav` });
    const { page, context } = await openSection({ sfx: status([...pack, own], 0) }, { "zentrope-language": "es" });
    await box(page).getByText("4 efectos de sonido, 4 MB para descargar una vez.").waitFor();
    await page.getByText("Barridos · 1.2 s").waitFor();
    await page.getByText("Personalizados · 0.8 s").waitFor();
    await page.getByRole("button", { name: "Descargar todo" }).waitFor();
    await screenshot(page, "sfx-es");
    await context.close();
  });
});

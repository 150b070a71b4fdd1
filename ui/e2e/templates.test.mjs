// The templates screen against the fake shell: the grid, posters and clips, the copy, both
// languages. Pictures of it are saved under test-results/.
import assert from "node:assert/strict";
import { it } from "node:test";
import { calls, project, screenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

// The records templates_list answers with (the back end's table).
const TEMPLATES = [
  ["demodex", "Face mites", 52.85, "An illustrated science explainer with a narrated voice, word by word captions and scene changes on every sentence."],
  ["outspend", "Outspend your competitors", 121.6, "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost curve drawn on every sentence, and word by word captions."],
  ["hundred-users", "Find 100 users", 13.0, "A counter fills a crowd of 100 people, then a slot machine spins through the social networks and lands on Reddit."],
  ["app-stores", "App store launch", 5.667, "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides."],
  ["three-paths", "Three paths", 12.5, "A diagram that goes from idea to build to launch, then splits into three paths, with the camera gliding over it."],
  ["space-pullback", "Space pullback", 5.333, "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and shooting stars."],
  ["jury-trial", "Jury of Claudes", 2.933, "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by word captions."],
  ["world-idea", "World idea", 6.5, "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app."],
  ["every-rep", "Every rep adds up", 15.0, "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand card, with its soundtrack."],
].map(([id, title, duration, description]) => ({ id, title, description, duration }));

const config = (extra = {}) => ({
  projects: [project("p1", "Ocean facts", { updatedAt: 300 })],
  files: { p1: { "index.html": "<div></div>" } },
  templates: TEMPLATES,
  ...extra,
});

async function openTemplates(options) {
  const opened = await browser.open(options);
  await opened.page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
  return opened;
}

/** Loads each card's poster as a picture; true where it is 9:16. */
const posterShapes = (page) =>
  page.evaluate(() =>
    Promise.all(
      [...document.querySelectorAll(".template-card video")].map(async (video) => {
        const img = new Image();
        img.src = video.poster;
        await img.decode();
        return img.naturalWidth * 16 === img.naturalHeight * 9;
      }),
    ),
  );

const useButtons = (page) => page.locator(".template-card button");

it("lists the templates with posters and clips, and plays a clip while the pointer is over it", async () => {
  const { page, context, errors } = await openTemplates({ config: config({ hold: { templates_list: true } }) });
  await page.getByRole("button", { name: "Templates" }).click();
  await page.getByText("Loading templates…").waitFor();
  assert.equal(await page.locator(".title-bar").innerText(), "Templates");
  await page.evaluate(() => window.__fake.release("templates_list", window.__fake.templates));
  await page.locator(".template-card").nth(8).waitFor();

  const cards = await page.locator(".template-card").evaluateAll((nodes) =>
    nodes.map((card) => {
      const video = card.querySelector("video");
      return {
        id: card.dataset.template,
        title: card.querySelector(".template-title").textContent,
        duration: card.querySelector(".template-duration").textContent,
        src: video.getAttribute("src"),
        poster: video.getAttribute("poster"),
        muted: video.muted,
        loop: video.loop,
        inline: video.playsInline,
        preload: video.preload,
        paused: video.paused,
      };
    }),
  );
  assert.deepEqual(
    cards.map((c) => c.id),
    TEMPLATES.map((t) => t.id),
  );
  assert.deepEqual(
    cards.map((c) => c.duration),
    ["0:53", "2:02", "0:13", "0:06", "0:13", "0:05", "0:03", "0:07", "0:15"],
  );
  for (const c of cards) {
    assert.equal(c.src, `/templates/${c.id}.mp4`);
    assert.equal(c.poster, `/templates/${c.id}.jpg`);
    assert.deepEqual([c.muted, c.loop, c.inline, c.preload, c.paused], [true, true, true, "none", true]);
  }
  assert.equal(cards[1].title, "Outspend your competitors");

  // Every poster is a 9:16 picture among the page's files.
  assert.deepEqual(await posterShapes(page), TEMPLATES.map(() => true));
  await screenshot(page, "templates-en-light");

  const video = page.locator(".template-card").nth(3).locator("video");
  await video.hover();
  await page.waitForFunction(
    () => document.querySelectorAll(".template-card video")[3].currentTime > 0.2,
    null,
    { timeout: 20000 },
  );
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.querySelectorAll(".template-card video")[3].paused);
  assert.equal(await page.locator(".template-card video").first().evaluate((v) => v.paused), true);

  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__fake.violations), []);
  await context.close();
});

it("copies a template: every card waits, then the new project opens and the screen closes", async () => {
  const { page, context } = await openTemplates({ config: config({ hold: { project_from_template: true } }) });
  await page.getByRole("button", { name: "Templates" }).click();
  await useButtons(page).nth(2).click();
  await page.getByRole("button", { name: "Copying…" }).waitFor();
  assert.deepEqual(
    await useButtons(page).evaluateAll((buttons) => buttons.map((b) => [b.textContent, b.disabled])),
    TEMPLATES.map((t) => [t.id === "hundred-users" ? "Copying…" : "Use template", true]),
  );
  await screenshot(page, "templates-copying");
  await page.evaluate(() => {
    const fake = window.__fake;
    fake.hold.project_from_template = false;
    fake.release("project_from_template", fake.backend.project_from_template({ templateId: "hundred-users" }));
  });
  await page.locator(".title-bar", { hasText: "Find 100 users" }).waitFor();
  assert.equal(await page.locator(".templates-screen").count(), 0);
  const log = (await calls(page)).filter((c) => ["project_from_template", "projects_list", "project_load"].includes(c.name));
  assert.deepEqual(log.slice(-3).map((c) => c.name), ["project_from_template", "projects_list", "project_load"]);
  assert.deepEqual(log.at(-3).args, { templateId: "hundred-users" });
  await page.locator(".project-row", { hasText: "Find 100 users" }).waitFor();
  await context.close();
});

it("keeps the screen open and the cards usable when a copy fails", async () => {
  const { page, context } = await openTemplates({
    config: config({ fail: { project_from_template: "Could not create the project: No space left on device" } }),
  });
  await page.getByRole("button", { name: "Templates" }).click();
  await useButtons(page).first().click();
  await page.getByRole("alert").filter({ hasText: "No space left on device" }).waitFor();
  assert.equal(await page.locator(".title-bar").innerText(), "Templates");
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".template-card button")].every((b) => !b.disabled && b.textContent === "Use template"),
  );
  await page.getByRole("button", { name: "Close" }).click();
  await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
  await context.close();
});

it("shows the titles and descriptions in Spanish, and an empty grid when the list fails", async () => {
  const { page, context, errors } = await openTemplates({
    config: config(),
    storage: { "zentrope-language": "es" },
    colorScheme: "dark",
  });
  await page.getByRole("button", { name: "Plantillas" }).click();
  await page.locator(".template-card").nth(8).waitFor();
  assert.deepEqual(
    await page.locator(".template-title").allInnerTexts(),
    [
      "Ácaros de la cara",
      "Outspend: invierte más que tu competencia",
      "Encuentra 100 usuarios",
      "Lanzamiento en la tienda de apps",
      "Tres caminos",
      "Alejamiento espacial",
      "Jurado de Claudes",
      "Idea para el mundo",
      "Cada repetición suma",
    ],
  );
  assert.match(await page.locator(".template-description").first().innerText(), /^Un explicativo de ciencia ilustrado/);
  assert.equal(await page.getByRole("button", { name: "Usar plantilla" }).count(), 9);
  await posterShapes(page);
  await screenshot(page, "templates-es-dark");

  // The list is asked for each time the screen opens; a failure leaves the grid empty, silently.
  await page.getByRole("button", { name: "Cerrar" }).click();
  await page.evaluate(() => (window.__fake.fail.templates_list = "boom"));
  await page.getByRole("button", { name: "Plantillas" }).click();
  await page.locator(".templates-grid").waitFor({ state: "attached" });
  assert.equal(await page.locator(".template-card").count(), 0);
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.equal((await calls(page)).filter((c) => c.name === "templates_list").length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

// Saves a picture of every screen in both themes under test-results/ for review.
import assert from "node:assert/strict";
import { it } from "node:test";
import { project, screenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const config = {
  projects: [
    project("p1", "Ocean facts", { updatedAt: 300, lastRender: "/renders/ocean.mp4" }),
    project("p2", "Countdown", { updatedAt: 200 }),
    project("p3", "New video", { updatedAt: 100 }),
  ],
  chats: {
    p1: [
      { id: "u1", kind: "user", text: "Three facts about the ocean, one per scene, in big type", activity: [], attachments: ["assets/surf.mp3", "notes.txt"], at: 1 },
      { id: "a1", kind: "assistant", text: "Here is your ocean video: three scenes, one fact each.\nThe type is 120 px.", activity: ["Planned your video", "Built your video", "Checked how it looks"], at: 2 },
      { id: "u2", kind: "user", text: "Make the second scene blue", activity: [], at: 3 },
      { id: "n1", kind: "notice", text: "The agent stopped with an error.", activity: [], at: 4 },
    ],
    p2: [],
    p3: [],
  },
  files: { p1: { "index.html": "<div></div>" }, p2: { "index.html": "<div></div>" }, p3: {} },
  hold: { agent_send: true, render_start: true },
  // As the back end lists them, in English: the page translates titles and descriptions.
  templates: [
    { id: "demodex", title: "Face mites", duration: 52.85, description: "An illustrated science explainer with a narrated voice, word by word captions and scene changes on every sentence." },
    { id: "outspend", title: "Outspend your competitors", duration: 121.6, description: "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost curve drawn on every sentence, and word by word captions." },
    { id: "hundred-users", title: "Find 100 users", duration: 13, description: "A counter fills a crowd of 100 people, then a slot machine spins through the social networks and lands on Reddit." },
    { id: "app-stores", title: "App store launch", duration: 5.667, description: "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides." },
    { id: "three-paths", title: "Three paths", duration: 12.5, description: "A diagram that goes from idea to build to launch, then splits into three paths, with the camera gliding over it." },
    { id: "space-pullback", title: "Space pullback", duration: 5.333, description: "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and shooting stars." },
    { id: "jury-trial", title: "Jury of Claudes", duration: 2.933, description: "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by word captions." },
    { id: "world-idea", title: "World idea", duration: 6.5, description: "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app." },
    { id: "every-rep", title: "Every rep adds up", duration: 15, description: "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand card, with its soundtrack." },
  ],
};

for (const theme of ["light", "dark"]) {
  it(`screens in the ${theme} theme`, async () => {
    const { page, context, errors } = await open(theme);
    const shot = (name) => screenshot(page, `${name}-${theme}`);
    await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
    await page.locator(".entry-notice").waitFor();
    await shot("studio");

    await page.getByRole("button", { name: "Countdown" }).click();
    await page.getByRole("heading", { name: "What should the video be about?" }).waitFor();
    await shot("chat-empty");
    const box = page.getByPlaceholder("Describe your video, or ask for a change");
    await page.evaluate(() => (window.__fake.openAnswer = ["/home/user/photo.png", "/home/user/music.mp3"]));
    await page.getByRole("button", { name: "Attach photos, videos or audio" }).click();
    await box.fill("A 6 second countdown with a bold orange gradient");
    await box.press("Enter");
    await page.evaluate(() => {
      window.__fake.send("agent_send", { type: "text", text: "Starting with a bold gradient." });
      window.__fake.send("agent_send", { type: "activity", label: "Planned your video" });
      window.__fake.send("agent_send", { type: "activity", label: "Built your video" });
    });
    await page.getByText("Working on your video…").waitFor();
    await shot("chat-live-turn");

    await page.getByRole("button", { name: "Ocean facts" }).click();
    await page.getByRole("button", { name: "Save to publish" }).click();
    await page.evaluate(() =>
      window.__fake.send("render_start", { type: "progress", stage: "frames", label: "Drawing frames", percent: 57 }),
    );
    await page.getByText("Drawing frames · 57%").waitFor();
    await shot("render-progress");
    await page.evaluate(() => {
      window.__fake.send("render_start", { type: "failed", message: "Error: the browser closed unexpectedly\nat frame 212" });
      window.__fake.release("render_start");
    });
    await page.locator(".render-failed").waitFor();
    await shot("render-failed");

    await page.evaluate(() => {
      window.__fake.fail.project_reveal = "Could not open /home/user/.local/share/app.zentrope.desktop/projects/p1: No such file or directory";
      window.__fake.emit("menu-show-in-folder");
    });
    await page.locator(".toast").waitFor();
    await shot("toast");
    await page.locator(".toast").click();

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("dialog").waitFor();
    await shot("settings");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Setup" }).click();
    await page.getByRole("heading", { name: "Set up Zentrope" }).waitFor();
    await shot("setup");
    await page.getByRole("button", { name: "Templates" }).click();
    await page.locator(".title-bar", { hasText: "Templates" }).waitFor();
    await shot("templates");
    assert.deepEqual(errors, []);
    assert.deepEqual(await page.evaluate(() => window.__fake.violations), []);
    await context.close();
  });
}

// The same screens in Spanish, for a Spanish speaker to read: the sidebar, the chat, the render
// bar's failure box, back-end sentences and the settings dialog all in one voice.
it("screens in Spanish", async () => {
  const { page, context, errors } = await browser.open({ config, storage: { "zentrope-language": "es" } });
  const shot = (name) => screenshot(page, `${name}-es`);
  await page.locator(".title-bar", { hasText: "Ocean facts" }).waitFor();
  await page.getByText("El agente se detuvo con un error.").waitFor();
  await page.getByRole("button", { name: "Nuevo video", exact: true }).first().waitFor();
  await shot("studio");

  await page.getByRole("button", { name: "Countdown" }).click();
  await page.getByRole("heading", { name: "¿De qué debería tratar el video?" }).waitFor();
  await shot("chat-empty");
  const box = page.getByPlaceholder("Describe tu video o pide un cambio");
  await box.fill("Una cuenta regresiva de 6 segundos con un degradado naranja intenso");
  await box.press("Enter");
  await page.evaluate(() => {
    window.__fake.send("agent_send", { type: "activity", label: "Planned your video" });
    window.__fake.send("agent_send", { type: "activity", label: "Built your video" });
  });
  await page.getByText("Trabajando en tu video…").waitFor();
  await page.getByText("Creé tu video").waitFor();
  await shot("chat-live-turn");

  await page.getByRole("button", { name: "Ocean facts" }).click();
  await page.getByRole("button", { name: "Guardar para publicar" }).click();
  await page.evaluate(() =>
    window.__fake.send("render_start", { type: "progress", stage: "frames", label: "Drawing frames", percent: 57 }),
  );
  await page.getByText("Dibujando cuadros · 57%").waitFor();
  await shot("render-progress");
  await page.evaluate(() => {
    window.__fake.send("render_start", { type: "failed", message: "The render stopped without saying why." });
    window.__fake.release("render_start");
  });
  await page.locator(".render-failed", { hasText: "El proceso se detuvo sin decir por qué." }).waitFor();
  await page.locator(".render-failed").getByRole("button", { name: "Reportar este problema" }).waitFor();
  await shot("render-failed");

  await page.getByRole("button", { name: "Configuración" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Cerrar configuración" }).waitFor();
  await shot("settings");
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Instalación" }).click();
  await page.getByRole("heading", { name: "Instalación de Zentrope" }).waitFor();
  await shot("setup");
  await page.getByRole("button", { name: "Plantillas" }).click();
  await page.locator(".title-bar", { hasText: "Plantillas" }).waitFor();
  await page.getByText("Ácaros de la cara").waitFor();
  await page.getByText("Una Tierra que gira, un foco que se enciende y una laptop y un iPhone que muestran tu app.").waitFor();
  await shot("templates");
  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__fake.violations), []);
  await context.close();
});

function open(theme) {
  return browser.open({ config, colorScheme: theme });
}

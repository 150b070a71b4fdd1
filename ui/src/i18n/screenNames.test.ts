// A Spanish text that sends the user somewhere ("Abre Instalación", "La usa Guardar para
// publicar", the change list's "Configuración → Acerca de") must use the very label that place
// shows, or the user looks for a name the page never draws. Each row: a text, and the labels it
// must contain (letter case aside, since a label may sit mid-sentence).
import { describe, expect, it } from "vitest";
import { CHANGES } from "../about/changes";
import type { TextKey } from "./en";
import spanish, { backendStrings, sfxCategories } from "./es";

/** A change of the what's-new list, by its English text. */
type Text = TextKey | { backend: string } | { change: string };
/** `name`: a name that the change list's fixed wording uses, which the screen must show too. */
type Label = TextKey | { category: string } | { name: string };

const NAMES: [Text, Label[]][] = [
  // The set-up screen, by its sidebar label
  ["setupTitle", ["setup"]],
  ["chatAgentMissing", ["setup"]],
  [{ backend: "The video engine is not installed. Open Setup to install it." }, ["setup"]],
  [{ backend: "Installing the video engine" }, ["setupEngine"]],
  // The settings dialog, by its sidebar label and title
  ["settingsClose", ["settings"]],
  ["accountHaveKeyHint", ["settings"]],
  ["accountWaitTimedOut", ["accountConnect"]],
  // Buttons and choices named by other texts
  ["exportQualityDescription", ["renderSave"]],
  ["themeDescription", ["themeAuto"]],
  ["modelClaudeDescription", ["modelDefault"]],
  ["modelCodexDescription", ["modelDefault"]],
  ["sfxIntro", [{ category: "Whooshes" }, { category: "Impacts" }, { category: "Risers" }, { category: "Camera" }, { category: "Typing" }]],
  // The what's-new change list, whose Spanish is fixed: the screens follow it
  [{ change: "Zentrope is now available in Spanish: pick your language in Settings" }, ["settings"]],
  [{ change: "Choose the Claude Code and ChatGPT models in Settings" }, ["settings"]],
  [{ change: "Settings now has General and Account sections" }, ["settings", "sectionGeneral", "sectionAccount"]],
  [{ change: "Check for updates in Settings → About" }, ["settings", "sectionAbout"]],
  [{ change: "Setup now says ChatGPT and Zentrope Core" }, ["setup"]],
  [{ change: "Templates: start from a finished video and edit it in the chat" }, ["templates"]],
  [{ change: "What's new: see the latest changes after each update" }, ["whatsNew"]],
  [{ change: "Save to publish stays hidden until the video has something to save" }, ["renderSave"]],
  [{ change: "Light, Dark and Auto themes" }, ["themeLight", "themeDark", "themeAuto"]],
  [{ change: "Sound effects library: preview and download 81 clips, and your agent uses them in your videos" }, ["sectionSounds"]],
  // "Nueva plantilla Outspend": the card must carry that name
  [{ backend: "Outspend your competitors" }, [{ name: "Outspend" }]],
];

const changes = new Map(CHANGES.flatMap((entry) => entry.changes).map((change) => [change.en, change.es]));

function textOf(text: Text): string | undefined {
  if (typeof text === "string") return spanish[text];
  return "backend" in text ? backendStrings[text.backend] : changes.get(text.change);
}

function labelOf(label: Label): string | undefined {
  if (typeof label === "string") return spanish[label];
  return "category" in label ? sfxCategories[label.category] : label.name;
}

const lower = (text: string) => text.toLocaleLowerCase("es");
const show = (ref: Text | Label) => (typeof ref === "string" ? ref : JSON.stringify(ref));

describe("Spanish texts that name another place", () => {
  it.each(NAMES.map(([text, labels]) => [show(text), text, labels] as const))("%s uses its labels", (_, text, labels) => {
    const sentence = textOf(text);
    expect(sentence, `${show(text)} is not in the Spanish tables`).toBeDefined();
    for (const label of labels) {
      const name = labelOf(label);
      expect(name, `${show(label)} is not in the Spanish tables`).toBeDefined();
      expect(lower(sentence!), `${show(text)} must name ${show(label)} as "${name}"`).toContain(lower(name!));
    }
  });
});

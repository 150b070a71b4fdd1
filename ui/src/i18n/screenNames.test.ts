// A Spanish text that sends the user somewhere ("Abre Instalación", "La usa Guardar para
// publicar") must use the very label that place shows, or the user looks for a name the page
// never draws. Each row: a text, and the labels it must contain (letter case aside, since a
// label may sit mid-sentence).
import { describe, expect, it } from "vitest";
import type { TextKey } from "./en";
import spanish, { backendStrings, sfxCategories } from "./es";

type Text = TextKey | { backend: string };
type Label = TextKey | { category: string };

const NAMES: [Text, Label[]][] = [
  // The set-up screen, by its sidebar label
  ["setupTitle", ["setup"]],
  ["chatAgentMissing", ["setup"]],
  [{ backend: "The video engine is not installed. Open Setup to install it." }, ["setup"]],
  [{ backend: "Installing the video engine" }, ["setupEngine"]],
  // The settings dialog, by its sidebar label and title
  ["settingsClose", ["settings"]],
  ["accountHaveKeyHint", ["settings"]],
  // Buttons and choices named by other texts
  ["exportQualityDescription", ["renderSave"]],
  ["themeDescription", ["themeAuto"]],
  ["modelClaudeDescription", ["modelDefault"]],
  ["modelCodexDescription", ["modelDefault"]],
  ["sfxIntro", [{ category: "Whooshes" }, { category: "Impacts" }, { category: "Risers" }, { category: "Camera" }, { category: "Typing" }]],
];

function textOf(text: Text): string | undefined {
  return typeof text === "string" ? spanish[text] : backendStrings[text.backend];
}

function labelOf(label: Label): string | undefined {
  return typeof label === "string" ? spanish[label] : sfxCategories[label.category];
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

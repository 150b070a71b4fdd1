import { useEffect } from "react";
import { agentCodexModels } from "../api";
import { AgentLogo } from "../components/AgentLogo";
import { agentDisplayName } from "../format";
import { t } from "../i18n";
import type { Settings } from "../types";
import { ChoiceSelect } from "../components/ChoiceSelect";
import { CLAUDE_MODELS, codexOptions, offeredOptions, type ModelOption } from "./modelOptions";
import { Segmented } from "./Segmented";
import { SettingRow } from "./SettingRow";

const choices = (options: ModelOption[], value: string) =>
  offeredOptions(options, value).map((o) => ({
    value: o.value,
    label: o.value === "" ? t("modelDefault") : (o.label ?? o.value),
  }));

export function AiSection(props: {
  draft: Settings;
  onChange(draft: Settings): void;
  codexModels: ModelOption[];
  onCodexModels(options: ModelOption[]): void;
}) {
  const { draft, onChange, onCodexModels } = props;

  // Asked each time the section is shown; a reply after it was left is dropped.
  useEffect(() => {
    let shown = true;
    agentCodexModels()
      .then((models) => {
        if (shown) onCodexModels(codexOptions(props.codexModels, models));
      })
      .catch(() => {});
    return () => {
      shown = false;
    };
    // Only on showing the section; the options it starts from are the dialog's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <>
      <h3>{t("sectionAi")}</h3>
      <SettingRow label={t("agentForNew")} description={t("agentForNewDescription")}>
        <Segmented
          label={t("agent")}
          value={draft.agent}
          onChange={(agent) => onChange({ ...draft, agent })}
          segments={["claude", "codex"].map((agent) => ({
            value: agent,
            content: (
              <>
                {/* The name follows as text; the logo would only repeat it. */}
                <span aria-hidden className="segment-logo">
                  <AgentLogo agent={agent} />
                </span>
                {agentDisplayName(agent)}
              </>
            ),
          }))}
        />
      </SettingRow>
      <SettingRow label={t("modelClaude")} description={t("modelClaudeDescription")}>
        <ChoiceSelect
          label={t("modelClaude")}
          value={draft.claudeModel}
          choices={choices(CLAUDE_MODELS, draft.claudeModel)}
          onChange={(claudeModel) => onChange({ ...draft, claudeModel })}
        />
      </SettingRow>
      <SettingRow label={t("modelCodex")} description={t("modelCodexDescription")}>
        <ChoiceSelect
          label={t("modelCodex")}
          value={draft.codexModel}
          choices={choices(props.codexModels, draft.codexModel)}
          onChange={(codexModel) => onChange({ ...draft, codexModel })}
        />
      </SettingRow>
    </>
  );
}

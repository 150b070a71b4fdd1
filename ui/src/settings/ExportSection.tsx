import { t, type TextKey } from "../i18n";
import type { Settings } from "../types";
import { ChoiceSelect } from "../components/ChoiceSelect";
import { SettingRow } from "./SettingRow";

const QUALITIES: { value: string; key: TextKey }[] = [
  { value: "draft", key: "qualityDraft" },
  { value: "looks", key: "qualityStandard" },
  { value: "delivery", key: "qualityHigh" },
];

export function ExportSection(props: { draft: Settings; onChange(draft: Settings): void }) {
  const { draft, onChange } = props;
  return (
    <>
      <h3>{t("sectionExport")}</h3>
      <SettingRow label={t("exportQuality")} description={t("exportQualityDescription")}>
        <ChoiceSelect
          label={t("exportQuality")}
          value={draft.renderQuality}
          choices={QUALITIES.map((q) => ({ value: q.value, label: t(q.key) }))}
          onChange={(renderQuality) => onChange({ ...draft, renderQuality })}
        />
      </SettingRow>
    </>
  );
}

import { Monitor, Moon, Sun } from "lucide-react";
import { useState } from "react";
import { LanguageSelect } from "../components/LanguageSelect";
import { t } from "../i18n";
import { chooseTheme, readThemePreference, type ThemePreference } from "../theme";
import { Segmented } from "./Segmented";
import { SettingRow } from "./SettingRow";

function storedTheme(): ThemePreference {
  try {
    return readThemePreference(localStorage);
  } catch {
    return "auto";
  }
}

export function GeneralSection() {
  const [theme, setTheme] = useState<ThemePreference>(storedTheme);
  return (
    <>
      <h3>{t("sectionGeneral")}</h3>
      <SettingRow label={t("language")} description={t("languageDescription")}>
        <LanguageSelect />
      </SettingRow>
      <SettingRow label={t("themeLabel")} description={t("themeDescription")}>
        <Segmented
          label={t("themeLabel")}
          value={theme}
          onChange={(value) => {
            const preference = value as ThemePreference;
            setTheme(preference);
            chooseTheme(preference);
          }}
          segments={[
            { value: "light", content: <><Sun size={14} aria-hidden />{t("themeLight")}</> },
            { value: "dark", content: <><Moon size={14} aria-hidden />{t("themeDark")}</> },
            { value: "auto", content: <><Monitor size={14} aria-hidden />{t("themeAuto")}</> },
          ]}
        />
      </SettingRow>
    </>
  );
}

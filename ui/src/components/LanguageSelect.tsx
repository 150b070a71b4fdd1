import { chooseLanguage, t, useLanguage, type Language } from "../i18n";
import { ChoiceSelect } from "./ChoiceSelect";

const CHOICES = [
  { value: "en", label: "English", lang: "en" },
  { value: "es", label: "Español", lang: "es" },
];

export function LanguageSelect() {
  const language = useLanguage();
  return (
    <ChoiceSelect
      label={t("language")}
      value={language}
      choices={CHOICES}
      onChange={(value) => void chooseLanguage(value as Language)}
    />
  );
}

import { Select } from "radix-ui";
import { ChevronDown } from "lucide-react";
import { chooseLanguage, t, useLanguage, type Language } from "../i18n";

const OPTIONS: { value: Language; label: string }[] = [
  { value: "en", label: "English" },
  { value: "es", label: "Español" },
];

export function LanguageSelect() {
  const language = useLanguage();
  return (
    <Select.Root value={language} onValueChange={(value) => void chooseLanguage(value as Language)}>
      <Select.Trigger className="select-trigger" aria-label={t("language")}>
        <Select.Value />
        <Select.Icon>
          <ChevronDown size={14} aria-hidden />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content className="select-content" position="popper" sideOffset={4}>
          <Select.Viewport>
            {OPTIONS.map((option) => (
              <Select.Item key={option.value} value={option.value} lang={option.value} className="select-item">
                <Select.ItemText>{option.label}</Select.ItemText>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}

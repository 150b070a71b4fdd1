import { X } from "lucide-react";
import { Dialog } from "radix-ui";
import { t, useLanguage } from "../i18n";
import { SoundEffectsSection } from "../settings/SoundEffectsSection";
import { LanguageSelect } from "./LanguageSelect";

/** A screen whose own work has not landed yet. */
export function ScreenPlaceholder(props: { title: string; onClose(): void }) {
  useLanguage();
  return (
    <section className="screen-placeholder" data-testid="screen-placeholder">
      <h2>{props.title}</h2>
      <p className="muted">{t("notAvailableYet")}</p>
      <button type="button" className="quiet" onClick={props.onClose}>
        {t("close")}
      </button>
    </section>
  );
}

export function SettingsPlaceholder(props: { open: boolean; onOpenChange(open: boolean): void }) {
  useLanguage();
  return (
    <Dialog.Root open={props.open} onOpenChange={props.onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-backdrop" />
        <Dialog.Content className="dialog" aria-describedby={undefined}>
          <div className="dialog-head">
            <Dialog.Title>{t("settings")}</Dialog.Title>
            <Dialog.Close className="icon-button" aria-label={t("settingsClose")}>
              <X size={16} aria-hidden />
            </Dialog.Close>
          </div>
          <div className="setting-row">
            <div>
              <div className="setting-label">{t("language")}</div>
              <div className="setting-description">{t("languageDescription")}</div>
            </div>
            <LanguageSelect />
          </div>
          <SoundEffectsSection />
          <p className="muted">{t("notAvailableYet")}</p>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

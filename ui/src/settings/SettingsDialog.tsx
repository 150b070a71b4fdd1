import { Bot, Film, Info, SlidersHorizontal, User, Volume2, X, type LucideIcon } from "lucide-react";
import { Dialog } from "radix-ui";
import { useEffect, useState } from "react";
import { AboutSection } from "../about/AboutSection";
import { t, useLanguage, type TextKey } from "../i18n";
import type { Settings } from "../types";
import { AccountSection, type AccountNotice } from "./AccountSection";
import { AiSection } from "./AiSection";
import { ExportSection } from "./ExportSection";
import { GeneralSection } from "./GeneralSection";
import { DEFAULT_OPTION, type ModelOption } from "./modelOptions";
import { SoundEffectsSection } from "./SoundEffectsSection";
import "./settings.css";

export type Section = "account" | "general" | "agent" | "export" | "sounds" | "about";

const SECTIONS: { id: Section; key: TextKey; icon: LucideIcon }[] = [
  { id: "account", key: "sectionAccount", icon: User },
  { id: "general", key: "sectionGeneral", icon: SlidersHorizontal },
  { id: "agent", key: "sectionAi", icon: Bot },
  { id: "export", key: "sectionExport", icon: Film },
  { id: "sounds", key: "sectionSounds", icon: Volume2 },
  { id: "about", key: "sectionAbout", icon: Info },
];

export interface SettingsDialogProps {
  settings: Settings;
  /** The section to open with; none opens General. */
  section: Section | null;
  accountNotice: AccountNotice;
  onSave(settings: Settings): void;
  onClose(): void;
  onWhatsNew(): void;
}

/** Mounted while open: the working copy and the model options are made anew each time. */
export function SettingsDialog(props: SettingsDialogProps) {
  useLanguage();
  const [draft, setDraft] = useState<Settings>(() => ({ ...props.settings }));
  const [active, setActive] = useState<Section>(props.section ?? "general");
  const [codexModels, setCodexModels] = useState<ModelOption[]>([DEFAULT_OPTION]);

  useEffect(() => {
    if (props.section) setActive(props.section);
  }, [props.section, props.accountNotice.counter]);

  let content;
  switch (active) {
    case "account":
      content = <AccountSection notice={props.accountNotice} />;
      break;
    case "general":
      content = <GeneralSection />;
      break;
    case "agent":
      content = (
        <AiSection draft={draft} onChange={setDraft} codexModels={codexModels} onCodexModels={setCodexModels} />
      );
      break;
    case "export":
      content = <ExportSection draft={draft} onChange={setDraft} />;
      break;
    case "sounds":
      content = <SoundEffectsSection />;
      break;
    case "about":
      content = <AboutSection onWhatsNew={props.onWhatsNew} />;
      break;
  }

  return (
    <Dialog.Root open onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-backdrop" />
        <Dialog.Content
          className="dialog settings-dialog"
          aria-describedby={undefined}
          onPointerDownOutside={(e) => {
            // Dismissing the toast is no click on the backdrop: the working copy stays.
            if ((e.target as Element | null)?.closest?.(".toast")) e.preventDefault();
          }}
        >
          <div className="dialog-head">
            <Dialog.Title>{t("settings")}</Dialog.Title>
            <Dialog.Close className="icon-button" aria-label={t("settingsClose")}>
              <X size={16} aria-hidden />
            </Dialog.Close>
          </div>
          <div className="settings-body">
            <nav className="settings-nav">
              {SECTIONS.map(({ id, key, icon: Icon }) => (
                <button
                  key={id}
                  type="button"
                  className={id === active ? "settings-nav-item active" : "settings-nav-item"}
                  aria-current={id === active ? "page" : undefined}
                  onClick={() => setActive(id)}
                >
                  <Icon size={16} aria-hidden />
                  {t(key)}
                </button>
              ))}
            </nav>
            <div className="settings-content" data-section={active}>
              {content}
            </div>
          </div>
          <div className="dialog-foot">
            <Dialog.Close className="quiet">{t("cancel")}</Dialog.Close>
            <button type="button" className="filled" onClick={() => props.onSave(draft)}>
              {t("save")}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

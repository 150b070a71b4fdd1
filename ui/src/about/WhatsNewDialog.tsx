import { Bug, Sparkles, Wrench } from "lucide-react";
import { Dialog } from "radix-ui";
import { t, useLanguage, type TextKey } from "../i18n";
import type { ChangeEntry, ChangeType } from "./changes";

const TYPES: Record<ChangeType, { icon: typeof Sparkles; key: TextKey }> = {
  feature: { icon: Sparkles, key: "changeNew" },
  improvement: { icon: Wrench, key: "changeImproved" },
  fix: { icon: Bug, key: "changeFixed" },
};

/** Drawn above everything, the settings dialog included; Escape closes this one only. */
export function WhatsNewDialog(props: { entries: ChangeEntry[]; onClose(): void }) {
  const language = useLanguage();
  return (
    <Dialog.Root open onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-backdrop whats-new-backdrop" />
        <Dialog.Content
          className="dialog whats-new"
          aria-describedby={undefined}
          onEscapeKeyDown={(e) => e.stopPropagation()}
        >
          <Dialog.Title className="whats-new-title">{t("whatsNew")}</Dialog.Title>
          <div className="whats-new-list">
            {props.entries.map((entry) => (
              <section key={entry.version}>
                <h3 className="muted whats-new-version">{t("version", { version: entry.version })}</h3>
                <ul>
                  {entry.changes.map((change, i) => {
                    const type = TYPES[change.type];
                    const Icon = type.icon;
                    return (
                      <li key={i}>
                        <Icon size={16} role="img" aria-label={t(type.key)} />
                        <span>{language === "es" ? change.es : change.en}</span>
                      </li>
                    );
                  })}
                </ul>
              </section>
            ))}
          </div>
          <div className="dialog-foot">
            <Dialog.Close className="filled">{t("close")}</Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

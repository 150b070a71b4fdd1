import { useEffect, useState } from "react";
import * as api from "../api";
import { t, useLanguage } from "../i18n";
import type { TemplateRecord } from "../types";
import { TemplateCard } from "./TemplateCard";
import { copyMarked } from "./templateMedia";
import "./templates.css";

export interface TemplatesScreenProps {
  /** The main view's copy: loads the new project and closes this screen when it succeeds. */
  onCopy(template: TemplateRecord): Promise<void>;
  onClose(): void;
}

export function TemplatesScreen({ onCopy, onClose }: TemplatesScreenProps) {
  useLanguage();
  const [list, setList] = useState<TemplateRecord[] | null>(null);
  const [copying, setCopying] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    api.templatesList().then(
      (templates) => live && setList(templates),
      // A failed list shows an empty grid, without a message.
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="templates-screen">
      <div className="templates-column">
        <div className="templates-head">
          <div>
            <h2>{t("templates")}</h2>
            <p className="muted">{t("templatesSubtitle")}</p>
          </div>
          <button type="button" className="quiet" onClick={onClose}>
            {t("close")}
          </button>
        </div>
        {list === null ? (
          <p className="muted">{t("templatesLoading")}</p>
        ) : (
          <div className="templates-grid">
            {list.map((template) => (
              <TemplateCard
                key={template.id}
                template={template}
                copying={copying === template.id}
                disabled={copying !== null}
                onUse={() => void copyMarked(template, onCopy, setCopying)}
              />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

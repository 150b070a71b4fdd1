import { useRef } from "react";
import { t, useLanguage } from "../i18n";
import type { TemplateRecord } from "../types";
import { cardTexts, clipUrl, posterUrl } from "./templateMedia";

export interface TemplateCardProps {
  template: TemplateRecord;
  /** This card's template is being copied. */
  copying: boolean;
  /** Some template is being copied: every card waits. */
  disabled: boolean;
  onUse(): void;
}

export function TemplateCard({ template, copying, disabled, onUse }: TemplateCardProps) {
  useLanguage();
  const video = useRef<HTMLVideoElement>(null);
  const texts = cardTexts(template);
  return (
    <article className="template-card" data-template={template.id}>
      <div
        className="template-frame"
        onPointerEnter={() => void video.current?.play().catch(() => {})}
        onPointerLeave={() => video.current?.pause()}
      >
        <video
          ref={video}
          src={clipUrl(template.id)}
          poster={posterUrl(template.id)}
          muted
          loop
          playsInline
          preload="none"
          aria-hidden
        />
      </div>
      <div className="template-head">
        <span className="template-title">{texts.title}</span>
        <span className="template-duration muted">{texts.duration}</span>
      </div>
      <p className="template-description muted">{texts.description}</p>
      <button type="button" className="template-use" disabled={disabled} onClick={onUse}>
        {copying ? t("templateCopying") : t("templateUse")}
      </button>
    </article>
  );
}

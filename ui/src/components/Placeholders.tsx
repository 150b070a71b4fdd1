import { t, useLanguage } from "../i18n";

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

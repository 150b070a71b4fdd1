import { t } from "../i18n";

/** The Sound-effects section until its own screen is mounted here. */
export function SoundEffectsSlot() {
  return (
    <>
      <h3>{t("sectionSounds")}</h3>
      <p className="muted">{t("notAvailableYet")}</p>
    </>
  );
}

import { currentLanguage, t } from "../i18n";
import type { AccountUsage } from "../types";
import { SettingRow } from "./SettingRow";
import { meterPercent, minuteFigure, minutesSentence, renewalDate } from "./usage";

export function UsageView(props: { usage: AccountUsage; onOpenPlans(): void }) {
  const { voiceUsd, voicePlanUsd, planName, periodEnd } = props.usage;
  const openPlans = props.onOpenPlans;

  if (voicePlanUsd <= 0 && voiceUsd <= 0) {
    return (
      <SettingRow
        label={t("accountBalance")}
        description={planName ? t("accountNoNarration", { plan: planName }) : t("accountNoNarrationCurrent")}
      >
        <button type="button" className="filled" onClick={openPlans}>
          {t("seePlans")}
        </button>
      </SettingRow>
    );
  }

  const { key, minutes } = minutesSentence(voiceUsd);
  const sentence = t(key, { minutes });
  const renews = renewalDate(periodEnd, currentLanguage());
  const figures =
    voicePlanUsd > 0
      ? t("accountMinutesOf", { left: minuteFigure(voiceUsd), total: minuteFigure(voicePlanUsd) })
      : minuteFigure(voiceUsd);
  const percent = meterPercent(voiceUsd, voicePlanUsd);
  return (
    <div className="usage">
      <SettingRow
        label={t("accountBalance")}
        description={renews ? `${sentence}, ${t("accountRenews", { date: renews })}` : sentence}
      >
        <span className="muted usage-figures">{figures}</span>
      </SettingRow>
      <div
        className="meter"
        role="meter"
        aria-label={sentence}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
      >
        <div className="meter-fill" style={{ width: `${percent}%` }} />
      </div>
      {voiceUsd <= 0 && (
        <p className="muted usage-back">
          {t("accountNarrationBack")}{" "}
          <button type="button" className="link-button" onClick={openPlans}>
            {t("seePlans")}
          </button>
        </p>
      )}
    </div>
  );
}

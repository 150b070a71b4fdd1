import { Check, Flag } from "lucide-react";
import { useState } from "react";
import { reportSend } from "../api";
import { t, useLanguage } from "../i18n";

type ReportState = "idle" | "sending" | "sent" | "failed";

/** Sends the shown error as a problem report; once accepted it says so for as long as that error is shown. */
export function ReportButton(props: { error: string; context: string; agent?: string | null }) {
  useLanguage();
  // The state belongs to the error it was reached for: another error starts afresh.
  const [reached, setReached] = useState<{ error: string; state: ReportState }>({ error: props.error, state: "idle" });
  const state: ReportState = reached.error === props.error ? reached.state : "idle";
  const error = props.error;
  const setState = (next: ReportState) => setReached({ error, state: next });
  if (state === "sent") {
    return (
      <p className="report-sent">
        <Check size={14} aria-hidden /> {t("reportSent")}
      </p>
    );
  }
  const send = async () => {
    setState("sending");
    try {
      await reportSend(error, props.context, props.agent ?? null);
      setState("sent");
    } catch {
      setState("failed");
    }
  };
  return (
    <button type="button" className="report-button" disabled={state === "sending"} onClick={send}>
      <Flag size={14} aria-hidden />
      {state === "sending" ? t("reportSending") : state === "failed" ? t("reportFailed") : t("reportProblem")}
    </button>
  );
}

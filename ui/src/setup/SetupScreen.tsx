import { Check, Circle, ExternalLink, RefreshCw } from "lucide-react";
import { useState, type ReactNode } from "react";
import { depsInstallEngine, errorMessage } from "../api";
import { AgentLogo } from "../components/AgentLogo";
import { t, translateBackend, useLanguage } from "../i18n";
import { openUrl } from "../shell";
import type { DepsStatus, JobEvent } from "../types";
import {
  CLAUDE_PAGE,
  FFMPEG_PAGE,
  NODE_PAGE,
  agentsDetail,
  appendLog,
  engineButton,
  engineReady,
  ffmpegHint,
} from "./setupRows";
import "./setup.css";

export interface SetupScreenProps {
  deps: DepsStatus | null;
  /** Why the check failed while no status is known (none while it runs). */
  checkFailure: string | null;
  /** Sends deps_status again; the reply replaces the page's status. */
  onRefresh(): Promise<void>;
  onClose(): void;
}

function Row(props: { ok: boolean; label: ReactNode; detail: string; action?: ReactNode }) {
  return (
    <div className={props.ok ? "setup-row ok" : "setup-row"} data-testid="setup-row">
      {props.ok ? <Check size={18} aria-hidden /> : <Circle size={18} aria-hidden />}
      <div className="setup-row-text">
        <div className="setup-row-label">{props.label}</div>
        <div className="muted setup-row-detail">{props.detail}</div>
      </div>
      {!props.ok && props.action}
    </div>
  );
}

function PageButton(props: { label: string; url: string; onError(message: string): void }) {
  return (
    <button
      type="button"
      className="quiet"
      onClick={() => void openUrl(props.url).catch((error) => props.onError(errorMessage(error)))}
    >
      {props.label}
      <ExternalLink size={14} aria-hidden />
    </button>
  );
}

function CheckAgain(props: { disabled?: boolean; onRefresh(): Promise<void> }) {
  return (
    <button type="button" className="quiet" disabled={props.disabled} onClick={() => void props.onRefresh()}>
      <RefreshCw size={14} aria-hidden />
      {t("setupCheckAgain")}
    </button>
  );
}

export function SetupScreen({ deps, checkFailure, onRefresh, onClose }: SetupScreenProps) {
  useLanguage();
  const [step, setStep] = useState<string | null>(null);
  const [log, setLog] = useState<string[]>([]);
  const [failure, setFailure] = useState<string | null>(null);

  if (!deps) {
    return (
      <section className="setup">
        <div className="setup-column">
          {checkFailure === null ? (
            <p className="muted">{t("setupChecking")}</p>
          ) : (
            <>
              <h1>{t("setupTitle")}</h1>
              <p className="muted">{t("setupCheckFailed")}</p>
              <pre className="setup-block setup-failure selectable" role="status">
                {translateBackend(checkFailure)}
              </pre>
              <div className="setup-actions">
                <CheckAgain onRefresh={onRefresh} />
              </div>
            </>
          )}
        </div>
      </section>
    );
  }

  const installing = step !== null;

  async function install() {
    setFailure(null);
    setLog([]);
    setStep(t("setupStarting"));
    const onEvent = (event: JobEvent) => {
      if (event.type === "step") setStep(String(event.label ?? ""));
      else if (event.type === "line") setLog((lines) => appendLog(lines, String(event.text ?? "")));
      else if (event.type === "failed") setFailure(String(event.message ?? ""));
    };
    try {
      await depsInstallEngine(onEvent);
    } catch (error) {
      setFailure(errorMessage(error));
    }
    // The screen may be gone by now: the installation went on, and its end still counts.
    setStep(null);
    await onRefresh();
  }

  const ready = engineReady(deps);
  let engineDetail: string;
  if (ready) engineDetail = `Zentrope Core ${deps.engine}`;
  else if (installing) engineDetail = translateBackend(step);
  else engineDetail = t("setupEngineSize", { version: deps.engineExpected });

  return (
    <section className="setup">
      <div className="setup-column">
        <h1>{t("setupTitle")}</h1>
        <p className="muted">{t("setupSubtitle")}</p>
        <div className="setup-rows">
          <Row
            ok={deps.nodeOk}
            label={t("setupNode")}
            detail={deps.node !== null ? t("setupFound", { version: deps.node }) : t("setupNotFound")}
            action={<PageButton onError={setFailure} label={t("setupGetNode")} url={NODE_PAGE} />}
          />
          <Row
            ok={deps.ffmpeg !== null}
            label="FFmpeg"
            detail={
              deps.ffmpeg !== null
                ? t("setupFound", { version: deps.ffmpeg })
                : t("setupFfmpegMissing", { hint: ffmpegHint(navigator.userAgent) })
            }
            action={<PageButton onError={setFailure} label={t("setupGetFfmpeg")} url={FFMPEG_PAGE} />}
          />
          <Row
            ok={deps.claude !== null || deps.codex !== null}
            label={
              <span className="setup-agents">
                {t("setupAgents")}
                <AgentLogo agent="claude" size={18} />
                <AgentLogo agent="codex" size={18} />
              </span>
            }
            detail={agentsDetail(deps) ?? t("setupNoAgents")}
            action={<PageButton onError={setFailure} label={t("setupGetClaude")} url={CLAUDE_PAGE} />}
          />
          <Row
            ok={ready}
            label={t("setupEngine")}
            detail={engineDetail}
            action={
              <button
                type="button"
                className="filled"
                disabled={installing || !deps.nodeOk}
                onClick={() => void install()}
              >
                {t(engineButton(deps, installing))}
              </button>
            }
          />
        </div>
        {failure !== null && (
          <pre className="setup-block setup-failure selectable" role="status">
            {translateBackend(failure)}
          </pre>
        )}
        {installing && log.length > 0 && (
          <pre className="setup-block setup-log selectable" data-testid="setup-log">
            {log.join("\n")}
          </pre>
        )}
        <div className="setup-actions">
          <CheckAgain disabled={installing} onRefresh={onRefresh} />
          <button type="button" className="filled" disabled={!deps.ready} onClick={onClose}>
            {t("setupDone")}
          </button>
        </div>
      </div>
    </section>
  );
}

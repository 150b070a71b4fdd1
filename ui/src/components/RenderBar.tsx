import { Download, FolderOpen, Send, X } from "lucide-react";
import { t, translateBackend, useLanguage } from "../i18n";
import type { RenderState } from "../state";
import { ReportButton } from "./ReportButton";

export interface RenderBarProps {
  state: RenderState;
  hasLastRender: boolean;
  canStart: boolean;
  onStart(): void;
  onCancel(): void;
  onSaveAs(): void;
  onShowInFolder(): void;
}

export function RenderBar(props: RenderBarProps) {
  useLanguage();
  const { state } = props;
  if (state.kind === "rendering") {
    const percent = Math.round(state.percent);
    const width = Math.min(100, Math.max(0, state.percent));
    return (
      <div className="render-bar rendering">
        <div
          className="progress-track"
          role="progressbar"
          aria-label={`${state.label}, ${state.percent}%`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <div className="progress-fill" style={{ width: `${width}%` }} />
        </div>
        <span className="progress-text">{`${translateBackend(state.label)} \u00b7 ${percent}%`}</span>
        <button type="button" className="quiet" onClick={props.onCancel}>
          <X size={14} aria-hidden />
          {t("stop")}
        </button>
      </div>
    );
  }
  return (
    <div className="render-bar">
      <button type="button" className="render-save" disabled={!props.canStart} onClick={props.onStart}>
        <Send size={16} aria-hidden />
        {t("renderSave")}
      </button>
      {props.hasLastRender && (
        <div className="render-after">
          <button type="button" className="quiet" onClick={props.onSaveAs}>
            <Download size={14} aria-hidden />
            {t("renderSaveAs")}
          </button>
          <button type="button" className="quiet" onClick={props.onShowInFolder}>
            <FolderOpen size={14} aria-hidden />
            {t("renderShowFolder")}
          </button>
        </div>
      )}
      {state.kind === "failed" && (
        <div className="render-failed selectable" role="alert">
          <p>{t("renderFailed", { message: state.message.split("\n").map(translateBackend).join("\n") })}</p>
          <ReportButton key={state.message} error={state.message} context="Save to publish" />
        </div>
      )}
    </div>
  );
}

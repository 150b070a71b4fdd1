import { memo, useEffect, useMemo, useRef, useState } from "react";
import { previewAssetsBase, previewHostUrl } from "../api";
import { ReportButton } from "../components/ReportButton";
import { t, useLanguage } from "../i18n";
import { whenIdle } from "../idle";
import type { LeftOut, ProjectFiles } from "../types";
import { assemblePreview } from "./assemblePreview";
import { PreviewBridge } from "./PreviewBridge";
import { leftOutSentences, previewChangeKey } from "./previewState";
import "./preview.css";

export interface PreviewPaneProps {
  projectId: string | null;
  files: ProjectFiles | null;
  /** Composition files the listing left out: each is named among the preview's problems. */
  leftOut?: LeftOut[];
  /** The loaded project has a live agent turn. */
  busy?: boolean;
  /** Counts file changes; the pane compares the assembled text itself, so it is only a hint. */
  revision?: number;
}

const NO_FILES: ProjectFiles = {};
const NO_LEFT_OUT: LeftOut[] = [];

function PreviewPaneView(props: PreviewPaneProps) {
  useLanguage();
  const frameRef = useRef<HTMLIFrameElement>(null);
  const bridgeRef = useRef<PreviewBridge | null>(null);
  const generationRef = useRef(0);
  // Each error shown counts as a new one, with a report button of its own, when its text
  // differs from the one shown or a new composition was loaded since.
  const [shown, setShown] = useState<{ text: string; serial: number } | null>(null);
  const serialRef = useRef(0);
  const showError = (text: string | null) =>
    setShown((current) => {
      if (text === null) return null;
      if (current !== null && current.text === text) return current;
      return { text, serial: ++serialRef.current };
    });
  const error = shown?.text ?? null;
  const [stage, setStage] = useState({ width: 9, height: 16 });
  // The frame is created once and never reloaded: each composition replaces the player's document.
  // Its host page is megabytes of script that would hold up the studio's first paint, so it
  // starts loading once the page has painted.
  const [hostUrl, setHostUrl] = useState<string | undefined>(undefined);
  useEffect(() => whenIdle(() => setHostUrl(previewHostUrl())), []);

  const files = props.files ?? NO_FILES;
  const assetsBase = props.projectId ? previewAssetsBase(props.projectId) : null;
  const result = useMemo(() => assemblePreview(files, assetsBase), [files, assetsBase]);
  const empty = "error" in result && files["index.html"] === undefined;

  useEffect(() => {
    const bridge = new PreviewBridge(frameRef.current!, showError);
    bridgeRef.current = bridge;
    return () => {
      bridge.destroy();
      bridgeRef.current = null;
    };
  }, []);

  const key = previewChangeKey(result);
  // Runs on the first drawing and whenever the key changes; `result` follows from the key.
  useEffect(() => {
    const generation = ++generationRef.current;
    showError(null);
    if ("error" in result) {
      // Whatever played before (another project's video, its sound included) stops.
      void bridgeRef.current?.clear();
      if (!empty) showError(result.error);
      return;
    }
    setStage({ width: result.root.width, height: result.root.height });
    void bridgeRef.current?.load(result.html, result.root.id).then((loadError) => {
      // An answer to an older load may carry the newer composition's error: show only the latest.
      if (loadError !== null && generation === generationRef.current) showError(loadError);
    });
  }, [key]);

  // What the listing left out leads the problems shown, and is shown even where the
  // composition plays: the agent made a file the preview cannot take.
  const notes = leftOutSentences(props.leftOut ?? NO_LEFT_OUT);
  const problems = [...notes, ...(error !== null && !empty ? [error] : [])];
  const problem = problems.length > 0 ? problems.join("\n") : null;

  const { width, height } = stage;
  return (
    <div className="preview-pane" data-testid="preview-pane">
      <div
        className="preview-stage"
        style={{ aspectRatio: `${width} / ${height}`, width: `min(100cqw, calc(100cqh * ${width} / ${height}))` }}
      >
        <iframe ref={frameRef} className="preview-frame" src={hostUrl} sandbox="allow-scripts" title={t("previewTitle")} />
        {empty && problem === null && (
          <div className="preview-empty">{props.busy ? t("previewWaiting") : t("previewEmpty")}</div>
        )}
        {problem !== null && (
          <div className="preview-alert" role="alert">
            <p>
              <strong>{t("previewProblem")}</strong> {t("previewProblemHint")}
            </p>
            <pre>{problem}</pre>
            <ReportButton key={`${shown?.serial ?? 0}\u0000${notes.join("\n")}`} error={problem} context="Preview" />
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * The studio's live preview: the composition plays in the host page inside a sandboxed frame.
 * Its props change only with the project and its files, so typing and streaming beside it never
 * re-render it.
 */
export const PreviewPane = memo(PreviewPaneView);

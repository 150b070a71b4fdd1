// The settings' sound-effects section: the downloadable pack and the user's own clips.
//
// Props: none. The section is self-contained: it asks the back end for the library status
// when it mounts, acts at once on every button (nothing waits for a dialog's Save), and stops
// any clip playing when it unmounts. A download it started goes on in the back end after it
// unmounts; mounting it again shows the status as the back end reports it then.
import { ChevronDown, Download, FolderOpen, Pause, Play, Plus, Search, Trash2, X } from "lucide-react";
import { Select } from "radix-ui";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  bridge,
  errorMessage,
  sfxAddCustom,
  sfxCancel,
  sfxDownload,
  sfxRemove,
  sfxRemoveCustom,
  sfxReveal,
  sfxStatus,
  soundClipSrc,
} from "../api";
import { t, translateBackend, useLanguage } from "../i18n";
import {
  ALL,
  AUDIO_EXTENSIONS,
  applyDownloadEvent,
  boxState,
  categories,
  durationText,
  percent,
  shownClips,
  type ClipStatus,
  type LibraryStatus,
  type Progress,
} from "./soundEffects";
import "./soundEffects.css";

export function SoundEffectsSection() {
  useLanguage();
  const [status, setStatus] = useState<LibraryStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState(ALL);
  const [playing, setPlaying] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const player = useRef<HTMLAudioElement | null>(null);

  // Showing the section clears the error line; the reload that ends an action keeps the
  // action's own error (a failed download, files that were not audio) in view until the user
  // acts again. An action that succeeds clears the line: what it said no longer holds.
  const reload = useCallback(async (clearError = false) => {
    try {
      setStatus((await sfxStatus()) as unknown as LibraryStatus);
      if (clearError) setError(null);
    } catch (reason) {
      setError(errorMessage(reason));
    }
  }, []);

  useEffect(() => {
    void reload(true);
    return () => player.current?.pause();
  }, [reload]);

  const stop = () => {
    player.current?.pause();
    player.current = null;
    setPlaying(null);
  };

  const listen = (clip: ClipStatus) => {
    if (playing === clip.id && player.current) return stop();
    stop();
    const audio = new Audio(soundClipSrc(clip));
    player.current = audio;
    setPlaying(clip.id);
    const mine = () => player.current === audio;
    audio.onended = () => {
      if (mine()) setPlaying(null);
    };
    audio.onerror = () => {
      if (!mine()) return;
      setError(t(clip.downloaded ? "sfxPlayFailed" : "sfxLoadFailed", { name: clip.name }));
      player.current = null;
      setPlaying(null);
    };
    audio.play().catch(() => {
      if (!mine()) return;
      player.current = null;
      setPlaying(null);
    });
  };

  const download = async () => {
    setError(null);
    setProgress({ doneBytes: 0, totalBytes: status?.totalBytes ?? 0 });
    try {
      await sfxDownload((event) => {
        const change = applyDownloadEvent(event);
        if (change.progress) setProgress(change.progress);
        if (change.error !== undefined) setError(change.error);
      });
    } catch (reason) {
      setError(errorMessage(reason));
    }
    setProgress(null);
    await reload();
  };

  // One import at a time: the button stays off from the file dialog until the import is listed.
  const addOwn = async () => {
    setAdding(true);
    try {
      const picked = await bridge().dialog.open({
        multiple: true,
        title: t("sfxAddTitle"),
        filters: [{ name: t("sfxFilterAudio"), extensions: AUDIO_EXTENSIONS }],
      });
      const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
      if (paths.length === 0) return;
      try {
        const added = await sfxAddCustom(paths);
        setError(added === 0 ? t("sfxNotAudio") : null);
        setCategory(ALL);
      } catch (reason) {
        setError(errorMessage(reason));
      }
      await reload();
    } catch (reason) {
      setError(errorMessage(reason));
    } finally {
      setAdding(false);
    }
  };

  const removeOwn = async (clip: ClipStatus) => {
    if (playing === clip.id) stop();
    try {
      await sfxRemoveCustom(clip.id);
      setError(null);
    } catch (reason) {
      setError(errorMessage(reason));
    }
    await reload();
  };

  const deletePack = async () => {
    stop();
    try {
      await sfxRemove();
      setError(null);
    } catch (reason) {
      setError(errorMessage(reason));
    }
    await reload();
  };

  const shown = shownClips(status, category, search);
  return (
    <section className="sfx-section" aria-labelledby="sfx-heading">
      <div className="sfx-head">
        <h3 id="sfx-heading">{t("sectionSounds")}</h3>
        <button type="button" className="filled" disabled={adding} onClick={() => void addOwn()}>
          <Plus size={16} aria-hidden />
          {t("sfxAdd")}
        </button>
      </div>
      <p className="muted sfx-intro">{t("sfxIntro")}</p>
      {status && <StatusBox status={status} progress={progress} actions={{ download, deletePack }} />}
      {progress && <ProgressBar progress={progress} />}
      {error && (
        <p className="sfx-error" role="alert">
          {translateBackend(error)}
        </p>
      )}
      {status && (
        <div className="sfx-filters">
          <label className="sfx-search">
            <Search size={16} aria-hidden />
            <input
              type="search"
              value={search}
              placeholder={t("sfxSearch")}
              aria-label={t("sfxSearch")}
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
          <Select.Root value={category} onValueChange={setCategory}>
            <Select.Trigger className="select-trigger" aria-label={t("sfxCategory")}>
              <Select.Value />
              <Select.Icon>
                <ChevronDown size={14} aria-hidden />
              </Select.Icon>
            </Select.Trigger>
            <Select.Portal>
              <Select.Content className="select-content" position="popper" sideOffset={4}>
                <Select.Viewport>
                  {categories(status).map((c) => (
                    <Select.Item key={c} value={c} className="select-item">
                      <Select.ItemText>{c === ALL ? t("sfxAll") : translateBackend(c)}</Select.ItemText>
                    </Select.Item>
                  ))}
                </Select.Viewport>
              </Select.Content>
            </Select.Portal>
          </Select.Root>
        </div>
      )}
      {status && shown.length > 0 && (
        <ul className="sfx-list">
          {shown.map((clip) => (
            <li key={`${clip.custom ? "custom" : "pack"}:${clip.id}`} className="sfx-item">
              <button
                type="button"
                className={playing === clip.id ? "sfx-play playing" : "sfx-play"}
                aria-label={t(playing === clip.id ? "sfxStopItem" : "sfxPlayItem", { name: clip.name })}
                onClick={() => listen(clip)}
              >
                {playing === clip.id ? <Pause size={16} aria-hidden /> : <Play size={16} aria-hidden />}
              </button>
              <div className="sfx-text">
                <div className="sfx-name">{clip.name}</div>
                <div className="muted sfx-meta">
                  {translateBackend(clip.category)}
                  {clip.seconds > 0 && ` · ${durationText(clip.seconds)}`}
                </div>
              </div>
              {clip.custom && (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("removeItem", { name: clip.name })}
                  title={t("remove")}
                  onClick={() => void removeOwn(clip)}
                >
                  <X size={16} aria-hidden />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {status && shown.length === 0 && <p className="muted">{t("sfxNoMatch")}</p>}
      {!status && !error && <p className="muted">{t("loading")}</p>}
    </section>
  );
}

function StatusBox(props: {
  status: LibraryStatus;
  progress: Progress | null;
  actions: { download(): Promise<void>; deletePack(): Promise<void> };
}) {
  const box = boxState(props.status, props.progress);
  const download = (key: "sfxContinue" | "sfxDownloadAll") => (
    <button type="button" className="filled" onClick={() => void props.actions.download()}>
      <Download size={16} aria-hidden />
      {t(key)}
    </button>
  );
  let text: string;
  let buttons: ReactNode;
  switch (box.kind) {
    case "downloading":
      text = t("sfxDownloading", { percent: box.percent, done: box.done, total: box.total });
      buttons = (
        <button type="button" className="quiet" onClick={() => void sfxCancel().catch(() => undefined)}>
          {t("stop")}
        </button>
      );
      break;
    case "complete":
      text = t("sfxComplete", { count: box.count });
      buttons = (
        <>
          <button type="button" className="quiet" onClick={() => void sfxReveal().catch(() => undefined)}>
            <FolderOpen size={16} aria-hidden />
            {t("sfxOpenFolder")}
          </button>
          <button type="button" className="quiet" onClick={() => void props.actions.deletePack()}>
            <Trash2 size={16} aria-hidden />
            {t("deleteAction")}
          </button>
        </>
      );
      break;
    case "partial":
      text = t("sfxPartial", { done: box.done, total: box.total });
      buttons = download("sfxContinue");
      break;
    case "toDownload":
      text = t("sfxToDownload", { count: box.count, total: box.total });
      buttons = download("sfxDownloadAll");
      break;
    default:
      text = t("sfxUnavailable");
      buttons = download("sfxDownloadAll");
  }
  return (
    <div className="sfx-box" data-testid="sfx-box">
      <span>{text}</span>
      <div className="sfx-box-buttons">{buttons}</div>
    </div>
  );
}

function ProgressBar(props: { progress: Progress }) {
  const value = percent(props.progress);
  return (
    <div className="sfx-progress" role="progressbar" aria-valuenow={value} aria-valuemin={0} aria-valuemax={100}>
      <div className="sfx-progress-fill" style={{ width: `${value}%` }} />
    </div>
  );
}

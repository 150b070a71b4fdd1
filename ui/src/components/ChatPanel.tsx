import { ArrowUp, File, FileHeadphone, FileImage, FileVideo, Plus, Square, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { projectFileSrc } from "../api";
import { addPaths, attachmentKind, collapseRepeats, fileName, MEDIA_EXTENSIONS, type AttachmentKind } from "../format";
import { t, translateBackend, useLanguage } from "../i18n";
import { onDragDrop, openFiles } from "../shell";
import type { LiveTurn } from "../state";
import type { ChatEntry } from "../types";
import { ReportButton } from "./ReportButton";

export interface ChatPanelProps {
  dir: string | null;
  chat: ChatEntry[];
  liveTurn: LiveTurn | null;
  agentName: string;
  agentInstalled: boolean;
  onSend(text: string, attachments: string[]): void;
  onStop(): void;
}

function KindIcon(props: { kind: AttachmentKind }) {
  const size = 14;
  switch (props.kind) {
    case "image":
      return <FileImage size={size} aria-hidden />;
    case "video":
      return <FileVideo size={size} aria-hidden />;
    case "audio":
      return <FileHeadphone size={size} aria-hidden />;
    default:
      return <File size={size} aria-hidden />;
  }
}

function ActivityList(props: { labels: string[] }) {
  const labels = collapseRepeats(props.labels);
  if (labels.length === 0) return null;
  return (
    <ul className="activity">
      {labels.map((label, i) => (
        <li key={i}>{`\u2713 ${translateBackend(label)}`}</li>
      ))}
    </ul>
  );
}

function Attachments(props: { paths: string[]; dir: string | null }) {
  if (props.paths.length === 0) return null;
  return (
    <div className="entry-attachments">
      {props.paths.map((path) => {
        const name = fileName(path);
        const kind = attachmentKind(path);
        if (kind === "image" && props.dir) {
          return <img key={path} className="thumb" src={projectFileSrc(props.dir, path)} alt={name} title={name} />;
        }
        return (
          <span key={path} className="chip" title={path}>
            <KindIcon kind={kind} />
            <span className="chip-name">{name}</span>
          </span>
        );
      })}
    </div>
  );
}

function Entry(props: { entry: ChatEntry; dir: string | null; agentName: string }) {
  const { entry } = props;
  const notice = entry.kind === "notice";
  return (
    <div className={`entry entry-${entry.kind}`} data-testid="chat-entry">
      {entry.text !== "" && <div className="entry-text">{notice ? translateBackend(entry.text) : entry.text}</div>}
      <Attachments paths={entry.attachments ?? []} dir={props.dir} />
      <ActivityList labels={entry.activity ?? []} />
      {notice && entry.text !== "Stopped." && (
        <ReportButton error={entry.text} context="Agent turn" agent={props.agentName} />
      )}
    </div>
  );
}

export function ChatPanel(props: ChatPanelProps) {
  useLanguage();
  const [text, setText] = useState("");
  const [pending, setPending] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  const endRef = useRef<HTMLDivElement>(null);
  const live = props.liveTurn;

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: "end" });
  }, [props.chat.length, live?.text, live?.activity.length]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    onDragDrop((event) => {
      if (event.type === "enter" || event.type === "over") setDragging(true);
      else if (event.type === "leave") setDragging(false);
      else if (event.type === "drop") {
        setDragging(false);
        setPending((list) => addPaths(list, event.paths));
      }
    })
      .then((fn) => (gone ? fn() : (unlisten = fn)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const submit = (raw: string) => {
    const trimmed = raw.trim();
    if ((trimmed === "" && pending.length === 0) || live) return;
    const attachments = pending;
    setText("");
    setPending([]);
    props.onSend(trimmed, attachments);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    submit(text);
  };

  const attach = async () => {
    const paths = await openFiles({
      multiple: true,
      title: t("chatAttachTitle"),
      filters: [
        { name: t("filterMedia"), extensions: MEDIA_EXTENSIONS },
        { name: t("filterAll"), extensions: ["*"] },
      ],
    }).catch(() => []);
    if (paths.length > 0) setPending((list) => addPaths(list, paths));
  };

  const installed = props.agentInstalled;
  const empty = props.chat.length === 0 && !live;
  const canSend = installed && (text.trim() !== "" || pending.length > 0);

  return (
    <section className="chat-panel">
      <div className="chat-log selectable" data-testid="chat-log">
        {empty ? (
          <div className="chat-empty">
            <h2>{t("chatEmpty")}</h2>
            {(["chatIdea1", "chatIdea2", "chatIdea3"] as const).map((key) => (
              <button key={key} type="button" className="idea" disabled={!installed} onClick={() => submit(t(key))}>
                {t(key)}
              </button>
            ))}
          </div>
        ) : (
          <>
            {props.chat.map((entry) => (
              <Entry key={entry.id} entry={entry} dir={props.dir} agentName={props.agentName} />
            ))}
            {live && (
              <div className="entry entry-assistant" data-testid="live-turn">
                {live.text !== "" && <div className="entry-text">{live.text}</div>}
                <ActivityList labels={live.activity} />
                <p className="working">{t("chatWorking")}</p>
              </div>
            )}
          </>
        )}
        <div ref={endRef} />
      </div>

      <div className={`composer${dragging ? " dragging" : ""}`}>
        {pending.length > 0 && (
          <div className="pending">
            {pending.map((path) => {
              const name = fileName(path);
              return (
                <span key={path} className="chip" title={path}>
                  <KindIcon kind={attachmentKind(path)} />
                  <span className="chip-name">{name}</span>
                  <button
                    type="button"
                    className="chip-remove"
                    aria-label={t("removeItem", { name })}
                    onClick={() => setPending((list) => list.filter((p) => p !== path))}
                  >
                    <X size={12} aria-hidden />
                  </button>
                </span>
              );
            })}
          </div>
        )}
        <textarea
          rows={3}
          value={text}
          disabled={!installed}
          placeholder={installed ? t("chatPlaceholder") : t("chatAgentMissing", { agent: props.agentName })}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="composer-bar">
          <button
            type="button"
            className="round attach"
            aria-label={t("chatAttach")}
            title={t("chatAttach")}
            disabled={!installed}
            onClick={attach}
          >
            <Plus size={18} aria-hidden />
          </button>
          {live ? (
            <button type="button" className="round primary" aria-label={t("stop")} onClick={props.onStop}>
              <Square size={14} fill="currentColor" aria-hidden />
            </button>
          ) : (
            <button
              type="button"
              className="round primary"
              aria-label={t("chatSend")}
              disabled={!canSend}
              onClick={() => submit(text)}
            >
              <ArrowUp size={18} aria-hidden />
            </button>
          )}
        </div>
      </div>
    </section>
  );
}

import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import { collapseRepeats } from "../format";
import { t, translateBackend, useLanguage } from "../i18n";
import { whenIdle } from "../idle";
import type { LiveTurn } from "../state";
import type { ChatEntry } from "../types";
import { Attachments } from "./Attachments";
import { ReportButton } from "./ReportButton";

// A long-lived project holds thousands of entries. The back end sends the newest part of the
// history; about a screen of it is mounted first, so the project shows at once; the rest of the
// newest slice follows a step at each idle moment, and scrolling up to the top of what is shown
// mounts a step of older ones, keeping the view where it was, and asks for the older part of the
// history once everything received is mounted. An entry may hold pages of text, whose layout on a
// busy machine costs tens of milliseconds: a step mounts about a screen of text (a dozen short
// entries, or a single long one), so that no step holds the page for long. Entries are memoised by
// content, so a streamed event, a keystroke or a reload of the same history re-renders only what
// changed.
export const CHAT_FIRST = 12;
export const CHAT_STEP = 12;
export const CHAT_SLICE = 60;
export const CHAT_STEP_TEXT = 6000;

/** The amount of text an entry lays out, about. */
function weight(e: ChatEntry): number {
  return e.text.length + 40 * ((e.activity?.length ?? 0) + (e.attachments?.length ?? 0));
}

/**
 * How many of the newest entries are mounted after `shown`: at first (from none), at an idle
 * moment (up to CHAT_SLICE), or when the top comes into view. A step takes at most CHAT_STEP
 * entries (CHAT_FIRST at first) and CHAT_STEP_TEXT characters, and at least one entry.
 */
export function moreShown(chat: ChatEntry[], shown: number, why: "first" | "idle" | "older"): number {
  const most = why === "first" ? CHAT_FIRST : why === "idle" ? Math.min(CHAT_STEP, CHAT_SLICE - shown) : CHAT_STEP;
  let n = shown;
  let text = 0;
  while (n < chat.length && n - shown < most) {
    const next = weight(chat[chat.length - 1 - n]);
    if (n > shown && text + next > CHAT_STEP_TEXT) break;
    text += next;
    n++;
  }
  return n;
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

const sameList = (a: string[] | undefined, b: string[] | undefined) =>
  (a ?? []).length === (b ?? []).length && (a ?? []).every((v, i) => v === (b ?? [])[i]);

export function sameEntry(a: ChatEntry, b: ChatEntry): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.kind === b.kind &&
      a.text === b.text &&
      a.at === b.at &&
      sameList(a.activity, b.activity) &&
      sameList(a.attachments, b.attachments))
  );
}

interface EntryProps {
  entry: ChatEntry;
  dir: string | null;
  agentName: string;
}

const Entry = memo(
  function Entry(props: EntryProps) {
    useLanguage();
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
  },
  (a, b) => a.dir === b.dir && a.agentName === b.agentName && sameEntry(a.entry, b.entry),
);

function LiveEntry(props: { live: LiveTurn }) {
  const { live } = props;
  return (
    <div className="entry entry-assistant" data-testid="live-turn">
      {live.text !== "" && <div className="entry-text">{live.text}</div>}
      <ActivityList labels={live.activity} />
      <p className="working">{t("chatWorking")}</p>
    </div>
  );
}

export interface ChatLogProps {
  dir: string | null;
  chat: ChatEntry[];
  /** The history holds older entries than `chat`. */
  hasOlder: boolean;
  /** Asks for them; they arrive at the front of `chat`. */
  onOlder(): void;
  live: LiveTurn | null;
  agentName: string;
  installed: boolean;
  onIdea(text: string): void;
}

function ChatLogView(props: ChatLogProps) {
  useLanguage();
  const { chat, live } = props;
  const logRef = useRef<HTMLDivElement>(null);
  const topRef = useRef<HTMLDivElement>(null);
  // At least the first screen's worth of the newest entries, whatever arrived since.
  const [grown, setShown] = useState(0);
  const shown = Math.max(grown, moreShown(chat, 0, "first"));
  // Height below the viewport's top before older entries were mounted, to keep the view still.
  const anchor = useRef<number | null>(null);
  const start = Math.max(0, chat.length - shown);
  const filled = shown >= CHAT_SLICE;
  const latest = useRef({ chat, shown });
  latest.current = { chat, shown };

  const grow = (why: "idle" | "older") => {
    const now = latest.current;
    const next = moreShown(now.chat, now.shown, why);
    if (next === now.shown) return;
    const log = logRef.current;
    if (log) anchor.current = log.scrollHeight - log.scrollTop;
    setShown(next);
  };

  useEffect(() => {
    if (filled || start === 0) return;
    return whenIdle(() => grow("idle"));
  }, [shown, filled, start === 0]);

  // Follows the end of the log: a new entry, streamed text. Older entries arriving at the front
  // leave the view where the user scrolled it.
  const newest = chat.length > 0 ? chat[chat.length - 1].id : "";
  useEffect(() => {
    const log = logRef.current;
    if (!log || anchor.current !== null) return;
    log.scrollTop = log.scrollHeight;
  }, [newest, live?.text, live?.activity.length]);

  useLayoutEffect(() => {
    const log = logRef.current;
    if (!log || anchor.current === null) return;
    log.scrollTop = log.scrollHeight - anchor.current;
    anchor.current = null;
  }, [shown]);

  // At the top of what is mounted: the next older slice, or, with all of it mounted, the older
  // part of the history from the back end.
  const mountOlder = start > 0;
  const fetchOlder = start === 0 && props.hasOlder;
  const { onOlder } = props;
  useEffect(() => {
    const top = topRef.current;
    const log = logRef.current;
    if (!top || !log || !(mountOlder || fetchOlder) || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (seen) => {
        if (!seen.some((e) => e.isIntersecting) || anchor.current !== null) return;
        if (mountOlder) grow("older");
        else onOlder();
      },
      { root: log, rootMargin: "400px 0px 0px 0px" },
    );
    observer.observe(top);
    return () => observer.disconnect();
  }, [start, mountOlder, fetchOlder, onOlder]);

  const empty = chat.length === 0 && !live;
  return (
    <div className="chat-log selectable" data-testid="chat-log" ref={logRef}>
      {empty ? (
        <div className="chat-empty">
          <h2>{t("chatEmpty")}</h2>
          {(["chatIdea1", "chatIdea2", "chatIdea3"] as const).map((key) => (
            <button key={key} type="button" className="idea" disabled={!props.installed} onClick={() => props.onIdea(t(key))}>
              {t(key)}
            </button>
          ))}
        </div>
      ) : (
        <>
          {(start > 0 || props.hasOlder) && <div ref={topRef} className="chat-older" data-testid="chat-older" aria-hidden />}
          {chat.slice(start).map((entry) => (
            <Entry key={entry.id} entry={entry} dir={props.dir} agentName={props.agentName} />
          ))}
          {live && <LiveEntry live={live} />}
        </>
      )}
    </div>
  );
}

export const ChatLog = memo(ChatLogView);

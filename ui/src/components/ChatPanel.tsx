import { useCallback, useEffect, useRef, useState } from "react";
import { addPaths, MEDIA_EXTENSIONS } from "../format";
import { t, useLanguage } from "../i18n";
import { onDragDrop, openFiles } from "../shell";
import type { LiveTurn } from "../state";
import type { ChatEntry } from "../types";
import { ChatLog } from "./ChatLog";
import { Composer } from "./Composer";

export interface ChatPanelProps {
  dir: string | null;
  chat: ChatEntry[];
  /** The history holds older entries than `chat`; onOlder asks for them. */
  hasOlder: boolean;
  onOlder(): void;
  liveTurn: LiveTurn | null;
  agentName: string;
  agentInstalled: boolean;
  onSend(text: string, attachments: string[]): void;
  onStop(): void;
}

export function ChatPanel(props: ChatPanelProps) {
  useLanguage();
  const [pending, setPending] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  const live = props.liveTurn;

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

  // The log is memoised on its props, so its callback must keep its identity across renders;
  // it reads the latest values through this ref.
  const latest = useRef({ pending, live, onSend: props.onSend, onOlder: props.onOlder });
  latest.current = { pending, live, onSend: props.onSend, onOlder: props.onOlder };
  const older = useCallback(() => latest.current.onOlder(), []);
  const submit = useCallback((raw: string) => {
    const { pending: attachments, live, onSend } = latest.current;
    const busy = live !== null && !live.ended;
    const trimmed = raw.trim();
    if ((trimmed === "" && attachments.length === 0) || busy) return false;
    setPending([]);
    onSend(trimmed, attachments);
    return true;
  }, []);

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

  return (
    <section className="chat-panel">
      <ChatLog
        dir={props.dir}
        chat={props.chat}
        hasOlder={props.hasOlder}
        onOlder={older}
        live={live}
        agentName={props.agentName}
        installed={props.agentInstalled}
        onIdea={submit}
      />
      <Composer
        installed={props.agentInstalled}
        busy={live !== null && !live.ended}
        dragging={dragging}
        agentName={props.agentName}
        pending={pending}
        onRemovePending={(path) => setPending((list) => list.filter((p) => p !== path))}
        onAttach={attach}
        onSubmit={submit}
        onStop={props.onStop}
      />
    </section>
  );
}

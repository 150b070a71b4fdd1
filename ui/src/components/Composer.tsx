import { ArrowUp, Plus, Square, X } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { attachmentKind, fileName } from "../format";
import { t } from "../i18n";
import { KindIcon } from "./Attachments";

export interface ComposerProps {
  installed: boolean;
  busy: boolean;
  dragging: boolean;
  agentName: string;
  pending: string[];
  onRemovePending(path: string): void;
  onAttach(): void;
  // Answers false when nothing was sent, so the text stays.
  onSubmit(text: string): boolean;
  onStop(): void;
}

// The text being typed lives here alone, so a keystroke re-renders the composer and nothing else.
export function Composer(props: ComposerProps) {
  const [text, setText] = useState("");
  const { installed, pending } = props;

  const submit = () => {
    if (props.onSubmit(text)) setText("");
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    submit();
  };

  const canSend = installed && (text.trim() !== "" || pending.length > 0);

  return (
    <div className={`composer${props.dragging ? " dragging" : ""}`}>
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
                  onClick={() => props.onRemovePending(path)}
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
          onClick={props.onAttach}
        >
          <Plus size={18} aria-hidden />
        </button>
        {props.busy ? (
          <button type="button" className="round primary" aria-label={t("stop")} onClick={props.onStop}>
            <Square size={14} fill="currentColor" aria-hidden />
          </button>
        ) : (
          <button type="button" className="round primary" aria-label={t("chatSend")} disabled={!canSend} onClick={submit}>
            <ArrowUp size={18} aria-hidden />
          </button>
        )}
      </div>
    </div>
  );
}

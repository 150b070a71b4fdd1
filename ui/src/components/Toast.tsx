import { createPortal } from "react-dom";
import { translateBackend, useLanguage } from "../i18n";

/**
 * The last error, until clicked away. It lives beside the dialogs at the end of the document,
 * so that one failing inside a dialog (a save) still shows and is announced above it.
 */
export function Toast(props: { text: string | null; onDismiss(): void }) {
  useLanguage();
  if (props.text === null) return null;
  return createPortal(
    <div className="toast" role="alert" onClick={props.onDismiss}>
      {translateBackend(props.text)}
    </div>,
    document.body,
  );
}

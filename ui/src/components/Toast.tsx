import { translateBackend, useLanguage } from "../i18n";

/** The last error, until clicked away. */
export function Toast(props: { text: string | null; onDismiss(): void }) {
  useLanguage();
  if (props.text === null) return null;
  return (
    <div className="toast" role="alert" onClick={props.onDismiss}>
      {translateBackend(props.text)}
    </div>
  );
}

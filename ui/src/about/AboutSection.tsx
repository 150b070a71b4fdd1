import { RefreshCw, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../api";
import { t, translateBackend } from "../i18n";
import { SERVICE_HOST } from "../settings/service";
import { appVersion } from "../shell";
import type { UpdateInfo } from "../types";

type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "done"; info: UpdateInfo }
  | { kind: "failed"; message: string };

export function AboutSection(props: { onWhatsNew(): void }) {
  const [version, setVersion] = useState("");
  const [update, setUpdate] = useState<UpdateStatus>({ kind: "idle" });
  // A page that could not be opened: said beside the buttons, which stay as they are.
  const [openError, setOpenError] = useState<string | null>(null);

  useEffect(() => {
    let shown = true;
    appVersion()
      .then((v) => shown && setVersion(v))
      .catch(() => {});
    return () => {
      shown = false;
    };
  }, []);

  async function check() {
    setOpenError(null);
    setUpdate({ kind: "checking" });
    try {
      setUpdate({ kind: "done", info: await api.updateCheck() });
    } catch (error) {
      setUpdate({ kind: "failed", message: api.errorMessage(error) });
    }
  }

  const open = (url: string | null) => {
    setOpenError(null);
    api.updateOpen(url).catch((error) => setOpenError(api.errorMessage(error)));
  };
  const available = update.kind === "done" && update.info.available;
  let text;
  if (update.kind === "checking") text = <p>{t("updateChecking")}</p>;
  else if (update.kind === "failed") text = <p className="danger selectable">{translateBackend(update.message)}</p>;
  else if (update.kind === "done")
    text = <p>{available ? t("updateAvailable", { version: update.info.latest }) : t("updateLatest")}</p>;
  else text = <p>{t("updateIdle")}</p>;

  return (
    <>
      <div className="about-brand">
        <img className="logo-about logo-light" src="/logo-black.svg" alt="" />
        <img className="logo-about logo-dark" src="/logo-white.svg" alt="" />
        <div>
          <div className="about-name">Zentrope</div>
          {version !== "" && <div className="muted">{t("version", { version })}</div>}
        </div>
      </div>
      <p className="muted">{t("aboutText")}</p>
      <div className="about-box" data-testid="update-box">
        {text}
        {openError !== null && <p className="danger selectable">{translateBackend(openError)}</p>}
        {update.kind === "done" && available ? (
          <button type="button" className="filled" onClick={() => open(update.info.url)}>
            {t("updateDownload")}
          </button>
        ) : (
          <button type="button" className="quiet" disabled={update.kind === "checking"} onClick={() => void check()}>
            <RefreshCw size={14} aria-hidden />
            {t("updateCheck")}
          </button>
        )}
      </div>
      <div className="about-box">
        <p>{t("aboutChanges")}</p>
        <button type="button" className="quiet" onClick={props.onWhatsNew}>
          <Sparkles size={14} aria-hidden />
          {t("whatsNew")}
        </button>
      </div>
      <p className="muted about-site">
        <button type="button" className="link-button" onClick={() => open(null)}>
          {SERVICE_HOST}
        </button>
      </p>
    </>
  );
}

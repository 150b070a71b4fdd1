import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import * as api from "../api";
import { t, translateBackend } from "../i18n";
import { ask } from "../shell";
import type { AccountStatus, AccountUsage } from "../types";
import { KEY_PREFIX, SERVICE_HOST, SIGN_IN_WINDOW_MS } from "./service";
import { SettingRow } from "./SettingRow";
import { UsageView } from "./UsageView";

export interface AccountNotice {
  counter: number;
  text: string | null;
}

/** A browser sign-in: none asked for, waiting for it to come back, or given up on. */
type SignIn = "none" | "waiting" | "timedOut";

export function AccountSection(props: { notice: AccountNotice }) {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [usage, setUsage] = useState<AccountUsage | null>(null);
  const [usageError, setUsageError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const [signIn, setSignIn] = useState<SignIn>("none");
  const signInTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Each refresh gets a number; replies of an older one, or after the section was left, are dropped.
  const generation = useRef(0);

  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  function stopWaiting(next: SignIn) {
    if (signInTimer.current !== null) clearTimeout(signInTimer.current);
    signInTimer.current = null;
    setSignIn(next);
  }

  async function refresh() {
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    setUsage(null);
    setUsageError(null);
    try {
      const next = await api.accountStatus();
      if (!current()) return;
      setStatus(next);
      if (!next.connected) return;
      try {
        const got = await api.accountUsage();
        if (current()) setUsage(got);
      } catch (error) {
        if (!current()) return;
        setUsageError(api.errorMessage(error));
        // A refused key is forgotten by the back end: show the account as it now holds it.
        const again = await api.accountStatus();
        if (current()) setStatus(again);
      }
    } catch (error) {
      if (current()) setNotice(api.errorMessage(error));
    }
  }

  useEffect(() => {
    setNotice(props.notice.text);
    stopWaiting("none");
    void refresh();
    return () => {
      generation.current += 1;
      if (signInTimer.current !== null) clearTimeout(signInTimer.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.notice.counter, props.notice.text]);

  async function action(run: () => Promise<unknown>): Promise<boolean> {
    setBusy(true);
    setNotice(null);
    let ok = false;
    try {
      await run();
      ok = true;
      void refresh();
    } catch (error) {
      setNotice(api.errorMessage(error));
    }
    setBusy(false);
    return ok;
  }

  async function disconnect() {
    const yes = await ask(t("accountDisconnectTitle"), t("accountDisconnectBody"), t("accountDisconnect"));
    if (yes) await action(api.accountDisconnect);
  }

  function connect() {
    stopWaiting("waiting");
    api.accountOpenConnect().then(
      () => {
        if (!shown.current) return;
        // A sign-in that comes back later is no longer taken, so the wait ends with a word.
        if (signInTimer.current !== null) clearTimeout(signInTimer.current);
        signInTimer.current = setTimeout(() => {
          signInTimer.current = null;
          setSignIn((now) => (now === "waiting" ? "timedOut" : now));
        }, SIGN_IN_WINDOW_MS);
      },
      (error) => {
        stopWaiting("none");
        setNotice(api.errorMessage(error));
      },
    );
  }

  async function useKey(e: React.FormEvent) {
    e.preventDefault();
    if (key === "" || busy) return;
    if (await action(() => api.accountConnect(key))) setKey("");
  }

  let body = null;
  if (status?.connected) {
    body = (
      <>
        <SettingRow
          label={status.email ?? t("accountConnected")}
          description={status.keyHint ? t("accountConnectedKey", { key: status.keyHint }) : t("accountConnected")}
        >
          <button type="button" className="quiet" disabled={busy} onClick={() => void disconnect()}>
            {t("accountDisconnect")}
          </button>
        </SettingRow>
        <h4>{t("accountNarration")}</h4>
        {usage ? (
          <UsageView
            usage={usage}
            onOpenPlans={() => api.accountOpenPlans().catch((error) => setNotice(api.errorMessage(error)))}
          />
        ) : usageError !== null ? (
          <div className="usage-error">
            <p className="danger selectable">{translateBackend(usageError)}</p>
            <button type="button" className="quiet" onClick={() => void refresh()}>
              <RefreshCw size={14} aria-hidden />
              {t("accountTryAgain")}
            </button>
          </div>
        ) : (
          <p className="muted">{t("accountChecking")}</p>
        )}
      </>
    );
  } else if (status) {
    body = (
      <>
        <SettingRow label={t("accountNarration")} description={t("accountNarrationPitch")}>
          <button type="button" className="filled" disabled={busy} onClick={connect}>
            {t("accountConnect")}
          </button>
        </SettingRow>
        {signIn === "waiting" && <p className="muted">{t("accountWaiting")}</p>}
        {signIn === "timedOut" && <p className="muted">{t("accountWaitTimedOut")}</p>}
        <SettingRow label={t("accountHaveKey")} description={t("accountHaveKeyHint", { host: SERVICE_HOST })}>
          <form className="key-form" onSubmit={(e) => void useKey(e)}>
            <input
              className="setting-control text-field"
              value={key}
              placeholder={`${KEY_PREFIX}...`}
              spellCheck={false}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              aria-label={t("accountHaveKey")}
              onChange={(e) => setKey(e.target.value.trim())}
            />
            <button type="submit" className="quiet" disabled={busy || key === ""}>
              {t("accountUseKey")}
            </button>
          </form>
        </SettingRow>
      </>
    );
  }

  return (
    <>
      <h3>{t("accountTitle")}</h3>
      {body}
      {notice !== null && <p className="danger selectable account-notice">{translateBackend(notice)}</p>}
    </>
  );
}

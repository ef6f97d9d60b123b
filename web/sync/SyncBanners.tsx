// The main window's side of the mass-deletion guard, mounted over every
// view: the dialog of a held mass deletion, the card of a smaller deletion
// notice, and the banner while a synced folder stays paused. The dialog
// lies over the card, the card over the banner.
import { useEffect, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { GuardTrip } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import { shownInterval } from "../shell/shownInterval";
import "./sync.css";

export const GUARD_CLOSE_MS = 1800;
export const NOTICE_CLOSE_MS = 1600;
export const PAUSED_POLL_MS = 120_000;

export function SyncGuardDialog() {
  const t = useT();
  const [trip, setTrip] = useState<GuardTrip | null>(null);
  const [working, setWorking] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    invoke("sync_guard_get").then((pending) => pending && setTrip(pending), () => {});
    return listen("sync-delete-guard", (payload) => {
      setDone(null);
      setError(null);
      setTrip(payload);
    });
  }, []);
  const close = () => {
    setTrip(null);
    setWorking(false);
    setDone(null);
    setError(null);
  };
  if (!trip) return null;

  const restore = async () => {
    setWorking(true);
    setError(null);
    try {
      const count = await invoke("sync_guard_restore");
      setDone(t("sync.guard.restored", { count }));
      setTimeout(close, GUARD_CLOSE_MS);
    } catch (e) {
      setError(t("sync.restoreFailed", { error: errorText(e) }));
      setWorking(false);
    }
  };
  const accept = async () => {
    setWorking(true);
    setError(null);
    try {
      await invoke("sync_guard_accept");
      close();
    } catch (e) {
      setError(t("sync.guard.failed", { error: errorText(e) }));
      setWorking(false);
    }
  };
  const later = async () => {
    setWorking(true);
    await invoke("sync_guard_dismiss").catch(() => {});
    close();
  };
  return (
    <div className="sync-guard-overlay">
      <div className="sync-guard-card" role="alertdialog" aria-modal="true" aria-labelledby="sync-guard-head">
        <h2 id="sync-guard-head">{t("sync.guard.head")}</h2>
        <p>
          {trip.peer ? t("sync.guard.fromPeer", { peer: trip.peer }) : t("sync.guard.fromUnknown")}
          <strong>{t("sync.guard.count", { count: trip.count })}</strong>
          {t("sync.guard.bodyMid")}
          <strong>{t("sync.guard.bodyPause")}</strong>
          {t("sync.guard.bodyPost")}
        </p>
        <p className="muted">
          {t("sync.guard.notePre")}
          <strong>{t("sync.guard.noteEmph")}</strong>
          {t("sync.guard.notePost")}
        </p>
        {done ? (
          <p className="sync-actions">{done}</p>
        ) : (
          <>
            {error && (
              <p className="sync-danger" role="alert">
                {error}
              </p>
            )}
            <div className="sync-actions">
              <button type="button" className="primary" disabled={working} onClick={() => void restore()}>
                {t(working ? "sync.guard.busy" : "sync.guard.restore")}
              </button>
              <button type="button" disabled={working} onClick={() => void accept()}>
                {t("sync.guard.accept")}
              </button>
              <button type="button" disabled={working} onClick={() => void later()}>
                {t("sync.guard.later")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

export function SyncNoticeCard() {
  const t = useT();
  const [notice, setNotice] = useState<GuardTrip | null>(null);
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState<{ text: string; done: boolean } | null>(null);
  useEffect(() => {
    invoke("sync_notice_get").then((pending) => pending && setNotice(pending), () => {});
    return listen("sync-delete-notice", (payload) => {
      setMessage(null);
      setWorking(false);
      setNotice(payload);
    });
  }, []);
  const close = () => {
    setNotice(null);
    setWorking(false);
    setMessage(null);
  };
  if (!notice) return null;
  const restore = async () => {
    setWorking(true);
    setMessage(null);
    try {
      const count = await invoke("sync_notice_restore");
      setMessage({ text: t("sync.notice.restored", { count }), done: true });
      setTimeout(close, NOTICE_CLOSE_MS);
    } catch (e) {
      setMessage({ text: t("sync.restoreFailed", { error: errorText(e) }), done: false });
      setWorking(false);
    }
  };
  const dismiss = async () => {
    setWorking(true);
    await invoke("sync_notice_dismiss").catch(() => {});
    close();
  };
  return (
    <div className="sync-notice-card" role="status">
      <strong>{t("sync.notice.title", { count: notice.count })}</strong>
      <p>{t("sync.notice.sub", { who: notice.peer || t("sync.notice.unknownPeer") })}</p>
      {message?.done ? (
        <p className="sync-actions">{message.text}</p>
      ) : (
        <>
          {message && <p className="sync-danger">{message.text}</p>}
          <div className="sync-actions">
            <button type="button" className="primary" disabled={working} onClick={() => void restore()}>
              {working ? "…" : t("sync.notice.restore")}
            </button>
            <button type="button" disabled={working} onClick={() => void dismiss()}>
              {t("common.close")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

export function SyncPausedBanner() {
  const t = useT();
  const [paused, setPaused] = useState<string[]>([]);
  const [working, setWorking] = useState(false);
  useEffect(() => {
    let open = true;
    const ask = () => invoke("sync_paused_status").then((ids) => open && setPaused(ids), () => {});
    void ask();
    // Only a running sync engine can pause a folder behind the program's
    // back, so the poll runs only while sync is on: with sync off each ask
    // would wake the pages' process and the back end for an empty list. A
    // switch off empties the list, as the back end's answer would.
    let stopAsking: (() => void) | null = null;
    let switchHeard = false;
    const follow = (on: boolean) => {
      if (on && !stopAsking) stopAsking = shownInterval(() => void ask(), PAUSED_POLL_MS, "tick");
      if (!on && stopAsking) {
        stopAsking();
        stopAsking = null;
        setPaused([]);
      }
    };
    // Until the settings answer, and when they cannot be read, sync counts as on.
    follow(true);
    invoke("get_settings").then(
      (settings) => open && !switchHeard && follow(settings.sync_enabled !== false),
      () => {},
    );
    const unlistenSwitch = listen("sync-switched", (on) => {
      switchHeard = true;
      follow(on === true);
    });
    const unlisten = listen("sync-paused-folders", (ids) => {
      setPaused(Array.isArray(ids) ? ids : []);
      setWorking(false);
    });
    return () => {
      open = false;
      stopAsking?.();
      unlistenSwitch();
      unlisten();
    };
  }, []);
  if (paused.length === 0) return null;
  const resume = async () => {
    setWorking(true);
    try {
      await invoke("sync_resume_folders");
      setPaused([]);
    } catch {
      // The banner stays for another try.
    }
    setWorking(false);
  };
  return (
    <div className="sync-paused-banner" role="alert">
      <span className="sync-paused-dot" aria-hidden />
      <span>{t("sync.pausedBanner.text")}</span>
      <button type="button" disabled={working} onClick={() => void resume()}>
        {working ? "…" : t("sync.pausedBanner.resume")}
      </button>
    </div>
  );
}

export function SyncBanners() {
  return (
    <>
      <SyncPausedBanner />
      <SyncNoticeCard />
      <SyncGuardDialog />
    </>
  );
}

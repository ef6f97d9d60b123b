// The main window's update notices: the dialog (ask, downloading, ready,
// error), the banner of a version put off, and the notice of an install that
// did not finish. Both of the first hide while that notice shows.
import { useEffect, useRef, useSyncExternalStore, type KeyboardEvent } from "react";
import { dialogService, invoke, openerService, processService } from "../shell/bridge";
import { getLang, translateKey, useT } from "../shell/i18n";
import { APP_NAME } from "../shell/messageBox";
import { checkForUpdate, installUpdate } from "../shell/update";
import { createUpdateStore, type UpdateStore } from "./updateStore";
import "./update.css";

export const pageUpdateStore = createUpdateStore({
  now: () => Date.now(),
  lang: getLang,
  runningVersion: () => invoke("app_build_info").then((info) => info.version),
  check: checkForUpdate,
  install: installUpdate,
  notifyIfHidden: (version) => invoke("notify_update_if_hidden", { version }),
  logDiag: (message) => invoke("log_diag", { message }),
  message: (kind, text, version) =>
    void dialogService
      .message(translateKey(text === "upToDate" ? "app.update.upToDate" : "app.update.checkFailed", { version }), {
        title: APP_NAME,
        kind,
      })
      .catch(() => undefined),
  openUrl: (url) => openerService.openUrl(url),
  restart: () => processService.restart(),
  setTimer: (run, ms) => {
    const id = window.setTimeout(run, ms);
    return () => window.clearTimeout(id);
  },
  setTicker: (run, ms) => {
    const id = window.setInterval(run, ms);
    return () => window.clearInterval(id);
  },
});

export function UpdateNotices({ store = pageUpdateStore }: { store?: UpdateStore }) {
  const t = useT();
  const state = useSyncExternalStore(store.subscribe, store.get);
  useEffect(() => store.mount(), [store]);

  if (state.interrupted !== null) {
    return (
      <div className="startup-notice update-interrupted" role="status">
        <span>{t("app.update.interrupted", { version: state.interrupted })}</span>
        <button type="button" onClick={store.openDownloadPage}>
          {t("app.update.openDownload")}
        </button>
        <button type="button" onClick={store.closeInterrupted}>
          {t("common.close")}
        </button>
      </div>
    );
  }
  return (
    <>
      {state.banner !== null && (
        <div className="startup-notice update-banner" role="status">
          <span>{t("app.update.banner", { version: state.banner })}</span>
          <button type="button" className="primary" onClick={() => void store.bannerUpdateNow()}>
            {t("app.update.now")}
          </button>
          <button type="button" onClick={store.bannerLater}>
            {t("app.update.later")}
          </button>
        </div>
      )}
      {state.dialog !== null && <UpdateDialog store={store} />}
    </>
  );
}

function UpdateDialog({ store }: { store: UpdateStore }) {
  const t = useT();
  const state = useSyncExternalStore(store.subscribe, store.get);
  const primary = useRef<HTMLButtonElement>(null);
  const dialog = state.dialog!;
  useEffect(() => primary.current?.focus(), [state.mode]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" && state.mode !== "downloading") {
      e.preventDefault();
      store.dismiss();
    } else if (state.mode === "ask" && e.key.startsWith("Arrow")) {
      // Each arrow moves the focus from "Update now" to "Later" and back.
      e.preventDefault();
      const buttons = [...e.currentTarget.querySelectorAll<HTMLButtonElement>("button")];
      const next = document.activeElement === primary.current ? buttons.find((b) => b !== primary.current) : primary.current;
      next?.focus();
    }
  };
  return (
    <div
      className="update-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && state.mode === "ask") store.dismiss();
      }}
    >
      <div className="update-dialog" role="dialog" aria-modal="true" aria-label={t("app.update.available", { version: dialog.version })} onKeyDown={onKeyDown}>
        <h2>{t("app.update.available", { version: dialog.version })}</h2>
        {state.mode === "ask" && (
          <>
            {dialog.notes && <p className="update-notes">{dialog.notes}</p>}
            <div className="update-actions">
              <button type="button" onClick={store.dismiss}>
                {t("app.update.later")}
              </button>
              <button type="button" className="primary" ref={primary} onClick={() => void store.updateNow()}>
                {t("app.update.now")}
              </button>
            </div>
          </>
        )}
        {state.mode === "downloading" && <p role="status">{t("app.update.downloading", { pct: state.percent })}</p>}
        {state.mode === "ready" && (
          <>
            <p>{t("app.update.ready")}</p>
            <div className="update-actions">
              <button type="button" onClick={store.dismiss}>
                {t("app.update.later")}
              </button>
              <button type="button" className="primary" ref={primary} onClick={store.restart}>
                {t("app.update.restart")}
              </button>
            </div>
          </>
        )}
        {state.mode === "error" && (
          <>
            <p className="is-danger">{t("app.update.error")}</p>
            <div className="update-actions">
              <button type="button" className="primary" ref={primary} onClick={store.dismiss}>
                {t("common.close")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

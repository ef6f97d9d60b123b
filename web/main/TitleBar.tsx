// The main window's own title bar (the window has no frame of the window
// manager's): brand, a centre slot other views fill, and the minimise,
// maximise/restore and close buttons. A press on the bar outside the
// buttons hands the move to the window manager. The close asks the window
// to close, as the window manager's own close would, so that the back end
// decides as it does for every close: into the tray when one shows it,
// minimised when the desktop has none, or quit when close-to-tray is off.
import type { MouseEvent, ReactNode } from "react";
import { invoke, windowService } from "../shell/bridge";
import { useT } from "../shell/i18n";

function startMove(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || (event.target as Element).closest(".titlebar-controls")) return;
  event.preventDefault();
  if (event.detail >= 2) {
    void windowService.toggleMaximize("main").catch(() => {});
    return;
  }
  void windowService.startDragging("main").catch(() => {});
}

/**
 * One window control: a 10 × 10 line icon in the text colour. Like a window
 * manager's frame, the controls are out of the Tab order: first in the page,
 * they took the first Tab, and Tab, Enter minimised the window.
 */
function ControlButton(p: { title: string; close?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={p.close ? "tb-btn close" : "tb-btn"}
      title={p.title}
      aria-label={p.title}
      tabIndex={-1}
      onClick={p.onClick}
    >
      <svg viewBox="0 0 10 10" aria-hidden="true">
        {p.children}
      </svg>
    </button>
  );
}

export function TitleBar({ maximized }: { maximized: boolean }) {
  const t = useT();
  const maximizeKey = maximized ? "app.titlebar.restore" : "app.titlebar.maximize";
  return (
    <header className="titlebar" data-drag-region="" onMouseDown={startMove}>
      <div className="titlebar-brand">
        <img className="titlebar-logo" src="/logo.png" alt="" width={16} height={16} />
        <span className="titlebar-title">Orvane</span>
      </div>
      <div className="titlebar-center" id="titlebar-center" data-drag-region="" />
      <div className="titlebar-controls">
        <ControlButton title={t("app.titlebar.minimize")} onClick={() => void invoke("minimize_main").catch(() => {})}>
          <line x1="0" y1="5" x2="10" y2="5" />
        </ControlButton>
        <ControlButton title={t(maximizeKey)} onClick={() => void windowService.toggleMaximize("main").catch(() => {})}>
          {maximized ? (
            <>
              <rect x="0.5" y="2.5" width="7" height="7" />
              <path d="M2.5 2.5 V0.5 H9.5 V7.5 H7.5" />
            </>
          ) : (
            <rect x="0.5" y="0.5" width="9" height="9" />
          )}
        </ControlButton>
        <ControlButton close title={t("app.titlebar.close")} onClick={() => void windowService.close("main").catch(() => {})}>
          <path d="M0 0 L10 10 M10 0 L0 10" />
        </ControlButton>
      </div>
    </header>
  );
}

import { useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { invoke } from "../shell/bridge";
import type { Translate } from "../shell/i18n";
import type { PopupRow } from "./popupRows";

// A press that dismissed the row menu does not also pick the row under it.
const MENU_DISMISS_MS = 400;
const MENU_W = 200;

/** The row menu's corner inside the panel, 4 px from its edges where it fits. */
export function menuPlace(click: { x: number; y: number }, panel: { w: number; h: number }, menuH: number): { x: number; y: number } {
  return {
    x: Math.max(4, Math.min(click.x, panel.w - MENU_W - 4)),
    y: Math.max(4, Math.min(click.y, panel.h - menuH - 4)),
  };
}

/**
 * The menu a right click on a row opens: paste, copy only and, in the
 * history, pin and removal. Where it stands, and when it was last closed,
 * so that the press which closed it picks nothing.
 */
export function useRowMenu(panel: RefObject<HTMLDivElement | null>) {
  const [menu, setMenu] = useState<{ index: number; x: number; y: number } | null>(null);
  const closedAt = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  /** Opens the menu at a right click on row `index`, sized for `items` entries. */
  const open = (index: number, e: ReactMouseEvent, panelW: number, items: number) => {
    if (!panel.current) return;
    const bounds = panel.current.getBoundingClientRect();
    const menuH = items * 30 + 10;
    setMenu({ index, ...menuPlace({ x: e.clientX - bounds.left, y: e.clientY - bounds.top }, { w: panelW, h: bounds.height }, menuH) });
  };
  const dismiss = () => {
    setMenu(null);
    closedAt.current = Date.now();
  };
  const justDismissed = () => Date.now() - closedAt.current < MENU_DISMISS_MS;
  return { menu, setMenu, box, open, dismiss, justDismissed };
}

type RowMenuState = ReturnType<typeof useRowMenu>;

export function RowMenu({ t, state, at, row, history, pasteAuto, choose }: {
  t: Translate;
  state: RowMenuState;
  at: { x: number; y: number };
  row: PopupRow;
  history: boolean;
  /** Whether a pick pastes by default, read at the click; the menu's paste and copy follow it. */
  pasteAuto: RefObject<boolean>;
  choose: (row: PopupRow, invert: boolean, shift: boolean) => void;
}) {
  const fromMenu = (act: () => void) => () => {
    state.dismiss();
    act();
  };
  return (
    <div ref={state.box} className="clip-popup-menu" role="menu" style={{ left: at.x, top: at.y }}>
      <button type="button" role="menuitem" onClick={fromMenu(() => choose(row, !pasteAuto.current, false))}>
        {t("clipboard.popup.menu.paste")}
      </button>
      <button type="button" role="menuitem" onClick={fromMenu(() => choose(row, pasteAuto.current, false))}>
        {t("clipboard.popup.menu.copy")}
      </button>
      {history && (
        <>
          <button type="button" role="menuitem" onClick={fromMenu(() => void invoke("clipboard_toggle_pin", { id: row.id }).catch(() => {}))}>
            {t(row.pinned ? "clipboard.popup.menu.unpin" : "clipboard.popup.menu.pin")}
          </button>
          <button
            type="button"
            role="menuitem"
            className="danger"
            onClick={fromMenu(() => void invoke("clipboard_delete", { id: row.id }).catch(() => {}))}
          >
            {t("clipboard.popup.menu.delete")}
          </button>
        </>
      )}
    </div>
  );
}

// The clip popup's page: the history (pinned entries first, long texts cut
// by the back end), picked with the pointer or the keys. Enter, a key
// 1-9/0/a-z or a click pastes into the window the popup opened over; Ctrl
// only copies, Shift keeps the popup open. "/" opens a filter box over every
// list; a right click on a row offers paste, copy only, pin and removal.
// While the sequence paste runs the history tab shows its queue instead.
// The window is wider than the panel by a strip beside it that holds the
// tooltip with a cut row's full text. A popup shown without the keyboard
// focus gets its keys from the back end (clip-nav-key).
// The snippets tab lists the templates in the popup's order (or by group),
// 36 a page; the vault tab the vault's items. A secret one the vault holds
// back brings its dialog into the panel, and the paste goes again after it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen, windowService } from "../shell/bridge";
import type { ClipItem, ClipSeqStatus, TemplateGroup } from "../shell/commands";
import { useT } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { isAccessLostReason, PinDialog, popupGroupOrder, VaultDialog } from "../templates/vaultDialogs";
import {
  groupViewApplies,
  historyRows,
  PAGE_ROWS,
  pageCount,
  queueRows,
  readGroupView,
  templateRows,
  vaultRows,
  writeGroupView,
  type PopupRow,
} from "./popupRows";
import { clipThumbnail, keepClipThumbnailsOf } from "./thumbnails";
import "./clipPopup.css";

type Tab = "history" | "templates" | "vault";
type Side = "left" | "right";
const ROW_KEYS = "1234567890abcdefghijklmnopqrstuvwxyz";
const WATCHDOG_MS = 30_000;
const BLUR_GRACE_MS = 280;
// A press that dismissed the row menu does not also pick the row under it.
const MENU_DISMISS_MS = 400;
const MENU_W = 200;
const SEQ_OFF: ClipSeqStatus = { mode: "off", remaining: 0, items: [] };

function PopupThumb({ path, alt }: { path: string; alt: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    clipThumbnail(path, 160).then(
      (u) => live && setUrl(u),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);
  return url ? <img className="clip-popup-thumb" src={url} alt={alt} /> : <Icon name="picture" size={16} />;
}

/** The row after an arrow key: one step, wrapping at both ends. */
export function movedSelection(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return (current - 1 + count) % count;
    default:
      return null;
  }
}

/** The row a physical key picks: Digit1..Digit9 rows 0..8, Digit0 row 9, KeyA..KeyZ rows 10..35. */
export function rowOfCode(code: string): number | null {
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1] === "0" ? 9 : Number(digit[1]) - 1;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return 10 + letter[1].charCodeAt(0) - 65;
  return null;
}

/** The tooltip's top beside its row, kept 4 px inside the page. */
export function tooltipTop(rowTop: number, tipHeight: number, pageHeight: number): number {
  let top = rowTop;
  if (top + tipHeight > pageHeight - 4) top = Math.max(4, pageHeight - 4 - tipHeight);
  return Math.max(4, top);
}

/** The size a grip drag gives: the width grows away from the strip's side. */
export function draggedSize(
  start: { w: number; h: number; x: number; y: number },
  mouse: { x: number; y: number },
  side: Side,
  grip: "edge" | "bottom" | "corner",
): { w: number; h: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  const d = side === "left" ? -1 : 1;
  const w = grip === "bottom" ? start.w : clamp(start.w + d * (mouse.x - start.x), 260, 800);
  const h = grip === "edge" ? start.h : clamp(start.h + (mouse.y - start.y), 240, 1200);
  return { w, h };
}

/** The sequence paste's next mode: off, newest first, oldest first, off. */
export function nextSeqMode(mode: string): string {
  return mode === "off" ? "lifo" : mode === "lifo" ? "fifo" : "off";
}

/** The queue as it stands right after a mode change, before the back end answers. */
export function seqAfter(status: ClipSeqStatus, mode: string): ClipSeqStatus {
  if (mode === "off" || status.mode === "off") return { mode, remaining: 0, items: [] };
  return { mode, remaining: status.remaining, items: [...status.items].reverse() };
}

/** The row menu's corner inside the panel, 4 px from its edges where it fits. */
export function menuPlace(click: { x: number; y: number }, panel: { w: number; h: number }, menuH: number): { x: number; y: number } {
  return {
    x: Math.max(4, Math.min(click.x, panel.w - MENU_W - 4)),
    y: Math.max(4, Math.min(click.y, panel.h - menuH - 4)),
  };
}

const clampNumber = (v: unknown, lo: number, hi: number, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback;

/** The open group's place in the group view's order. */
function popupGroupIndex(groups: readonly TemplateGroup[], id: string | null): number {
  const at = popupGroupOrder(groups).findIndex((g) => g.id === id);
  return Math.max(0, at);
}

export function ClipPopupPage() {
  const t = useT();
  const [items, setItems] = useState<ClipItem[]>([]);
  const [groups, setGroups] = useState<TemplateGroup[]>([]);
  const [showVault, setShowVault] = useState(false);
  const [page, setPage] = useState(0);
  const [groupView, setGroupView] = useState(readGroupView);
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [vaultDialog, setVaultDialog] = useState<{ itemId: string; mode: "unlock" | "migrate" } | null>(null);
  const [pinDialog, setPinDialog] = useState<string | null>(null);
  const blurGrace = useRef(0);
  const keptGrace = useRef(0);
  const [selected, setSelected] = useState(0);
  const [tab, setTab] = useState<Tab>("history");
  const [side, setSide] = useState<Side>("right");
  const [panelW, setPanelW] = useState(340);
  const [radius, setRadius] = useState(10);
  const [tooltipOn, setTooltipOn] = useState(true);
  const [noAct, setNoAct] = useState(false);
  const [resizeMode, setResizeMode] = useState(false);
  const [resizing, setResizing] = useState(false);
  const [tip, setTip] = useState<{ text: string; top: number | null } | null>(null);
  const [measure, setMeasure] = useState(0);
  const [filter, setFilter] = useState("");
  const [filterShown, setFilterShown] = useState(false);
  const [seq, setSeq] = useState<ClipSeqStatus>(SEQ_OFF);
  const [menu, setMenu] = useState<{ index: number; x: number; y: number } | null>(null);
  const menuClosedAt = useRef(0);
  const list = useRef<HTMLUListElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const tipBox = useRef<HTMLDivElement>(null);
  const menuBox = useRef<HTMLDivElement>(null);
  const filterInput = useRef<HTMLInputElement>(null);
  const openedAt = useRef(Date.now());
  const mouseMoved = useRef(false);
  const lastMouse = useRef<{ x: number; y: number } | null>(null);
  const watchdog = useRef<ReturnType<typeof setTimeout> | null>(null);
  const resizeModeRef = useRef(false);
  resizeModeRef.current = resizeMode;
  const pasteAuto = useRef(true);

  useEffect(() => keepClipThumbnailsOf(items), [items]);

  const reload = useCallback(() => {
    invoke("clipboard_history_preview").then(setItems, () => {});
    invoke("templates_get").then(setGroups, () => {});
    invoke("clip_seq_status").then(setSeq, () => {});
    invoke("get_settings").then(
      (s) => {
        if (typeof s?.show_vault_in_clip_popup === "boolean") setShowVault(s.show_vault_in_clip_popup);
        if (typeof s?.clipboard_paste_auto === "boolean") pasteAuto.current = s.clipboard_paste_auto;
      },
      () => {},
    );
  }, []);
  const tabs: Tab[] = showVault ? ["history", "templates", "vault"] : ["history", "templates"];
  useEffect(() => {
    if (!showVault) setTab((now) => (now === "vault" ? "history" : now));
  }, [showVault]);

  const cancelWatchdog = useCallback(() => {
    if (watchdog.current) clearTimeout(watchdog.current);
    watchdog.current = null;
  }, []);
  const close = useCallback(
    (reason: string) => {
      cancelWatchdog();
      invoke("hide_clip_popup_because", { reason }).catch(() => {});
    },
    [cancelWatchdog],
  );
  const armWatchdog = useCallback(() => {
    cancelWatchdog();
    if (resizeModeRef.current) return;
    watchdog.current = setTimeout(() => close("watchdog"), WATCHDOG_MS);
  }, [cancelWatchdog, close]);

  const hideFilter = useCallback(() => {
    setFilter("");
    setFilterShown(false);
  }, []);

  useEffect(() => {
    reload();
    const offs = [
      listen("clipboard-changed", reload),
      listen("templates-changed", reload),
      listen("clip-seq-update", (status) => status && setSeq(status)),
      listen("vault-changed", (change) => {
        reload();
        if (isAccessLostReason(change?.reason)) {
          setPinDialog(null);
          setVaultDialog((d) => (d?.mode === "migrate" ? null : d));
        }
      }),
      listen("vault-locked", (id) => {
        blurGrace.current = Date.now() + 60_000;
        setVaultDialog({ itemId: String(id), mode: "unlock" });
      }),
      listen("vault-migrate", (id) => {
        blurGrace.current = Date.now() + 60_000;
        setVaultDialog({ itemId: String(id), mode: "migrate" });
      }),
      listen("secret-pin-required", (id) => {
        blurGrace.current = Date.now() + 60_000;
        setPinDialog(String(id));
      }),
      listen("vault-hello-prompt", (up) => {
        if (up === true) {
          keptGrace.current = blurGrace.current;
          blurGrace.current = Date.now() + 300_000;
          cancelWatchdog();
        } else {
          blurGrace.current = Math.max(keptGrace.current, Date.now() + 1500);
          armWatchdog();
        }
      }),
      listen("clip-popup-open", (which) => {
        setTab(which === "templates" ? "templates" : which === "vault" ? "vault" : "history");
        hideFilter();
        setSelected(0);
        setPage(0);
        setOpenGroup(null);
        setMenu(null);
        setVaultDialog(null);
        setPinDialog(null);
        blurGrace.current = 0;
        setResizeMode(false);
        mouseMoved.current = false;
        openedAt.current = Date.now();
        (document.activeElement as HTMLElement | null)?.blur?.();
        reload();
        armWatchdog();
      }),
      listen("clip-popup-noact", (on) => setNoAct(on === true)),
      listen("clip-popup-layout", (which) => setSide(which === "left" ? "left" : "right")),
      listen("clip-popup-geom", (geom) => {
        if (typeof geom?.panelW === "number") setPanelW(geom.panelW);
        if (typeof geom?.radius === "number") setRadius(geom.radius);
        if (typeof geom?.tooltip === "boolean") setTooltipOn(geom.tooltip);
      }),
      listen("clip-popup-closed", cancelWatchdog),
      listen("clip-nav-key", (key) => {
        const keys = ["ArrowUp", "ArrowDown", "Enter", "ArrowLeft", "ArrowRight", "Tab", "Backspace", "PageUp", "PageDown", "/"];
        if (!keys.includes(key)) return;
        window.dispatchEvent(new KeyboardEvent("keydown", { key, code: key === "/" ? "Slash" : key }));
      }),
      listen("synth-escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape" }))),
    ];
    invoke("get_settings").then(
      (s) => {
        setPanelW(clampNumber(s?.clip_popup_width, 260, 800, 340));
        setRadius(clampNumber(s?.clip_popup_corner_radius, 0, 24, 10));
        if (typeof s?.clip_popup_tooltip_enabled === "boolean") setTooltipOn(s.clip_popup_tooltip_enabled);
      },
      () => {},
    );
    // Listening now: the warm-up may put the window away, and the events
    // of an opening reach the page.
    invoke("clip_popup_ready").catch(() => {});
    return () => {
      offs.forEach((off) => off());
      cancelWatchdog();
    };
  }, [reload, armWatchdog, cancelWatchdog, hideFilter]);

  const queueShown = tab === "history" && seq.mode !== "off";
  const filtered = filter.trim() !== "";
  const allRows: PopupRow[] =
    tab === "vault"
      ? vaultRows(groups, filter)
      : tab === "templates"
        ? templateRows(groups, groupView, openGroup, filter)
        : queueShown
          ? queueRows(seq.items, filter)
          : historyRows(items, filter, t("clipboard.popup.imageItem"));
  const pages = tab === "templates" ? pageCount(allRows.length) : 1;
  const shownPage = Math.min(page, pages - 1);
  const rows = tab === "templates" ? allRows.slice(shownPage * PAGE_ROWS, (shownPage + 1) * PAGE_ROWS) : allRows;
  const groupList = tab === "templates" && groupViewApplies(groups, groupView, filter);
  const inGroup = groupList && openGroup !== null;
  useEffect(() => {
    if (openGroup && !groups.some((g) => g.id === openGroup)) setOpenGroup(null);
  }, [groups, openGroup]);
  // A shorter list pulls the selection back to its last row.
  useEffect(() => {
    if (rows.length > 0 && selected >= rows.length) setSelected(rows.length - 1);
  }, [rows.length, selected]);

  const choose = useCallback(
    (row: PopupRow | undefined, invert: boolean, shift: boolean) => {
      if (!row || row.queued) return;
      if (row.group) {
        setOpenGroup(row.id);
        setSelected(0);
        setPage(0);
        setMenu(null);
        return;
      }
      const keepOpen = shift || resizeMode;
      if (keepOpen) blurGrace.current = Date.now() + 1500;
      if (tab === "history") invoke("clip_popup_paste", { id: row.id, invert, keepOpen, refocus: true }).catch(() => {});
      else invoke("clip_popup_paste_template", { itemId: row.id, invert, keepOpen, refocus: true }).catch(() => {});
    },
    [tab, resizeMode],
  );

  const showTab = useCallback(
    (next: Tab) => {
      setTab(next);
      hideFilter();
      setSelected(0);
      setPage(0);
      setOpenGroup(null);
      setMenu(null);
    },
    [hideFilter],
  );
  const switchTab = (step: number) => showTab(tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length]);

  const backToGroups = useCallback(() => {
    const at = popupGroupIndex(groups, openGroup);
    setOpenGroup(null);
    setPage(Math.floor(at / PAGE_ROWS));
    setSelected(at % PAGE_ROWS);
  }, [groups, openGroup]);

  const dialogOpen = vaultDialog !== null || pinDialog !== null;

  const takeFocus = useCallback(() => {
    if (!noAct) return;
    setNoAct(false);
    invoke("clip_popup_take_focus").catch(() => {});
  }, [noAct]);

  const showFilter = () => {
    takeFocus();
    setFilterShown(true);
  };
  useEffect(() => {
    if (filterShown) filterInput.current?.focus();
  }, [filterShown]);

  const onKey = (e: KeyboardEvent) => {
    if (dialogOpen) return;
    armWatchdog();
    if (menu) {
      setMenu(null);
      if (e.key === "Escape") {
        e.preventDefault();
        return;
      }
    }
    if (e.key === "Tab" || (!filterShown && (e.key === "ArrowRight" || e.key === "ArrowLeft"))) {
      e.preventDefault();
      switchTab(e.key === "ArrowLeft" ? -1 : 1);
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      if (filterShown && filter !== "") setFilter("");
      else if (filterShown) setFilterShown(false);
      else if (inGroup) backToGroups();
      else close("esc");
      return;
    }
    if (e.key === "Backspace" && !filterShown && inGroup) {
      e.preventDefault();
      backToGroups();
      return;
    }
    if (tab === "templates" && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      // The move runs over every row, the page following it.
      const all = allRows.length;
      if (all === 0) return;
      e.preventDefault();
      const at = shownPage * PAGE_ROWS + selected;
      const next = (at + (e.key === "ArrowDown" ? 1 : all - 1)) % all;
      setPage(Math.floor(next / PAGE_ROWS));
      setSelected(next % PAGE_ROWS);
      return;
    }
    const next = movedSelection(e.key, selected, rows.length);
    if (next !== null) {
      e.preventDefault();
      mouseMoved.current = false;
      setSelected(next);
      return;
    }
    if (tab === "templates" && (e.key === "PageDown" || e.key === "PageUp")) {
      e.preventDefault();
      if (pages > 1) {
        setPage((shownPage + (e.key === "PageDown" ? 1 : pages - 1)) % pages);
        setSelected(0);
      }
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      choose(rows[selected], e.ctrlKey, e.shiftKey);
      return;
    }
    if (filterShown) return;
    if (e.key === "/") {
      e.preventDefault();
      showFilter();
      return;
    }
    const row = e.altKey || e.metaKey ? null : rowOfCode(e.code);
    if (row !== null && row < rows.length) {
      e.preventDefault();
      choose(rows[row], e.ctrlKey, e.shiftKey);
    }
  };
  const keyHandler = useRef(onKey);
  keyHandler.current = onKey;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  // While the row menu is open a press beside it only closes the menu. A
  // press beside the panel (the strip the tooltip uses) closes the popup,
  // unless the resize mode keeps it open.
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target instanceof Node ? e.target : null;
      if (menu) {
        if (target && menuBox.current?.contains(target)) return;
        e.stopPropagation();
        e.preventDefault();
        setMenu(null);
        menuClosedAt.current = Date.now();
        return;
      }
      if (resizeMode || dialogOpen) return;
      if (panel.current && target && panel.current.contains(target)) return;
      close("click-outside");
    };
    window.addEventListener("mousedown", onDown, true);
    return () => window.removeEventListener("mousedown", onDown, true);
  }, [menu, resizeMode, dialogOpen, close]);

  // The user went to another window: the popup gives way. A blur while the
  // popup's window is still the active one (the focus moved inside it), in
  // the resize mode or right after an opening keeps it open.
  useEffect(() => {
    const onBlur = () => {
      if (resizeModeRef.current || Date.now() < blurGrace.current || Date.now() - openedAt.current <= BLUR_GRACE_MS) return;
      void invoke("clip_popup_lost_front").then(
        (lost) => lost && close("blur"),
        () => close("blur"),
      );
    };
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [close]);

  useEffect(() => {
    list.current?.querySelector(".selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected, rows.length, shownPage]);

  useEffect(() => {
    const onResize = () => !resizing && setMeasure((m) => m + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [resizing]);

  // The tooltip shows the selected row's full text when its label is cut,
  // and a titled snippet's text always.
  const selectedRow = rows[selected];
  useLayoutEffect(() => {
    if (!tooltipOn || resizing || !selectedRow) return setTip(null);
    const label = list.current?.querySelector<HTMLElement>("li.selected .clip-popup-text");
    const cut = label !== null && label !== undefined && label.scrollWidth > label.clientWidth + 1;
    const text = selectedRow.titled && selectedRow.tip ? selectedRow.tip : cut && !selectedRow.image ? (selectedRow.tip ?? selectedRow.label) : null;
    setTip(text ? { text, top: null } : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedRow?.id, selectedRow?.tip, selectedRow?.label, selected, tooltipOn, resizing, tab, panelW, measure]);

  // Placed once its height is known; the back end then lets the window take
  // presses over it.
  useLayoutEffect(() => {
    if (!tip || tip.top !== null) return;
    const row = list.current?.querySelector<HTMLElement>("li.selected");
    const box = tipBox.current;
    if (!row || !box) return;
    const top = tooltipTop(row.getBoundingClientRect().top, box.getBoundingClientRect().height, window.innerHeight);
    setTip({ text: tip.text, top });
  }, [tip]);

  useEffect(() => {
    const box = tipBox.current;
    if (!tip || tip.top === null || !box) {
      invoke("clip_popup_set_tip_rect", { rect: null }).catch(() => {});
      return;
    }
    const r = box.getBoundingClientRect();
    invoke("clip_popup_set_tip_rect", {
      rect: { x: r.left - 30, y: r.top - 30, w: r.width + 60, h: r.height + 60, r: 6 },
    }).catch(() => {});
  }, [tip, side, measure]);

  useEffect(() => {
    if (dialogOpen) takeFocus();
  }, [dialogOpen, takeFocus]);

  // After the vault or PIN dialog the paste goes again, never inverted.
  const pasteAgain = (itemId: string) => {
    blurGrace.current = Date.now() + 1500;
    invoke("clip_popup_paste_template", { itemId, invert: false, keepOpen: resizeMode }).catch(() => {});
  };

  const toggleResize = () => {
    const on = !resizeMode;
    if (on) takeFocus();
    setResizeMode(on);
    invoke("clip_popup_set_pinned", { pinned: on }).catch(() => {});
  };
  useEffect(() => {
    if (resizeMode) cancelWatchdog();
    else armWatchdog();
  }, [resizeMode, armWatchdog, cancelWatchdog]);

  const cycleSeq = () => {
    const mode = nextSeqMode(seq.mode);
    setSeq(seqAfter(seq, mode));
    setSelected(0);
    invoke("clip_seq_set", { mode }).catch(() => {});
  };

  const capture = (command: "start_ocr_region_capture_from_app" | "start_translate_region_capture_from_app") => {
    close("capture");
    invoke(command).catch(() => {});
  };

  // The header outside its buttons and fields moves the window.
  const onHeaderDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button, input")) return;
    invoke("clip_popup_note_user_move").catch(() => {});
    windowService.startDragging().catch(() => {});
  };

  const startGrip = (grip: "edge" | "bottom" | "corner") => (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    invoke("clip_popup_note_user_move").catch(() => {});
    const start = { w: panelW, h: window.innerHeight, x: e.screenX, y: e.screenY };
    let size = { w: start.w, h: start.h };
    let frame = 0;
    setResizing(true);
    const onMove = (m: MouseEvent) => {
      size = draggedSize(start, { x: m.screenX, y: m.screenY }, side, grip);
      setPanelW(size.w);
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        invoke("clip_popup_resize", { w: size.w, h: size.h, commit: false }).catch(() => {});
      });
    };
    const onUp = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      if (frame) cancelAnimationFrame(frame);
      setResizing(false);
      setMeasure((m) => m + 1);
      invoke("clip_popup_resize", { w: size.w, h: size.h, commit: true }).catch(() => {});
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  const onPanelMove = (e: React.MouseEvent) => {
    armWatchdog();
    const last = lastMouse.current;
    if (last && (last.x !== e.screenX || last.y !== e.screenY)) mouseMoved.current = true;
    lastMouse.current = { x: e.screenX, y: e.screenY };
  };

  const onRowClick = (index: number) => (e: React.MouseEvent) => {
    if (Date.now() - menuClosedAt.current < MENU_DISMISS_MS) return;
    choose(rows[index], e.ctrlKey, e.shiftKey);
  };
  const onRowMenu = (index: number) => (e: React.MouseEvent) => {
    e.preventDefault();
    const row = rows[index];
    if (!row || row.queued || row.group || !panel.current) return;
    setSelected(index);
    const box = panel.current.getBoundingClientRect();
    const menuH = (tab === "history" ? 4 : 2) * 30 + 10;
    setMenu({ index, ...menuPlace({ x: e.clientX - box.left, y: e.clientY - box.top }, { w: panelW, h: box.height }, menuH) });
  };
  const menuRow = menu ? rows[menu.index] : undefined;
  const fromMenu = (act: () => void) => () => {
    setMenu(null);
    menuClosedAt.current = Date.now();
    act();
  };

  const tipStyle: React.CSSProperties = {
    top: tip?.top ?? 0,
    visibility: tip?.top == null ? "hidden" : "visible",
    ...(side === "right" ? { left: panelW + 8 } : { right: panelW + 8 }),
  };

  const seqOrder = (full: boolean) =>
    t(seq.mode === "fifo" ? (full ? "clipboard.popup.seqOrderOldestFull" : "clipboard.popup.seqOrderOldest") : full ? "clipboard.popup.seqOrderNewestFull" : "clipboard.popup.seqOrderNewest");
  const seqLabel =
    seq.mode === "off"
      ? t("clipboard.popup.seqOff")
      : seq.remaining > 0
        ? t("clipboard.popup.seqBadgeCount", { order: seqOrder(false), count: seq.remaining })
        : t("clipboard.popup.seqBadge", { order: seqOrder(false) });
  const emptyText = filtered
    ? "clipboard.popup.emptySearch"
    : queueShown
      ? "clipboard.popup.emptySeq"
      : tab === "vault"
        ? "clipboard.popup.emptyVault"
        : inGroup
          ? "clipboard.popup.emptyGroup"
          : tab === "templates"
            ? "clipboard.popup.emptyTemplates"
            : "clipboard.popup.empty";
  const footText = queueShown
    ? seq.remaining > 0
      ? t("clipboard.popup.footSeqCount", { order: seqOrder(true), count: seq.remaining })
      : t("clipboard.popup.footSeqEmpty", { order: seqOrder(true) })
    : t(inGroup ? "clipboard.popup.hintsInGroup" : groupList ? "clipboard.popup.hintsGroups" : "clipboard.popup.hints");

  return (
    <div className="clip-popup-window">
      <div
        ref={panel}
        className={`clip-popup${resizeMode ? " resize-mode" : ""}`}
        style={{ width: panelW, borderRadius: radius, marginLeft: side === "left" ? 316 : 0 }}
        onMouseMove={onPanelMove}
      >
        <div className="clip-popup-tabs" title={t("clipboard.popup.dragToMove")} onMouseDown={onHeaderDown}>
          {tabs.map((name) => (
            <button
              key={name}
              type="button"
              className={tab === name ? "active" : ""}
              title={name === "vault" ? t("clipboard.popup.tabVaultTitle") : name === "history" ? t("clipboard.popup.tabHistory") : undefined}
              onClick={() => showTab(name)}
            >
              {name === "history" ? <Icon name="clipboard" size={14} /> : name === "templates" ? t("clipboard.list.tabTemplates") : (
                    <>
                      <Icon name="lock" size={13} /> {t("clipboard.popup.tabVault")}
                    </>
                  )}
            </button>
          ))}
          <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>
          <span className="clip-popup-actions">
            {tab === "templates" && groups.filter((g) => g.kind !== "vault").length >= 2 && (
              <button
                type="button"
                className={`clip-popup-groupview${groupView ? " on" : ""}`}
                title={t(groupView ? "clipboard.popup.groupViewOnTitle" : "clipboard.popup.groupViewOffTitle")}
                onClick={() => {
                  writeGroupView(!groupView);
                  setGroupView(!groupView);
                  setOpenGroup(null);
                  setSelected(0);
                  setPage(0);
                }}
              >
                ☰
              </button>
            )}
            <button type="button" className="clip-popup-icon" title={t("clipboard.popup.ocrTitle")} onClick={() => capture("start_ocr_region_capture_from_app")}>
              <Icon name="letterT" size={14} />
            </button>
            <button
              type="button"
              className="clip-popup-icon"
              title={t("clipboard.popup.translateTitle")}
              onClick={() => capture("start_translate_region_capture_from_app")}
            >
              <Icon name="translate" size={14} />
            </button>
            <button type="button" className={`clip-popup-seq${seq.mode !== "off" ? " on" : ""}`} title={t("clipboard.popup.seqTitle")} onClick={cycleSeq}>
              {seqLabel}
            </button>
            <button
              type="button"
              className={`clip-popup-search${filterShown ? " on" : ""}`}
              title={t("clipboard.popup.searchTitle")}
              onClick={() => (filterShown ? filterInput.current?.focus() : showFilter())}
            >
              <Icon name="search" size={14} />
            </button>
            <button
              type="button"
              className={`clip-popup-led${resizeMode ? " on" : ""}`}
              title={t(resizeMode ? "clipboard.popup.resizeOnTitle" : "clipboard.popup.resizeOffTitle")}
              aria-pressed={resizeMode}
              onClick={toggleResize}
            />
          </span>
        </div>
        {filterShown && (
          <div className="clip-popup-filter">
            <input
              ref={filterInput}
              type="search"
              value={filter}
              placeholder={t("clipboard.popup.filterPlaceholder")}
              onChange={(e) => {
                setFilter(e.target.value);
                setPage(0);
                setSelected(0);
              }}
            />
          </div>
        )}
        {inGroup && (
          <div className="clip-popup-grouphead">
            <button type="button" title={t("clipboard.popup.backToGroups")} onClick={backToGroups}>
              ‹
            </button>
            <span>{groups.find((g) => g.id === openGroup)?.name}</span>
            <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>
          </div>
        )}
        {rows.length === 0 ? (
          <p className="clip-popup-empty">{t(emptyText)}</p>
        ) : (
          <ul className={`clip-popup-list${queueShown ? " queue" : ""}`} ref={list}>
            {rows.map((row, index) => (
              <li
                key={row.id}
                data-id={row.id}
                className={`${index === selected ? "selected" : ""}${row.vault ? " vault" : ""}${row.group ? " group" : ""}${row.pinned ? " pinned" : ""}`}
                onMouseMove={() => mouseMoved.current && !resizing && setSelected(index)}
                onClick={onRowClick(index)}
                onContextMenu={onRowMenu(index)}
              >
                {index < ROW_KEYS.length && <span className="clip-popup-key">{queueShown ? index + 1 : ROW_KEYS[index]}</span>}
                {row.secret && (
                  <span className="clip-popup-mark">
                    <Icon name="lock" size={13} />
                  </span>
                )}
                {row.group && (
                  <span className="clip-popup-mark">
                    <Icon name={row.kind === "prompt" ? "pencil" : "pageLines"} size={13} />
                  </span>
                )}
                {row.pinned && (
                  <span className="clip-popup-mark pin">
                    <Icon name="pin" size={12} />
                  </span>
                )}
                {row.image ? <PopupThumb path={row.image} alt={row.label} /> : <span className="clip-popup-text">{row.label}</span>}
                {row.sub && <span className="clip-popup-chip">{row.sub}</span>}
                {row.group && <span className="clip-popup-chip">{t("clipboard.popup.groupCount", { count: row.count ?? 0 })}</span>}
              </li>
            ))}
          </ul>
        )}
        <div className="clip-popup-foot">
          <span className="clip-popup-hints">{footText}</span>
          {tab === "templates" && pages > 1 && (
            <span className="clip-popup-pager" title={t("clipboard.popup.pageTitle")}>
              <button type="button" onClick={() => setPage((shownPage + pages - 1) % pages)}>
                ‹
              </button>
              {shownPage + 1} / {pages}
              <button type="button" onClick={() => setPage((shownPage + 1) % pages)}>
                ›
              </button>
            </span>
          )}
        </div>
        {menu && menuRow && (
          <div ref={menuBox} className="clip-popup-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
            <button type="button" role="menuitem" onClick={fromMenu(() => choose(menuRow, !pasteAuto.current, false))}>
              {t("clipboard.popup.menu.paste")}
            </button>
            <button type="button" role="menuitem" onClick={fromMenu(() => choose(menuRow, pasteAuto.current, false))}>
              {t("clipboard.popup.menu.copy")}
            </button>
            {tab === "history" && (
              <>
                <button type="button" role="menuitem" onClick={fromMenu(() => void invoke("clipboard_toggle_pin", { id: menuRow.id }).catch(() => {}))}>
                  {t(menuRow.pinned ? "clipboard.popup.menu.unpin" : "clipboard.popup.menu.pin")}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  className="danger"
                  onClick={fromMenu(() => void invoke("clipboard_delete", { id: menuRow.id }).catch(() => {}))}
                >
                  {t("clipboard.popup.menu.delete")}
                </button>
              </>
            )}
          </div>
        )}
        {vaultDialog && (
          <VaultDialog
            mode={vaultDialog.mode}
            embedded
            onCancel={() => setVaultDialog(null)}
            onDone={() => {
              const id = vaultDialog.itemId;
              setVaultDialog(null);
              pasteAgain(id);
            }}
          />
        )}
        {pinDialog && (
          <PinDialog
            mode="verify"
            embedded
            onCancel={() => setPinDialog(null)}
            onDone={() => {
              const id = pinDialog;
              setPinDialog(null);
              pasteAgain(id);
            }}
          />
        )}
        {resizeMode && (
          <>
            <div className={`clip-popup-grip edge ${side}`} data-grip="edge" onMouseDown={startGrip("edge")} />
            <div className="clip-popup-grip bottom" data-grip="bottom" onMouseDown={startGrip("bottom")} />
            <div className={`clip-popup-grip corner ${side}`} data-grip="corner" onMouseDown={startGrip("corner")} />
          </>
        )}
      </div>
      {tip && (
        <div ref={tipBox} className="clip-popup-tip" style={tipStyle}>
          {tip.text}
        </div>
      )}
    </div>
  );
}

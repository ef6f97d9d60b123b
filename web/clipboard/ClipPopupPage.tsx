// The clip popup's page: the history newest first (long texts cut by the
// back end), picked with the pointer or the keys. Enter, a key 1-9/0/a-z or
// a click pastes into the window the popup opened over; Ctrl only copies,
// Shift keeps the popup open. The window is wider than the panel by a strip
// beside it that holds the tooltip with a cut row's full text. A popup shown
// without the keyboard focus gets its keys from the back end (clip-nav-key).
// The snippets tab lists the templates in the popup's order (or by group),
// 36 a page; the vault tab the vault's items. A secret one the vault holds
// back brings its dialog into the panel, and the paste goes again after it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen, windowService } from "../shell/bridge";
import type { ClipItem, TemplateGroup } from "../shell/commands";
import { useT } from "../shell/i18n";
import { isAccessLostReason, PinDialog, popupGroupOrder, VaultDialog } from "../templates/vaultDialogs";
import {
  groupViewApplies,
  PAGE_ROWS,
  pageCount,
  readGroupView,
  templateRows,
  vaultRows,
  writeGroupView,
  type TemplateRow,
} from "./templateRows";
import { clipThumbnail } from "./thumbnails";
import "./clipPopup.css";
import { Icon } from "../shell/icons";

type Tab = "history" | "templates" | "vault";
type Side = "left" | "right";
const ROW_KEYS = "1234567890abcdefghijklmnopqrstuvwxyz";
const WATCHDOG_MS = 30_000;
const BLUR_GRACE_MS = 280;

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
  const list = useRef<HTMLUListElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const tipBox = useRef<HTMLDivElement>(null);
  const openedAt = useRef(Date.now());
  const mouseMoved = useRef(false);
  const lastMouse = useRef<{ x: number; y: number } | null>(null);
  const watchdog = useRef<ReturnType<typeof setTimeout> | null>(null);
  const resizeModeRef = useRef(false);
  resizeModeRef.current = resizeMode;

  const reload = useCallback(() => {
    invoke("clipboard_history_preview").then(setItems, () => {});
    invoke("templates_get").then(setGroups, () => {});
    invoke("get_settings").then(
      (s) => {
        if (typeof s?.show_vault_in_clip_popup === "boolean") setShowVault(s.show_vault_in_clip_popup);
        if (typeof s?.clipboard_paste_auto === "boolean") pasteAuto.current = s.clipboard_paste_auto;
      },
      () => {},
    );
  }, []);
  const pasteAuto = useRef(true);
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

  useEffect(() => {
    reload();
    const offs = [
      listen("clipboard-changed", reload),
      listen("templates-changed", reload),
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
        setSelected(0);
        setPage(0);
        setOpenGroup(null);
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
  }, [reload, armWatchdog, cancelWatchdog]);

  const allRows: TemplateRow[] =
    tab === "vault" ? vaultRows(groups) : tab === "templates" ? templateRows(groups, groupView, openGroup) : [];
  const pages = tab === "templates" ? pageCount(allRows.length) : 1;
  const shownPage = Math.min(page, pages - 1);
  const rows = tab === "templates" ? allRows.slice(shownPage * PAGE_ROWS, (shownPage + 1) * PAGE_ROWS) : allRows;
  const inGroup = tab === "templates" && openGroup !== null && groupViewApplies(groups, groupView);
  useEffect(() => {
    if (openGroup && !groups.some((g) => g.id === openGroup)) setOpenGroup(null);
  }, [groups, openGroup]);

  const pick = useCallback(
    (item: ClipItem | undefined, ctrl: boolean, shift: boolean) => {
      if (!item || tab !== "history") return;
      const keepOpen = shift || resizeMode;
      if (keepOpen) blurGrace.current = Date.now() + 1500;
      invoke("clip_popup_paste", { id: item.id, invert: ctrl, keepOpen, refocus: true }).catch(() => {});
    },
    [tab, resizeMode],
  );

  const pickTemplate = useCallback(
    (row: TemplateRow | undefined, ctrl: boolean, shift: boolean) => {
      if (!row) return;
      if (row.group) {
        setOpenGroup(row.id);
        setSelected(0);
        setPage(0);
        return;
      }
      const keepOpen = shift || resizeMode;
      if (keepOpen) blurGrace.current = Date.now() + 1500;
      invoke("clip_popup_paste_template", { itemId: row.id, invert: ctrl, keepOpen, refocus: true }).catch(() => {});
    },
    [resizeMode],
  );

  const choose = useCallback(
    (index: number, ctrl: boolean, shift: boolean) => {
      if (tab === "history") pick(items[index], ctrl, shift);
      else pickTemplate(rows[index], ctrl, shift);
    },
    [tab, items, rows, pick, pickTemplate],
  );

  const switchTab = useCallback(
    (step: number) => {
      setTab((now) => tabs[(tabs.indexOf(now) + step + tabs.length) % tabs.length]);
      setSelected(0);
      setPage(0);
      setOpenGroup(null);
    },
    [tabs],
  );

  const backToGroups = useCallback(() => {
    const at = popupGroupIndex(groups, openGroup);
    setOpenGroup(null);
    setPage(Math.floor(at / PAGE_ROWS));
    setSelected(at % PAGE_ROWS);
  }, [groups, openGroup]);

  const dialogOpen = vaultDialog !== null || pinDialog !== null;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (dialogOpen) return;
      armWatchdog();
      if (e.key === "Escape") {
        e.preventDefault();
        if (inGroup) backToGroups();
        else close("esc");
        return;
      }
      if (e.key === "Tab" || e.key === "ArrowRight" || e.key === "ArrowLeft") {
        e.preventDefault();
        switchTab(e.key === "ArrowLeft" ? -1 : 1);
        return;
      }
      if (e.key === "Backspace" && inGroup) {
        e.preventDefault();
        backToGroups();
        return;
      }
      const count = tab === "history" ? items.length : rows.length;
      if (e.key === "Enter") {
        e.preventDefault();
        choose(selected, e.ctrlKey, e.shiftKey);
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
      const next = movedSelection(e.key, selected, count);
      if (next !== null) {
        e.preventDefault();
        mouseMoved.current = false;
        setSelected(next);
        return;
      }
      const row = e.altKey || e.metaKey ? null : rowOfCode(e.code);
      if (row !== null && row < count) {
        e.preventDefault();
        choose(row, e.ctrlKey, e.shiftKey);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [items, rows, allRows.length, selected, tab, pages, shownPage, inGroup, dialogOpen, choose, switchTab, close, backToGroups, armWatchdog]);

  // A press beside the panel (the strip the tooltip uses) closes the popup,
  // unless the resize mode keeps it open.
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (resizeMode || dialogOpen) return;
      if (panel.current && e.target instanceof Node && panel.current.contains(e.target)) return;
      close("click-outside");
    };
    window.addEventListener("mousedown", onDown);
    return () => window.removeEventListener("mousedown", onDown);
  }, [resizeMode, dialogOpen, close]);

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
  }, [selected, items.length, rows.length, shownPage]);

  useEffect(() => {
    const onResize = () => !resizing && setMeasure((m) => m + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [resizing]);

  // The tooltip shows the selected row's full text when its label is cut.
  useLayoutEffect(() => {
    if (!tooltipOn || resizing) return setTip(null);
    const row = list.current?.querySelector<HTMLElement>("li.selected");
    const label = row?.querySelector<HTMLElement>(".clip-popup-text");
    if (tab !== "history") {
      const r = rows[selected];
      const text = r?.titled && r.tip ? r.tip : label && r && label.scrollWidth > label.clientWidth + 1 ? r.label : null;
      return setTip(text ? { text, top: null } : null);
    }
    const item = items[selected];
    if (!row || !label || !item || label.scrollWidth <= label.clientWidth + 1) return setTip(null);
    setTip({ text: item.text, top: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items, allRows.length, shownPage, openGroup, selected, tooltipOn, resizing, tab, panelW, measure]);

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

  const takeFocus = useCallback(() => {
    if (!noAct) return;
    setNoAct(false);
    invoke("clip_popup_take_focus").catch(() => {});
  }, [noAct]);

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

  // The header outside its buttons moves the window.
  const onHeaderDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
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

  const tipStyle: React.CSSProperties = {
    top: tip?.top ?? 0,
    visibility: tip?.top == null ? "hidden" : "visible",
    ...(side === "right" ? { left: panelW + 8 } : { right: panelW + 8 }),
  };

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
              title={name === "vault" ? t("clipboard.popup.tabVaultTitle") : undefined}
              onClick={() => {
                setTab(name);
                setSelected(0);
                setPage(0);
                setOpenGroup(null);
              }}
            >
              {name === "history"
                ? t("clipboard.list.tabHistory")
                : name === "templates"
                  ? t("clipboard.list.tabTemplates")
                  : (
                      <>
                        <Icon name="lock" size={13} /> {t("clipboard.popup.tabVault")}
                      </>
                    )}
            </button>
          ))}
          {tab !== "history" && <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>}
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
          <button
            type="button"
            className={`clip-popup-led${resizeMode ? " on" : ""}`}
            title={t(resizeMode ? "clipboard.popup.resizeOnTitle" : "clipboard.popup.resizeOffTitle")}
            aria-pressed={resizeMode}
            onClick={toggleResize}
          />
        </div>
        {inGroup && (
          <div className="clip-popup-grouphead">
            <button type="button" title={t("clipboard.popup.backToGroups")} onClick={backToGroups}>
              ‹
            </button>
            <span>{groups.find((g) => g.id === openGroup)?.name}</span>
            <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>
          </div>
        )}
        {tab !== "history" ? (
          rows.length === 0 ? (
            <p className="clip-popup-empty">
              {t(tab === "vault" ? "clipboard.popup.emptyVault" : inGroup ? "clipboard.popup.emptyGroup" : "clipboard.popup.emptyTemplates")}
            </p>
          ) : (
            <ul className="clip-popup-list" ref={list}>
              {rows.map((row, index) => (
                <li
                  key={row.id}
                  data-id={row.id}
                  className={`${index === selected ? "selected" : ""}${row.vault ? " vault" : ""}${row.group ? " group" : ""}`}
                  onMouseMove={() => mouseMoved.current && !resizing && setSelected(index)}
                  onClick={(e) => choose(index, e.ctrlKey, e.shiftKey)}
                >
                  <span className="clip-popup-key">{ROW_KEYS[index]}</span>
                  {row.secret && <span className="clip-popup-mark"><Icon name="lock" size={13} /></span>}
                  {row.group && (
                    <span className="clip-popup-mark">
                      <Icon name={row.kind === "prompt" ? "pencil" : "pageLines"} size={13} />
                    </span>
                  )}
                  <span className="clip-popup-text">{row.label}</span>
                  {row.sub && <span className="clip-popup-chip">{row.sub}</span>}
                  {row.group && <span className="clip-popup-chip">{t("clipboard.popup.groupCount", { count: row.count ?? 0 })}</span>}
                </li>
              ))}
            </ul>
          )
        ) : items.length === 0 ? (
          <p className="clip-popup-empty">{t("clipboard.list.empty")}</p>
        ) : (
          <ul className="clip-popup-list" ref={list}>
            {items.map((item, index) => (
              <li
                key={item.id}
                data-id={item.id}
                className={`${index === selected ? "selected" : ""}${item.pinned ? " pinned" : ""}`}
                onMouseMove={() => mouseMoved.current && !resizing && setSelected(index)}
                onClick={(e) => pick(item, e.ctrlKey, e.shiftKey)}
              >
                {index < ROW_KEYS.length && <span className="clip-popup-key">{ROW_KEYS[index]}</span>}
                {item.kind === "image" && item.image_path ? (
                  <PopupThumb path={item.image_path} alt={t("clipboard.list.imageAlt")} />
                ) : (
                  <span className="clip-popup-text">{item.text}</span>
                )}
              </li>
            ))}
          </ul>
        )}
        {tab === "templates" && (
          <div className="clip-popup-foot">
            <span>{t(inGroup ? "clipboard.popup.hintsInGroup" : groupViewApplies(groups, groupView) ? "clipboard.popup.hintsGroups" : "clipboard.popup.hintsInGroup")}</span>
            {pages > 1 && (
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

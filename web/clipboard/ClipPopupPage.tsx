// The clip popup's page: the history newest first (long texts cut by the
// back end), picked with the pointer or the keys. Enter, a key 1-9/0/a-z or
// a click pastes into the window the popup opened over; Ctrl only copies,
// Shift keeps the popup open. The window is wider than the panel by a strip
// beside it that holds the tooltip with a cut row's full text. A popup shown
// without the keyboard focus gets its keys from the back end (clip-nav-key).
// The snippets tab waits for the templates.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen, windowService } from "../shell/bridge";
import type { ClipItem } from "../shell/commands";
import { useT } from "../shell/i18n";
import { clipThumbnail } from "./thumbnails";
import "./clipPopup.css";

type Tab = "history" | "templates";
type Side = "left" | "right";
const TABS: Tab[] = ["history", "templates"];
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
  return url ? <img className="clip-popup-thumb" src={url} alt={alt} /> : <span>🖼</span>;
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

export function ClipPopupPage() {
  const t = useT();
  const [items, setItems] = useState<ClipItem[]>([]);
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
  }, []);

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
      listen("clip-popup-open", (which) => {
        setTab(which === "templates" ? "templates" : "history");
        setSelected(0);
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

  const pick = useCallback(
    (item: ClipItem | undefined, ctrl: boolean, shift: boolean) => {
      if (!item || tab !== "history") return;
      const keepOpen = shift || resizeMode;
      invoke("clip_popup_paste", { id: item.id, invert: ctrl, keepOpen, refocus: true }).catch(() => {});
    },
    [tab, resizeMode],
  );

  const switchTab = useCallback((step: number) => {
    setTab((now) => TABS[(TABS.indexOf(now) + step + TABS.length) % TABS.length]);
    setSelected(0);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      armWatchdog();
      if (e.key === "Escape") {
        e.preventDefault();
        close("esc");
        return;
      }
      if (e.key === "Tab" || e.key === "ArrowRight" || e.key === "ArrowLeft") {
        e.preventDefault();
        switchTab(e.key === "ArrowLeft" ? -1 : 1);
        return;
      }
      if (tab !== "history") return;
      if (e.key === "Enter") {
        e.preventDefault();
        pick(items[selected], e.ctrlKey, e.shiftKey);
        return;
      }
      const next = movedSelection(e.key, selected, items.length);
      if (next !== null) {
        e.preventDefault();
        mouseMoved.current = false;
        setSelected(next);
        return;
      }
      const row = e.altKey || e.metaKey ? null : rowOfCode(e.code);
      if (row !== null && row < items.length) {
        e.preventDefault();
        pick(items[row], e.ctrlKey, e.shiftKey);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [items, selected, tab, pick, switchTab, close, armWatchdog]);

  // A press beside the panel (the strip the tooltip uses) closes the popup,
  // unless the resize mode keeps it open.
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (resizeMode) return;
      if (panel.current && e.target instanceof Node && panel.current.contains(e.target)) return;
      close("click-outside");
    };
    window.addEventListener("mousedown", onDown);
    return () => window.removeEventListener("mousedown", onDown);
  }, [resizeMode, close]);

  // The user went to another window: the popup gives way. A blur while the
  // popup's window is still the active one (the focus moved inside it), in
  // the resize mode or right after an opening keeps it open.
  useEffect(() => {
    const onBlur = () => {
      if (resizeModeRef.current || Date.now() - openedAt.current <= BLUR_GRACE_MS) return;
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
  }, [selected, items.length]);

  useEffect(() => {
    const onResize = () => !resizing && setMeasure((m) => m + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [resizing]);

  // The tooltip shows the selected row's full text when its label is cut.
  useLayoutEffect(() => {
    if (!tooltipOn || resizing || tab !== "history") return setTip(null);
    const row = list.current?.querySelector<HTMLElement>("li.selected");
    const label = row?.querySelector<HTMLElement>(".clip-popup-text");
    const item = items[selected];
    if (!row || !label || !item || label.scrollWidth <= label.clientWidth + 1) return setTip(null);
    setTip({ text: item.text, top: null });
  }, [items, selected, tooltipOn, resizing, tab, panelW, measure]);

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
          {TABS.map((name) => (
            <button key={name} type="button" className={tab === name ? "active" : ""} onClick={() => setTab(name)}>
              {t(name === "history" ? "clipboard.list.tabHistory" : "clipboard.list.tabTemplates")}
            </button>
          ))}
          <button
            type="button"
            className={`clip-popup-led${resizeMode ? " on" : ""}`}
            title={t(resizeMode ? "clipboard.popup.resizeOnTitle" : "clipboard.popup.resizeOffTitle")}
            aria-pressed={resizeMode}
            onClick={toggleResize}
          />
        </div>
        {tab === "templates" ? (
          <p className="clip-popup-empty">{t("clipboard.templates.none")}</p>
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

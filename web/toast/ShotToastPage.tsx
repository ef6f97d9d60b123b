import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Channel, invoke, listen } from "../shell/bridge";
import { gated, isAvailable, type BackEndCall } from "../shell/availability";
import { useT, type TranslationKey } from "../shell/i18n";
import {
  anchors,
  holdCloseMs,
  menuPlace,
  safetyCloseMs,
  thumbBox,
  TOAST_EXIT_MS,
  TOAST_LINGER_MS,
  TOAST_MESSAGE_MS,
  type ShotPayload,
} from "./layout";
import "./toast.css";

type Phase = "prep" | "enter" | "out";

type MenuItem = {
  key: TranslationKey;
  call: BackEndCall;
  run: (path: string) => Promise<unknown>;
  message?: TranslationKey;
  closeAfterMs: number;
};

const MENU: readonly MenuItem[] = [
  {
    key: "capture.toast.copyPath",
    call: "set_clipboard_text",
    run: (path) => invoke("set_clipboard_text", { text: path, feedback: false }),
    message: "capture.toast.copiedPath",
    closeAfterMs: TOAST_LINGER_MS + TOAST_MESSAGE_MS,
  },
  {
    key: "capture.toast.copyImage",
    call: "copy_capture_to_clipboard",
    run: (path) => invoke("copy_capture_to_clipboard", { path }),
    message: "capture.toast.copiedImage",
    closeAfterMs: TOAST_LINGER_MS + TOAST_MESSAGE_MS,
  },
  {
    key: "capture.toast.reveal",
    call: "reveal_in_folder",
    run: (path) => invoke("reveal_in_folder", { path }),
    closeAfterMs: TOAST_LINGER_MS,
  },
];

/**
 * The shot toast window's page: the capture's thumbnail sliding in at the
 * corner the settings name, kept while hovered (but never past the safety
 * close), with drag-out, a context menu and delete for a saved capture; or a
 * hint's two lines in a dark card. Every new `shot-captured` replaces what is
 * shown and cancels its timers.
 */
export function ShotToastPage() {
  const t = useT();
  const [payload, setPayload] = useState<ShotPayload | null>(null);
  const [phase, setPhase] = useState<Phase>("prep");
  const [hovered, setHovered] = useState(false);
  const [menu, setMenu] = useState<{ left: number; top: number } | null>(null);
  const [message, setMessage] = useState<TranslationKey | null>(null);
  const number = useRef(0);
  const timers = useRef<{ close?: ReturnType<typeof setTimeout>; safety?: ReturnType<typeof setTimeout>; other: ReturnType<typeof setTimeout>[]; frames: number[] }>({ other: [], frames: [] });
  const dragIcon = useRef<string | null>(null);
  const payloadRef = useRef<ShotPayload | null>(null);
  const menuOpen = useRef(false);

  const clearAll = useCallback(() => {
    const k = timers.current;
    if (k.close !== undefined) clearTimeout(k.close);
    if (k.safety !== undefined) clearTimeout(k.safety);
    for (const id of k.other) clearTimeout(id);
    for (const f of k.frames) cancelAnimationFrame(f);
    timers.current = { other: [], frames: [] };
  }, []);

  const finish = useCallback((mine: number) => {
    setPhase("out");
    timers.current.other.push(
      setTimeout(() => {
        if (number.current !== mine) return;
        // Gone for good: the safety close still pending would hide the
        // window a second time, and every hide warms it again.
        clearAll();
        invoke("hide_shot_toast").catch(() => {});
        payloadRef.current = null;
        setPayload(null);
      }, TOAST_EXIT_MS),
    );
  }, [clearAll]);

  const scheduleClose = useCallback(
    (afterMs: number) => {
      const k = timers.current;
      if (k.close !== undefined) clearTimeout(k.close);
      const mine = number.current;
      k.close = setTimeout(() => finish(mine), afterMs);
    },
    [finish],
  );

  useEffect(() => {
    const unlisten = listen("shot-captured", (next) => {
      const p = next as ShotPayload;
      clearAll();
      number.current += 1;
      const mine = number.current;
      dragIcon.current = null;
      menuOpen.current = false;
      setMenu(null);
      setMessage(null);
      setHovered(false);
      payloadRef.current = p;
      setPayload(p);
      setPhase("prep");
      const k = timers.current;
      k.frames.push(requestAnimationFrame(() => k.frames.push(requestAnimationFrame(() => setPhase("enter")))));
      k.close = setTimeout(() => finish(mine), holdCloseMs(p.hold_ms));
      k.safety = setTimeout(() => finish(mine), safetyCloseMs(p.hold_ms));
    });
    invoke("shot_toast_ready").catch(() => {});
    return () => {
      unlisten();
      clearAll();
    };
  }, [clearAll, finish]);

  if (!payload) return null;
  const isHint = typeof payload.hint === "string";
  const path = isHint ? null : payload.path;
  // A capture comes without a path only when its file could not be written.
  const notSaved = !isHint && !path;
  const { right, bottom } = anchors(payload.corner);

  const onEnter = () => {
    const k = timers.current;
    if (k.close !== undefined) clearTimeout(k.close);
    k.close = undefined;
    setHovered(true);
    setPhase("enter");
    if (path && dragIcon.current === null) {
      dragIcon.current = "";
      invoke("drag_icon_file", { path })
        .then((icon) => {
          dragIcon.current = icon;
        })
        .catch(() => {});
    }
  };
  const onLeave = () => {
    setHovered(false);
    if (!menuOpen.current) scheduleClose(TOAST_LINGER_MS);
  };
  const onContextMenu = (event: ReactMouseEvent) => {
    event.preventDefault();
    if (!path) return;
    const k = timers.current;
    if (k.close !== undefined) clearTimeout(k.close);
    menuOpen.current = true;
    setMenu(menuPlace(event.clientX, event.clientY, window.innerWidth, window.innerHeight));
  };
  const closeMenu = () => {
    menuOpen.current = false;
    setMenu(null);
  };
  const onBackdrop = (event: ReactMouseEvent) => {
    event.preventDefault();
    closeMenu();
    scheduleClose(TOAST_LINGER_MS);
  };
  const runItem = (item: MenuItem) => {
    if (!path) return;
    closeMenu();
    item
      .run(path)
      .then(() => {
        if (!item.message) return;
        setMessage(item.message);
        timers.current.other.push(setTimeout(() => setMessage(null), TOAST_MESSAGE_MS));
      })
      .catch(() => {});
    scheduleClose(item.closeAfterMs);
  };
  const onDelete = (event: ReactMouseEvent) => {
    event.stopPropagation();
    if (!path) return;
    invoke("delete_capture", { path }).catch(() => {});
    clearAll();
    finish(number.current);
  };
  const onMouseDown = (event: ReactMouseEvent) => {
    if (event.button !== 0 || !draggable || !path) return;
    invoke("start_file_drag", { items: [path], icon: dragIcon.current || path, onEvent: new Channel().toJSON() }).catch(() => {});
  };

  const draggable = Boolean(path) && isAvailable("start_file_drag");
  const box = thumbBox(payload.aspect);
  return (
    <div className="toast-window">
      {menu && <div className="toast-backdrop" data-testid="toast-backdrop" onMouseDown={onBackdrop} onContextMenu={onBackdrop} />}
      <div
        className={`toast-card toast-${phase}${isHint ? " toast-hint" : ""}`}
        data-testid="toast-card"
        data-phase={phase}
        style={{
          [right ? "right" : "left"]: 18,
          [bottom ? "bottom" : "top"]: 18,
          ["--toast-side" as string]: right ? "118%" : "-118%",
          ["--toast-drop" as string]: bottom ? "16px" : "-16px",
        }}
        title={draggable ? t("capture.toast.dragHint") : undefined}
        onMouseEnter={onEnter}
        onMouseLeave={onLeave}
        onContextMenu={onContextMenu}
        onMouseDown={onMouseDown}
      >
        {isHint ? (
          <>
            <div className="toast-hint-title">{payload.hint}</div>
            {payload.hint_sub ? <div className="toast-hint-sub">{payload.hint_sub}</div> : null}
          </>
        ) : (
          <div className={`toast-thumb${draggable ? " toast-draggable" : ""}`} style={{ width: box.width, height: box.height }}>
            {payload.thumb ? <img src={payload.thumb} alt="" draggable={false} /> : null}
            {payload.label ? <span className="toast-label">{payload.label}</span> : null}
            {message ? <span className="toast-message">{t(message)}</span> : null}
            {notSaved ? (
              <>
                <span className="toast-message toast-not-saved" role="status">
                  {t("capture.toast.notSaved")}
                </span>
                <span className="toast-failed" aria-hidden="true">
                  !
                </span>
              </>
            ) : (
              <span className="toast-check" aria-hidden="true">
                ✓
              </span>
            )}
            {hovered && path ? (
              <button className="toast-delete" data-testid="toast-delete" title={t("capture.toast.delete")} onMouseDown={(e) => e.stopPropagation()} onClick={onDelete}>
                ×
              </button>
            ) : null}
          </div>
        )}
      </div>
      {menu && path ? (
        <div className="toast-menu" style={{ left: menu.left, top: menu.top }} role="menu">
          {MENU.map((item) => (
            <button key={item.key} role="menuitem" {...gated(item.call)} onMouseDown={(e) => e.stopPropagation()} onClick={() => runItem(item)}>
              {t(item.key)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

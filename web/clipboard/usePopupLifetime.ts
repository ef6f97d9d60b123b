import { useCallback, useEffect, useRef, type RefObject } from "react";
import { invoke } from "../shell/bridge";

const WATCHDOG_MS = 30_000;
const BLUR_GRACE_MS = 280;

/**
 * When the popup goes away by itself: 30 s after the last key or pointer
 * move (never in the resize mode), and when the user went to another
 * window. A blur while the popup's window is still the active one (the
 * focus moved inside it), in the resize mode, within a grace the page sets
 * (`blurGrace`, a time) or right after an opening keeps it open.
 */
export function usePopupLifetime(resizeModeRef: RefObject<boolean>) {
  const watchdog = useRef<ReturnType<typeof setTimeout> | null>(null);
  const blurGrace = useRef(0);
  const openedAt = useRef(Date.now());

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
  }, [cancelWatchdog, close, resizeModeRef]);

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
  }, [close, resizeModeRef]);

  return { close, armWatchdog, cancelWatchdog, blurGrace, openedAt };
}

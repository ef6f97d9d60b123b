import { useEffect, useRef } from "react";
import { invoke, listen } from "../shell/bridge";
import "./flash.css";

/** The veil's opacity at the flash and how long it takes to fade out. */
export const FLASH_START_OPACITY = 0.7;
export const FLASH_FADE_MS = 240;
/** A fade whose end event never comes still closes the window. */
export const FLASH_SAFETY_CLOSE_MS = 1500;

const veil = (opacity: number) => `rgba(255, 255, 255, ${opacity})`;

/**
 * The flash window's page: one white layer over the whole window that shows
 * at 70 % on each `flash-fire` and fades to nothing, then asks the back end
 * to hide the window. A second flash during a fade starts over, and the
 * earlier fade's close is cancelled with it.
 */
export function FlashPage() {
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = layer.current;
    if (!element) return;
    let frames: number[] = [];
    let safety: ReturnType<typeof setTimeout> | undefined;
    const cancel = () => {
      for (const frame of frames) cancelAnimationFrame(frame);
      frames = [];
      if (safety !== undefined) clearTimeout(safety);
      safety = undefined;
    };
    const close = () => {
      cancel();
      invoke("close_flash").catch(() => {});
    };
    const onTransitionEnd = (event: TransitionEvent) => {
      if (event.target === element && element.style.backgroundColor === veil(0)) close();
    };
    element.addEventListener("transitionend", onTransitionEnd);
    const unlisten = listen("flash-fire", () => {
      cancel();
      element.style.transition = "none";
      element.style.backgroundColor = veil(FLASH_START_OPACITY);
      // Two frames: the 70 % veil is painted before the fade starts.
      frames.push(
        requestAnimationFrame(() => {
          frames.push(
            requestAnimationFrame(() => {
              element.style.transition = `background-color ${FLASH_FADE_MS}ms ease-out`;
              element.style.backgroundColor = veil(0);
            }),
          );
        }),
      );
      safety = setTimeout(close, FLASH_SAFETY_CLOSE_MS);
    });
    return () => {
      cancel();
      unlisten();
      element.removeEventListener("transitionend", onTransitionEnd);
    };
  }, []);

  return <div ref={layer} className="flash-veil" data-testid="flash-veil" style={{ backgroundColor: veil(0) }} />;
}

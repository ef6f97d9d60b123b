// The region overlay: two canvases in device pixels (the frozen screen, then
// the drawings) and the DOM panels of the modes. Pointer moves go to the
// controller, which paints on the next animation frame; React re-renders only
// when a panel's content changes.
import { useEffect, useRef, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import { invoke, listen } from "../shell/bridge";
import { translateKey, useT } from "../shell/i18n";
import { applyAppTheme, watchSystemTheme } from "../shell/theme";
import { OverlayController, type OverlayEnv } from "./controller";
import { fitCanvas, releaseCanvas } from "./canvasSize";
import {
  OverlayPainter,
  paintImage,
  readyCanvases,
  showsFrozenImage,
  warmCanvases,
  wipeCanvases,
  type Texts,
} from "./draw";
import { FirstPaintReport } from "./firstPaint";
import { fetchFrozenBody, loadFrozenImage, PIXELS_AHEAD, SharedPixels } from "./frozenImage";
import { ModePanels } from "./ModePanels";
import "./overlay.css";

// Registered as the module loads, long before a session's pixels arrive.
const sharedPixels = new SharedPixels();
sharedPixels.install(window as unknown as Record<string, unknown>);

function browserEnv(report: FirstPaintReport): OverlayEnv {
  return {
    invoke,
    page: () => ({ w: window.innerWidth, h: window.innerHeight }),
    dpr: () => window.devicePixelRatio || 1,
    now: () => performance.now(),
    setTimer: (run, ms) => window.setTimeout(run, ms),
    clearTimer: (id) => window.clearTimeout(id),
    frame: (run) => void requestAnimationFrame(() => run()),
    loadImage: async (answer) => {
      report.mark("answered");
      const image = await loadFrozenImage(answer, {
        shared: (url) => {
          const body = sharedPixels.take(url);
          if (body) report.mark("fetched");
          return body;
        },
        fetchBody: async (url) => {
          report.mark("fetching");
          const body = await fetchFrozenBody(url);
          report.mark("fetched");
          return body;
        },
      });
      report.mark("decoded");
      return image;
    },
    selectedText: () => window.getSelection()?.toString() ?? "",
    visibility: () => document.visibilityState,
    translate: (key) => translateKey(key),
    // The console of a webview is seen by nobody: failures also go to the
    // back end's geometry log, beside the session's other overlay lines.
    log: (message, error) => {
      console.error(message, error);
      const why = error instanceof Error ? error.message : String(error ?? "");
      invoke("overlay_geom_diag", { msg: `${message}: ${why}` }).catch(() => {});
    },
  };
}

/** The page's own frame timing while it paints, for the drag benchmark. */
type FrameTimes = { frames: number[]; reset(): void };

declare global {
  interface Window {
    __ORVANE_OVERLAY_FRAMES__?: FrameTimes;
  }
}

/**
 * How long the canvases keep their screen-sized buffers between sessions,
 * wiped, before they give them back: the next session within it finds its
 * memory in place, where fresh memory costs it tens of milliseconds of page
 * faults before its first frame. The freeze window keeps its frame as long.
 */
export const CANVAS_KEEP_MS = 20_000;

/** The screen's size in device pixels; zero where it is not known. */
function screenPixels(): { w: number; h: number } {
  const dpr = window.devicePixelRatio || 1;
  return { w: Math.round((window.screen?.width ?? 0) * dpr), h: Math.round((window.screen?.height ?? 0) * dpr) };
}

const frameTimes: FrameTimes = {
  frames: [],
  reset() {
    this.frames.length = 0;
  },
};

export function OverlayPage() {
  const t = useT();
  const controllerRef = useRef<OverlayController | null>(null);
  const reportRef = useRef<FirstPaintReport | null>(null);
  reportRef.current ??= new FirstPaintReport(
    () => performance.now(),
    (run) => void requestAnimationFrame(() => run()),
    (msg) => void invoke("overlay_geom_diag", { msg }).catch(() => {}),
    performance.timeOrigin,
  );
  const report = reportRef.current;
  controllerRef.current ??= new OverlayController(browserEnv(report));
  const c = controllerRef.current;
  useSyncExternalStore(c.subscribe, c.getVersion);
  const imageCanvas = useRef<HTMLCanvasElement>(null);
  const drawCanvas = useRef<HTMLCanvasElement>(null);
  const textsRef = useRef<Texts | null>(null);
  textsRef.current = {
    elementHint: t("capture.overlay.elementHint"),
    elementLevel: (index, total) => t("capture.overlay.elementLevel", { index, total }),
    fullScreenSize: (w, h) => t("capture.overlay.fullScreenSize", { w, h }),
  };

  useEffect(() => {
    let paintedImage = -1;
    let paintedScale = 0;
    const painter = new OverlayPainter();
    // Between sessions the page shows nothing; its canvases hold no session's
    // pixels and give their buffers back once kept long enough.
    let between = true;
    let releaseTimer: number | undefined;
    const keepCanvases = () => {
      window.clearTimeout(releaseTimer);
      releaseTimer = window.setTimeout(() => {
        const images = imageCanvas.current;
        const drawings = drawCanvas.current;
        if (c.live || !images || !drawings) return;
        releaseCanvas(images);
        releaseCanvas(drawings);
        painter.release();
      }, CANVAS_KEEP_MS);
    };
    window.__ORVANE_OVERLAY_FRAMES__ = frameTimes;
    c.setPainter(() => {
      const started = performance.now();
      const page = { w: window.innerWidth, h: window.innerHeight };
      const dpr = window.devicePixelRatio || 1;
      const images = imageCanvas.current;
      const drawings = drawCanvas.current;
      if (!images || !drawings) return false;
      // The session's first frame waits for the pointer (`firstFrameHeld`).
      if (c.firstFrameHeld) return false;
      // Set on a change only: the drag's frames come through here.
      const visibility = showsFrozenImage(c) ? "visible" : "hidden";
      if (images.style.visibility !== visibility) images.style.visibility = visibility;
      if (!c.live) {
        if (!between) {
          between = true;
          wipeCanvases(images, drawings);
          painter.release();
          paintedImage = -1;
          keepCanvases();
        }
        return false;
      }
      if (between) {
        between = false;
        window.clearTimeout(releaseTimer);
      }
      const resized = fitCanvas(images, page.w, page.h, dpr);
      if (fitCanvas(drawings, page.w, page.h, dpr)) painter.invalidate();
      const scale = c.scale;
      if (resized || paintedImage !== c.screen.paints || paintedScale !== scale) {
        paintImage(images, c, dpr);
        // Only a frame at the session's size is reported: the back end makes
        // the window whole on the report, and a frame of the size the window
        // had before (its warm-up's) would leave the rest of it black.
        if (c.screen.image && c.data.freeze && c.gate.open) report.imagePainted();
        paintedImage = c.screen.paints;
        paintedScale = scale;
      }
      const more = painter.paint(drawings, c, page, dpr, textsRef.current!, performance.now());
      if (frameTimes.frames.length < 100_000) frameTimes.frames.push(performance.now() - started);
      return more;
    });

    // A session's pixels are on their way: the canvases take their memory
    // now. Between sessions only; a live session's canvases are its own.
    const hooks = window as unknown as Record<string, unknown>;
    hooks[PIXELS_AHEAD] = () => {
      const images = imageCanvas.current;
      const drawings = drawCanvas.current;
      if (c.live || !images || !drawings) return;
      readyCanvases(images, drawings, { w: window.innerWidth, h: window.innerHeight }, window.devicePixelRatio || 1);
      painter.invalidate();
    };

    const stops = [
      listen("region-session-ended", () => c.sessionEnded()),
      listen("region-pointer", (at) => c.pointerAt(at)),
      listen("region-drill-down", () => c.input({ kind: "drill", delta: 1 })),
      listen("region-drill-up", () => c.input({ kind: "drill", delta: -1 })),
      listen("region-confirm", (point) => c.input({ kind: "confirm" }, { point })),
      listen("region-fullscreen", (point) => c.input({ kind: "fullscreen" }, { point })),
      listen("region-fullscreen-key-held", (held) => c.videoSize.setFullKeyHeld(held)),
      listen("effective-theme", (theme) => applyAppTheme(typeof theme === "string" && theme !== "" ? theme : "auto")),
      listen("frozen-image-ready", (payload) => {
        // A repeat of the live session's event keeps its first-paint count.
        if (!c.live) report.sessionEvent();
        c.sessionStarted(payload);
      }),
    ];
    try {
      if (imageCanvas.current && drawCanvas.current)
        warmCanvases(imageCanvas.current, drawCanvas.current, textsRef.current!.fullScreenSize(window.screen.width, window.screen.height), screenPixels());
    } catch (error) {
      // Only the first session's speed depends on it.
      console.error("overlay: canvas warm-up failed", error);
    }
    keepCanvases();
    invoke("overlay_ready").catch(() => {});
    const stopThemeWatch = watchSystemTheme();

    // Escape is heard in the capture phase on the window and on the document,
    // so nothing in the page can swallow it.
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      c.input({ kind: "key", key: "Escape" });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") return;
      c.input({ kind: "key", key: e.key }, { modifiers: e });
    };
    const noMenu = (e: Event) => e.preventDefault();
    const onResize = () => c.resized();
    const handlers: [Window | Document, string, (e: never) => void, boolean][] = [
      [window, "keydown", onEscape, true],
      [document, "keydown", onEscape, true],
      [window, "keydown", onKey, false],
      [window, "keyup", onKey, false],
      [window, "contextmenu", noMenu, false],
      [window, "resize", onResize, false],
    ];
    for (const [target, type, handler, capture] of handlers)
      target.addEventListener(type, handler as EventListener, capture);
    return () => {
      window.clearTimeout(releaseTimer);
      delete hooks[PIXELS_AHEAD];
      for (const stop of stops) stop();
      c.dispose();
      stopThemeWatch();
      for (const [target, type, handler, capture] of handlers)
        target.removeEventListener(type, handler as EventListener, capture);
    };
  }, [c, report]);

  const point = (e: ReactPointerEvent) => ({ x: e.clientX, y: e.clientY });
  const cursor = c.busy || c.scroll.rect ? "default" : "crosshair";

  return (
    <div
      className="ov-overlay"
      data-testid="overlay"
      data-live={c.live ? "true" : "false"}
      data-gate={c.gate.open ? "open" : "closed"}
      data-image={c.screen.image ? "loaded" : "none"}
      style={{ cursor }}
      onPointerDown={(e) => {
        if (e.button === 0) e.currentTarget.setPointerCapture?.(e.pointerId);
        c.pointerDown(point(e), e.button);
      }}
      onPointerMove={(e) => c.pointerMove(point(e), e)}
      onPointerUp={(e) => c.pointerUp(point(e))}
      onWheel={(e) => c.wheel(e.deltaY)}
    >
      <canvas ref={imageCanvas} className="ov-canvas" style={{ visibility: "hidden" }} />
      <canvas ref={drawCanvas} className="ov-canvas" />
      <ModePanels c={c} />
    </div>
  );
}

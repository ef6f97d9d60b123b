// The panels of the special modes: the hint or spinner at the top, the
// recording-size chooser, the scroll width editor and the result panel of
// text extraction and translation. Presses on them never reach the selection.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { gated } from "../shell/availability";
import { useT } from "../shell/i18n";
import type { OverlayController } from "./controller";
import { monitorHolding, rectToPage, resultPanelLayout, scrollPanelPosition, toPhysical, type Rect } from "./geometry";
import { videoSizeEntries } from "./session";

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
const shield = { onPointerDown: stop, onPointerUp: stop, onPointerMove: stop, onWheel: stop };

function Banner({ children, working = false }: { children: ReactNode; working?: boolean }) {
  return (
    <div className="ov-banner" role="status" {...shield}>
      {working && <span className="ov-spinner" aria-hidden="true" />}
      {children}
    </div>
  );
}

function ModeBanner({ c }: { c: OverlayController }) {
  const t = useT();
  if (c.text.result) return null;
  if (c.text.working === "translate") return <Banner working>{t("capture.overlay.translateWorking")}</Banner>;
  if (c.text.working === "ocr") return <Banner working>{t("capture.overlay.ocrWorking")}</Banner>;
  if (c.busy || !c.live) return null;
  if (c.data.video) return null;
  if (c.data.translate) return <Banner>{t("capture.overlay.translateHint")}</Banner>;
  if (c.data.ocr) return <Banner>{t("capture.overlay.ocrHint")}</Banner>;
  if (c.data.scroll)
    return <Banner>{t(c.scroll.rect ? "capture.overlay.scrollAdjustHint" : "capture.overlay.scrollSelectHint")}</Banner>;
  return null;
}

function VideoToolbar({ c }: { c: OverlayController }) {
  const t = useT();
  if (!c.live || !c.data.video || c.drag.active || c.busy || c.text.result) return null;
  const scale = c.scale;
  const desktop = { w: Math.round(window.innerWidth * scale), h: Math.round(window.innerHeight * scale) };
  const entries = videoSizeEntries(c.data.monitors, desktop, {
    free: t("capture.overlay.videoSizeFree"),
    monitor: (n) => t("capture.overlay.videoSizeMonitor", { n }),
    desktop: t("capture.overlay.videoSizeDesktop"),
  });
  const chosen = c.videoSize.size;
  const isChosen = (size: { w: number; h: number } | null) =>
    size === null ? chosen === null : chosen !== null && chosen.w === size.w && chosen.h === size.h;
  return (
    <div className="ov-video" {...shield}>
      <button type="button" className="ov-video-button" onClick={() => c.videoSize.toggleMenu()} aria-expanded={c.videoSize.menuOpen}>
        <span className="ov-video-caption">{t("capture.overlay.videoSize")}</span>
        <span>{chosen ? `${chosen.w} × ${chosen.h}` : t("capture.overlay.videoSizeFree")}</span>
        <span aria-hidden="true">▾</span>
      </button>
      {c.videoSize.menuOpen ? (
        <ul className="ov-video-menu" role="menu">
          {entries.map((entry) => (
            <li key={entry.key}>
              <button
                type="button"
                role="menuitemradio"
                aria-checked={isChosen(entry.size)}
                className={isChosen(entry.size) ? "ov-video-item ov-chosen" : "ov-video-item"}
                onClick={() => c.videoSize.choose(entry.size)}
              >
                {entry.label}
              </button>
            </li>
          ))}
        </ul>
      ) : chosen ? (
        <div className="ov-video-hint">{t("capture.overlay.videoSizeHint")}</div>
      ) : c.videoSize.fullKeyHeld ? (
        <div className="ov-video-hint">{t("capture.overlay.videoFullScreenKey")}</div>
      ) : null}
    </div>
  );
}

function EdgeHandle({ c, side, r }: { c: OverlayController; side: "left" | "right"; r: Rect }) {
  const t = useT();
  const dragging = useRef(false);
  const x = side === "left" ? r.x : r.x + r.w;
  return (
    <div
      className="ov-scroll-handle"
      data-side={side}
      title={t(side === "left" ? "capture.overlay.dragLeftEdge" : "capture.overlay.dragRightEdge")}
      style={{ left: x - 5, top: r.y, height: r.h }}
      onPointerDown={(e) => {
        e.stopPropagation();
        dragging.current = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        e.stopPropagation();
        if (dragging.current) c.scroll.dragEdge(side, e.clientX);
      }}
      onPointerUp={(e) => {
        e.stopPropagation();
        dragging.current = false;
      }}
    />
  );
}

function ScrollEditor({ c }: { c: OverlayController }) {
  const t = useT();
  const r = c.scroll.rect;
  if (!r || c.busy || c.text.result) return null;
  const scale = c.scale;
  const centre = toPhysical({ x: r.x + r.w / 2, y: r.y + r.h / 2 }, scale);
  const monitor = rectToPage(
    monitorHolding(c.data.monitors, centre) ?? { x: 0, y: 0, w: window.innerWidth * scale, h: window.innerHeight * scale },
    scale,
  );
  const at = scrollPanelPosition(r, r.corner, monitor);
  return (
    <>
      <EdgeHandle c={c} side="left" r={r} />
      <EdgeHandle c={c} side="right" r={r} />
      <div className="ov-panel ov-scroll-bar" style={{ left: at.x, top: at.y }} {...shield}>
        <label>
          {t("common.width")}
          <input
            type="number"
            min={10}
            value={c.scroll.widthText}
            onChange={(e) => c.scroll.typeWidth(e.currentTarget.value)}
            onFocus={() => c.scroll.focusWidth(true)}
            onBlur={() => c.scroll.focusWidth(false)}
          />
          px
        </label>
        <button type="button" className="ov-primary" onClick={() => c.scroll.confirm()}>
          {t("capture.overlay.confirm")}
        </button>
      </div>
    </>
  );
}

function ResultPanel({ c }: { c: OverlayController }) {
  const t = useT();
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  // The panel is centred on its real height, known once it has laid out.
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const measured = panel.current?.offsetHeight ?? 0;
    if (measured !== height) setHeight(measured);
  });
  const result = c.text.result;
  if (!result) return null;
  const scale = c.scale;
  const centre = toPhysical({ x: window.innerWidth / 2, y: window.innerHeight / 2 }, scale);
  const monitor = rectToPage(
    monitorHolding(c.data.monitors, centre) ?? { x: 0, y: 0, w: window.innerWidth * scale, h: window.innerHeight * scale },
    scale,
  );
  const layout = resultPanelLayout(monitor, c.text.offset, height || Math.min(620, monitor.h * 0.8));
  const error = result.mode === "error";
  const title = error
    ? t("capture.overlay.resultError")
    : result.mode === "translate"
      ? t("capture.overlay.resultTranslated")
      : t("capture.overlay.resultOcr", { count: [...result.text].length });
  const onTitleDown = (e: ReactPointerEvent) => {
    drag.current = { x: e.clientX, y: e.clientY, ox: c.text.offset.x, oy: c.text.offset.y };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onTitleMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (d) c.text.move({ x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y });
  };
  return (
    <div
      ref={panel}
      className={error ? "ov-panel ov-result ov-result-error" : "ov-panel ov-result"}
      role="dialog"
      style={{ left: layout.x, top: layout.y, width: layout.w, maxHeight: layout.maxH }}
      {...shield}
    >
      <div
        className="ov-result-title"
        title={t("capture.overlay.resultDragHint")}
        onPointerDown={onTitleDown}
        onPointerMove={onTitleMove}
        onPointerUp={() => (drag.current = null)}
      >
        <span aria-hidden="true">⠿</span> {title}
      </div>
      <div className="ov-result-body" style={{ maxHeight: Math.max(160, layout.maxH - 130) }}>
        {result.text}
      </div>
      <div className="ov-result-buttons">
        {!error && (
          <button type="button" className="ov-primary" {...gated("set_clipboard_text")} onClick={() => c.text.copy()}>
            {c.text.copied ? t("capture.overlay.resultCopied") : t("common.copy")}
          </button>
        )}
        <button type="button" onClick={() => c.text.close()}>
          {t("common.close")}
        </button>
      </div>
      {!error && <div className="ov-result-footer">{t("capture.overlay.resultFooter")}</div>}
    </div>
  );
}

export function ModePanels({ c }: { c: OverlayController }) {
  return (
    <>
      <ModeBanner c={c} />
      <VideoToolbar c={c} />
      <ScrollEditor c={c} />
      <ResultPanel c={c} />
    </>
  );
}

// Zoom and pan over a preview: fit mode or a free factor, the wheel around
// the pointer, Ctrl keys, dragging to pan, and the zoom bar.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useT } from "../shell/i18n";
import { isTypingField } from "./macros";
import { followPointer } from "./pointerDrag";
import { clampZoom, fitScale, scrollKeepingPoint } from "./preview";

/** `fitMax`, when given, keeps the fitted factor from enlarging past it. */
export type ZoomLimits = { min: number; max: number; fitMax?: number };

export type Zoom = {
  fit: boolean;
  factor: number;
  /** The scrolling area's ref; it may come and go with the content. */
  areaRef(node: HTMLDivElement | null): void;
  zoomTo(factor: number, around?: { x: number; y: number }): void;
  toFit(): void;
  onWheel(event: React.WheelEvent): void;
  onPointerDown(event: React.PointerEvent): void;
};

function useAreaSize(el: HTMLDivElement | null) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    if (!el) return;
    const read = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    read();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => observer.disconnect();
  }, [el]);
  return size;
}

/** `width × height` is the size the content is shown at when the factor is 1. */
export function useZoom(width: number, height: number, limits: ZoomLimits, active: boolean): Zoom {
  const areaRef = useRef<HTMLDivElement | null>(null);
  const [areaEl, setAreaEl] = useState<HTMLDivElement | null>(null);
  const area = useAreaSize(areaEl);
  const setArea = useCallback((node: HTMLDivElement | null) => {
    areaRef.current = node;
    setAreaEl(node);
  }, []);
  const [free, setFree] = useState<number | null>(null);
  const fitFactor = Math.min(fitScale(area.width, area.height, width, height), limits.fitMax ?? Infinity);
  const factor = free ?? fitFactor;
  const pendingScroll = useRef<{ left: number; top: number } | null>(null);
  const latest = useRef({ factor, limits });
  latest.current = { factor, limits };

  const zoomTo = useCallback((next: number, around?: { x: number; y: number }) => {
    const el = areaRef.current;
    const from = latest.current.factor;
    const to = clampZoom(next, latest.current.limits.min, latest.current.limits.max);
    if (el) {
      const px = around?.x ?? el.clientWidth / 2;
      const py = around?.y ?? el.clientHeight / 2;
      pendingScroll.current = {
        left: scrollKeepingPoint(el.scrollLeft, px, from, to),
        top: scrollKeepingPoint(el.scrollTop, py, from, to),
      };
    }
    setFree(to);
  }, []);
  const toFit = useCallback(() => setFree(null), []);

  // The scroll that keeps the point in place can only be set after the new layout.
  useLayoutEffect(() => {
    const el = areaRef.current;
    if (el && pendingScroll.current) {
      el.scrollLeft = pendingScroll.current.left;
      el.scrollTop = pendingScroll.current.top;
      pendingScroll.current = null;
    }
  }, [factor]);

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || isTypingField(document.activeElement)) return;
      const f = latest.current.factor;
      if (event.key === "0") toFit();
      else if (event.key === "+" || event.key === ";" || event.key === "=") zoomTo(f * 1.25);
      else if (event.key === "-") zoomTo(f / 1.25);
      else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, toFit, zoomTo]);

  const onWheel = useCallback(
    (event: React.WheelEvent) => {
      const el = areaRef.current;
      if (!el || event.deltaY === 0) return;
      const rect = el.getBoundingClientRect();
      const f = latest.current.factor;
      zoomTo(event.deltaY < 0 ? f * 1.15 : f / 1.15, { x: event.clientX - rect.left, y: event.clientY - rect.top });
    },
    [zoomTo],
  );

  const onPointerDown = useCallback(
    (event: React.PointerEvent) => {
      const el = areaRef.current;
      if (!el || event.button !== 0 || free === null) return;
      if (el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight) return;
      const start = { x: event.clientX, y: event.clientY, left: el.scrollLeft, top: el.scrollTop };
      followPointer((e) => {
        el.scrollLeft = start.left - (e.clientX - start.x);
        el.scrollTop = start.top - (e.clientY - start.y);
      });
      event.preventDefault();
    },
    [free],
  );

  return { fit: free === null, factor, areaRef: setArea, zoomTo, toFit, onWheel, onPointerDown };
}

export function ZoomBar({ zoom }: { zoom: Zoom }) {
  const t = useT();
  const actual = !zoom.fit && Math.abs(zoom.factor - 1) < 0.001;
  return (
    <div className="it-zoombar">
      <span className="it-zoom-hint">{t("combine.zoom.hint")}</span>
      <button type="button" className={zoom.fit ? "active" : ""} title={t("combine.zoom.fitTitle")} onClick={zoom.toFit}>
        {t("combine.zoom.fit")}
      </button>
      <button type="button" className={actual ? "active" : ""} title={t("combine.zoom.actualTitle")} onClick={() => zoom.zoomTo(1)}>
        100%
      </button>
      <button type="button" title={t("combine.zoom.outTitle")} onClick={() => zoom.zoomTo(zoom.factor / 1.25)}>
        −
      </button>
      <span className="it-zoom-value">{Math.round(zoom.factor * 100)}%</span>
      <button type="button" title={t("combine.zoom.inTitle")} onClick={() => zoom.zoomTo(zoom.factor * 1.25)}>
        ＋
      </button>
    </div>
  );
}

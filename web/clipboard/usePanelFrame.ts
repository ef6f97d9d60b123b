import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { invoke, windowService } from "../shell/bridge";
import type { AppSettings, ClipPopupGeom } from "../shell/commands";

export type Side = "left" | "right";
type Grip = "edge" | "bottom" | "corner";

/** The size a grip drag gives: the width grows away from the strip's side. */
export function draggedSize(start: { w: number; h: number; x: number; y: number }, mouse: { x: number; y: number }, side: Side, grip: Grip): { w: number; h: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  const d = side === "left" ? -1 : 1;
  const w = grip === "bottom" ? start.w : clamp(start.w + d * (mouse.x - start.x), 260, 800);
  const h = grip === "edge" ? start.h : clamp(start.h + (mouse.y - start.y), 240, 1200);
  return { w, h };
}

const clampNumber = (v: unknown, lo: number, hi: number, fallback: number) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback;

/**
 * The panel's frame: its width and corners from the settings and the back
 * end's layout, the side of the tooltip's strip, and the resize mode, in
 * which grips resize the window. The header outside its buttons and fields
 * moves the window. `measure` counts the changes of size the tooltip follows.
 */
export function usePanelFrame() {
  const [side, setSide] = useState<Side>("right");
  const [panelW, setPanelW] = useState(340);
  const [radius, setRadius] = useState(10);
  const [tooltipOn, setTooltipOn] = useState(true);
  const [resizeMode, setResizeMode] = useState(false);
  const [resizing, setResizing] = useState(false);
  const [measure, setMeasure] = useState(0);
  const resizeModeRef = useRef(false);
  resizeModeRef.current = resizeMode;

  const applySettings = useCallback((s: AppSettings | null | undefined) => {
    setPanelW(clampNumber(s?.clip_popup_width, 260, 800, 340));
    setRadius(clampNumber(s?.clip_popup_corner_radius, 0, 24, 10));
    if (typeof s?.clip_popup_tooltip_enabled === "boolean") setTooltipOn(s.clip_popup_tooltip_enabled);
  }, []);
  const applyGeom = useCallback((geom: ClipPopupGeom | null | undefined) => {
    if (typeof geom?.panelW === "number") setPanelW(geom.panelW);
    if (typeof geom?.radius === "number") setRadius(geom.radius);
    if (typeof geom?.tooltip === "boolean") setTooltipOn(geom.tooltip);
  }, []);

  useEffect(() => {
    const onResize = () => !resizing && setMeasure((m) => m + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [resizing]);

  const onHeaderDown = (e: ReactMouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button, input")) return;
    invoke("clip_popup_note_user_move").catch(() => {});
    windowService.startDragging().catch(() => {});
  };

  const startGrip = (grip: Grip) => (e: ReactMouseEvent) => {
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

  return {
    side,
    setSide,
    panelW,
    radius,
    tooltipOn,
    resizeMode,
    setResizeMode,
    resizeModeRef,
    resizing,
    measure,
    applySettings,
    applyGeom,
    onHeaderDown,
    startGrip,
  };
}

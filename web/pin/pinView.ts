// The pinned image's view: the fit scale, zoom around a point and the pan
// kept inside the image. Pure functions over sizes in CSS pixels.

export const ZOOM_STEP = 1.15;
export const MAX_ZOOM = 8;
export const HEADER_HEIGHT = 28;

export type Size = { width: number; height: number };
export type View = { scale: number; panX: number; panY: number };

/** The scale that shows the whole image in the container; 0 while either size is unknown. */
export function fitScale(image: Size | null, box: Size | null): number {
  if (!image || !box || image.width <= 0 || image.height <= 0 || box.width <= 0 || box.height <= 0) return 0;
  return Math.min(box.width / image.width, box.height / image.height);
}

export const maxScale = (fit: number) => Math.max(fit, MAX_ZOOM);
export const isZoomed = (fit: number, scale: number) => fit > 0 && scale > fit * 1.001;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The pan kept so that the zoomed image always covers the container where it can. */
export function clampPan(view: View, image: Size, box: Size): View {
  const dx = Math.max(0, (image.width * view.scale - box.width) / 2);
  const dy = Math.max(0, (image.height * view.scale - box.height) / 2);
  return { scale: view.scale, panX: clamp(view.panX, -dx, dx), panY: clamp(view.panY, -dy, dy) };
}

/** After a load or a resize: a fitted view follows the new fit; a zoomed one keeps its zoom, capped. */
export function keepView(view: View, image: Size, box: Size): View {
  const fit = fitScale(image, box);
  if (view.scale === 0 || !isZoomed(fit, view.scale)) return { scale: fit, panX: 0, panY: 0 };
  return clampPan({ ...view, scale: Math.min(view.scale, maxScale(fit)) }, image, box);
}

/** Zoom by `factor` around (ox, oy), given from the container's centre; the same view when nothing changes. */
export function zoomAt(view: View, factor: number, ox: number, oy: number, image: Size, box: Size): View {
  const fit = fitScale(image, box);
  if (fit === 0) return view;
  const scale = clamp(view.scale * factor, fit, maxScale(fit));
  if (scale === view.scale) return view;
  const k = scale / view.scale;
  return clampPan({ scale, panX: ox - (ox - view.panX) * k, panY: oy - (oy - view.panY) * k }, image, box);
}

/** A wheel event's factor: wheel down zooms in, and with Ctrl (or Cmd) wheel up does. */
export function wheelFactor(deltaY: number, ctrl: boolean): number {
  const zoomIn = ctrl ? deltaY < 0 : deltaY > 0;
  return zoomIn ? ZOOM_STEP : 1 / ZOOM_STEP;
}

export type KeyAction =
  | { kind: "close" }
  | { kind: "copy" }
  | { kind: "fit" }
  | { kind: "zoom"; factor: number }
  | { kind: "pan"; dx: number; dy: number }
  | { kind: "none" };

type KeyLike = { key: string; code?: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean };

/** What a key press does; arrows pan only while zoomed, by a 20th of the width (5 steps with Shift). */
export function keyAction(event: KeyLike, zoomed: boolean, boxWidth: number): KeyAction {
  if (event.key === "Escape") return { kind: "close" };
  if (event.ctrlKey || event.metaKey) {
    const key = event.key.toLowerCase();
    if (key === "w") return { kind: "close" };
    if (key === "c") return { kind: "copy" };
    if (key === "0") return { kind: "fit" };
    if (["+", "=", ";"].includes(event.key) || event.code === "NumpadAdd") return { kind: "zoom", factor: ZOOM_STEP };
    if (event.key === "-" || event.code === "NumpadSubtract") return { kind: "zoom", factor: 1 / ZOOM_STEP };
    return { kind: "none" };
  }
  if (!zoomed) return { kind: "none" };
  const step = Math.max(1, Math.round(boxWidth / 20)) * (event.shiftKey ? 5 : 1);
  switch (event.key) {
    case "ArrowLeft":
      return { kind: "pan", dx: step, dy: 0 };
    case "ArrowRight":
      return { kind: "pan", dx: -step, dy: 0 };
    case "ArrowUp":
      return { kind: "pan", dx: 0, dy: step };
    case "ArrowDown":
      return { kind: "pan", dx: 0, dy: -step };
    default:
      return { kind: "none" };
  }
}

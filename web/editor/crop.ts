// The crop tool's rectangle: what is kept, in whole image pixels, always at
// least one pixel and inside the picture. The back end takes it as the batch's
// crop record, the margins cut from each edge.
import type { CropOpts } from "../shell/commands";
import type { Point, Rect } from "./heal";

export type Margins = { left: number; top: number; right: number; bottom: number };
/** A corner or edge of the rectangle a drag takes hold of. */
export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const wholePicture = (width: number, height: number): Rect => ({ x: 0, y: 0, width, height });

/** The rectangle between two points of a drag, snapped to pixels and kept inside. */
export function spanRect(a: Point, b: Point, width: number, height: number): Rect {
  const left = clamp(Math.round(Math.min(a.x, b.x)), 0, width - 1);
  const top = clamp(Math.round(Math.min(a.y, b.y)), 0, height - 1);
  const right = clamp(Math.round(Math.max(a.x, b.x)), left + 1, width);
  const bottom = clamp(Math.round(Math.max(a.y, b.y)), top + 1, height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The rectangle moved by (dx, dy), stopping at the picture's edges. */
export function moveRect(r: Rect, dx: number, dy: number, width: number, height: number): Rect {
  return {
    ...r,
    x: clamp(Math.round(r.x + dx), 0, width - r.width),
    y: clamp(Math.round(r.y + dy), 0, height - r.height),
  };
}

/** The rectangle with one handle dragged to `p`; the opposite sides stay. */
export function resizeRect(r: Rect, handle: Handle, p: Point, width: number, height: number): Rect {
  let left = r.x;
  let top = r.y;
  let right = r.x + r.width;
  let bottom = r.y + r.height;
  if (handle.includes("w")) left = clamp(Math.round(p.x), 0, right - 1);
  if (handle.includes("e")) right = clamp(Math.round(p.x), left + 1, width);
  if (handle.includes("n")) top = clamp(Math.round(p.y), 0, bottom - 1);
  if (handle.includes("s")) bottom = clamp(Math.round(p.y), top + 1, height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function marginsOf(r: Rect, width: number, height: number): Margins {
  return { left: r.x, top: r.y, right: width - r.x - r.width, bottom: height - r.y - r.height };
}

/** The rectangle the margins leave, each margin whole and not below 0, at least one pixel kept. */
export function rectOfMargins(m: Margins, width: number, height: number): Rect {
  const whole = (v: number) => Math.max(0, Math.round(Number.isFinite(v) ? v : 0));
  const left = Math.min(whole(m.left), width - 1);
  const top = Math.min(whole(m.top), height - 1);
  const right = Math.max(left + 1, width - whole(m.right));
  const bottom = Math.max(top + 1, height - whole(m.bottom));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function cropOpts(r: Rect, width: number, height: number): CropOpts {
  const m = marginsOf(r, width, height);
  return { enabled: m.left + m.top + m.right + m.bottom > 0, ...m };
}

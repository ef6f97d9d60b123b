// The heal brush's geometry: a stroke is a line of points in image pixels
// painted with a round brush. The back end heals a rectangle around the
// stroke with a margin of context, sized to the stroke and bounded on both
// sides, so a dot gets enough surroundings and a long stroke no more than it
// can use.

export type Point = { x: number; y: number };
export type Rect = { x: number; y: number; width: number; height: number };
export type HealMode = "repair" | "remove";

/** The box the painted stroke covers, the brush's reach included. */
export function strokeBox(points: readonly Point[], radius: number): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs) - radius;
  const y = Math.min(...ys) - radius;
  return { x, y, width: Math.max(...xs) + radius - x, height: Math.max(...ys) + radius - y };
}

/** The margin of context on every side: 0.8 of the stroke's longer side, from 48 to 512 px. */
export function healMargin(box: Rect): number {
  return Math.max(48, Math.min(512, Math.round(0.8 * Math.max(box.width, box.height))));
}

/** The whole-pixel rectangle sent to the back end, inside the image; null when the stroke misses it. */
export function healRect(box: Rect, imageWidth: number, imageHeight: number): Rect | null {
  const margin = healMargin(box);
  const left = Math.max(0, Math.floor(box.x - margin));
  const top = Math.max(0, Math.floor(box.y - margin));
  const right = Math.min(imageWidth, Math.ceil(box.x + box.width + margin));
  const bottom = Math.min(imageHeight, Math.ceil(box.y + box.height + margin));
  if (right <= left || bottom <= top) return null;
  if (box.x >= imageWidth || box.y >= imageHeight || box.x + box.width <= 0 || box.y + box.height <= 0) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The feather the command gets: the tool's, rounded and not below 0 (0 lets the mode choose). */
export const healFeather = (feather: number) => Math.max(0, Math.round(Number.isFinite(feather) ? feather : 0));

/** The stroke's points in the rectangle's own coordinates, where the mask is painted. */
export const pointsIn = (points: readonly Point[], rect: Rect): Point[] =>
  points.map((p) => ({ x: p.x - rect.x, y: p.y - rect.y }));

// Where the large hover preview of a rename row's thumbnail goes.

export type Rect = { left: number; top: number; right: number; bottom: number };

const GAP_PX = 12;
const MARGIN_PX = 8;

/** The preview's side: 70 % of the window's height, 360 to 720 pixels. */
export function previewSide(windowHeight: number): number {
  return Math.round(Math.min(720, Math.max(360, windowHeight * 0.7)));
}

/**
 * Right of the thumbnail when it fits, else left of it, else against the
 * window's right edge; centred on the thumbnail and kept inside the window.
 */
export function previewPlace(thumb: Rect, side: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  let left = thumb.right + GAP_PX;
  if (left + side > windowWidth - MARGIN_PX) {
    left = thumb.left - GAP_PX - side;
    if (left < MARGIN_PX) left = windowWidth - MARGIN_PX - side;
  }
  const centre = (thumb.top + thumb.bottom) / 2;
  const top = Math.min(Math.max(MARGIN_PX, centre - side / 2), Math.max(MARGIN_PX, windowHeight - MARGIN_PX - side));
  return { left: Math.max(MARGIN_PX, left), top };
}

// A canvas's buffer is sized to the page in device pixels, so nothing is
// scaled after the fact (no blur at 125 % or 150 %), and shrunk to one pixel
// when its picture is gone, which frees a screen's worth of memory. Both the
// painter and the frozen screen's loader size canvases this way.

/** Sizes a canvas to the page in device pixels; true when it changed. */
export function fitCanvas(canvas: HTMLCanvasElement, cssWidth: number, cssHeight: number, dpr: number): boolean {
  const w = Math.max(1, Math.round(cssWidth * dpr));
  const h = Math.max(1, Math.round(cssHeight * dpr));
  if (canvas.width === w && canvas.height === h) return false;
  canvas.width = w;
  canvas.height = h;
  return true;
}

/**
 * Shrinks a canvas to one pixel, which frees its screen-sized buffer; the
 * next `fitCanvas` sizes it again. True when it changed.
 */
export function releaseCanvas(canvas: HTMLCanvasElement): boolean {
  if (canvas.width === 1 && canvas.height === 1) return false;
  canvas.width = 1;
  canvas.height = 1;
  return true;
}

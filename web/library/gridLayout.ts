// Where each card of the virtualised grid sits. Every row has the same
// height, so a scroll position maps to its rows by division: the page lays
// out only the rows in view, whatever the length of the list.
import type { MetaMode } from "../shell/prefs";
import type { Box } from "./selection";

export const GRID_GAP_PX = 12;
export const GRID_PAD_PX = 16;
const META_HEIGHT_PX: Record<MetaMode, number> = { full: 42, name: 24, none: 0 };
// Rows drawn above and below the viewport, so a fast wheel does not show blanks.
const OVERSCAN_ROWS = 2;

export type GridLayout = {
  columns: number;
  cardWidth: number;
  thumbHeight: number;
  rowHeight: number;
  totalHeight: number;
  count: number;
};

export function gridLayout(width: number, thumbSize: number, meta: MetaMode, count: number): GridLayout {
  const inner = Math.max(0, width - 2 * GRID_PAD_PX);
  const columns = Math.max(1, Math.floor((inner + GRID_GAP_PX) / (thumbSize + GRID_GAP_PX)));
  const cardWidth = Math.max(1, (inner - GRID_GAP_PX * (columns - 1)) / columns);
  const thumbHeight = Math.round(cardWidth * 0.75);
  const rowHeight = thumbHeight + META_HEIGHT_PX[meta] + GRID_GAP_PX;
  const rows = Math.ceil(count / columns);
  return { columns, cardWidth, thumbHeight, rowHeight, totalHeight: rows * rowHeight + 2 * GRID_PAD_PX, count };
}

/** The card indices to draw for a viewport, as [first, end), with `overscanRows` above and below it. */
export function visibleRange(
  layout: GridLayout,
  scrollTop: number,
  viewportHeight: number,
  overscanRows = OVERSCAN_ROWS,
): [number, number] {
  const top = Math.max(0, scrollTop - GRID_PAD_PX);
  const firstRow = Math.max(0, Math.floor(top / layout.rowHeight) - overscanRows);
  const endRow = Math.ceil((top + viewportHeight) / layout.rowHeight) + overscanRows;
  return [Math.min(layout.count, firstRow * layout.columns), Math.min(layout.count, endRow * layout.columns)];
}

/**
 * The most cards `visibleRange` can answer for a viewport of this height: the
 * grid keys its cards by index modulo this count, so a scroll hands the DOM
 * of the cards that leave to the cards that come in instead of rebuilding it.
 */
export function rangeCapacity(layout: GridLayout, viewportHeight: number): number {
  return layout.columns * (Math.ceil(viewportHeight / layout.rowHeight) + 2 * OVERSCAN_ROWS + 2);
}

/** A card's box in the grid's own coordinates (scrolled content). */
export function cardBox(layout: GridLayout, index: number): Box {
  const row = Math.floor(index / layout.columns);
  const col = index % layout.columns;
  const left = GRID_PAD_PX + col * (layout.cardWidth + GRID_GAP_PX);
  const top = GRID_PAD_PX + row * layout.rowHeight;
  return { left, top, right: left + layout.cardWidth, bottom: top + layout.rowHeight - GRID_GAP_PX };
}

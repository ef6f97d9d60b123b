// The overlay's geometry as pure functions. Two spaces meet here: page
// pixels (CSS pixels of the overlay window) and physical pixels relative to
// the top-left corner of the monitor union, which is the window's corner.
// physical = page × scale.

export type Point = { x: number; y: number };
export type Rect = { x: number; y: number; w: number; h: number };
export type WindowRect = Rect & { hwnd: number };
export type Edges = { left: number; top: number; right: number; bottom: number };
export type Size = { w: number; h: number };
export type Corner = "tl" | "tr" | "bl" | "br";

/** How close to the page edge a point means "the monitor", not the window beneath. */
export const EDGE_MARGIN = 12;
/** A drag smaller than this on either side is a click. */
export const CLICK_EXTENT = 5;

/** The largest right edge over the monitors; 0 without monitors. */
export function largestRightEdge(monitors: readonly Rect[]): number {
  let edge = 0;
  for (const m of monitors) edge = Math.max(edge, m.x + m.w);
  return edge;
}

/**
 * Physical pixels per page pixel: the monitors' extent over the page width
 * when both are known, else the device pixel ratio, else 1.
 */
export function pageScale(monitors: readonly Rect[], innerWidth: number, dpr: number): number {
  const edge = largestRightEdge(monitors);
  if (monitors.length > 0 && edge > 0 && innerWidth > 0) return edge / innerWidth;
  return dpr > 0 && Number.isFinite(dpr) ? dpr : 1;
}

/** Whether the page already covers the monitors, in page or in device pixels (2 pixels of slack). */
export function geometryRight(monitors: readonly Rect[], innerWidth: number, dpr: number): boolean {
  const edge = largestRightEdge(monitors);
  return edge <= 0 || Math.abs(innerWidth * dpr - edge) <= 2 || Math.abs(innerWidth - edge) <= 2;
}

export function contains(r: Rect, q: Point): boolean {
  return q.x >= r.x && q.x < r.x + r.w && q.y >= r.y && q.y < r.y + r.h;
}

export function toPhysical(p: Point, scale: number): Point {
  return { x: p.x * scale, y: p.y * scale };
}

export function rectToPage(r: Rect, scale: number): Rect {
  return { x: r.x / scale, y: r.y / scale, w: r.w / scale, h: r.h / scale };
}

export function rectToPhysical(r: Rect, scale: number): Rect {
  return { x: r.x * scale, y: r.y * scale, w: r.w * scale, h: r.h * scale };
}

export function nearEdge(p: Point, page: Size): boolean {
  return (
    p.x < EDGE_MARGIN || p.y < EDGE_MARGIN || p.x > page.w - EDGE_MARGIN || p.y > page.h - EDGE_MARGIN
  );
}

/**
 * The topmost window whose rectangle holds the page point. Near the page edge
 * there is none (the monitor is meant there) unless the edge rule is off.
 */
export function windowAt(
  windows: readonly WindowRect[],
  p: Point,
  scale: number,
  page: Size,
  edgeRule = true,
): WindowRect | null {
  if (edgeRule && nearEdge(p, page)) return null;
  const q = toPhysical(p, scale);
  return windows.find((w) => contains(w, q)) ?? null;
}

function squaredDistance(r: Rect, q: Point): number {
  const dx = q.x < r.x ? r.x - q.x : q.x > r.x + r.w ? q.x - (r.x + r.w) : 0;
  const dy = q.y < r.y ? r.y - q.y : q.y > r.y + r.h ? q.y - (r.y + r.h) : 0;
  return dx * dx + dy * dy;
}

/** The monitor holding the physical point, else the nearest one; null without monitors. */
export function monitorAt(monitors: readonly Rect[], q: Point): Rect | null {
  const holding = monitors.find((m) => contains(m, q));
  if (holding) return holding;
  let best: Rect | null = null;
  let bestDistance = Infinity;
  for (const m of monitors) {
    const d = squaredDistance(m, q);
    if (d < bestDistance) {
      best = m;
      bestDistance = d;
    }
  }
  return best;
}

/** The monitor that holds the point only (no nearest fallback). */
export function monitorHolding(monitors: readonly Rect[], q: Point): Rect | null {
  return monitors.find((m) => contains(m, q)) ?? null;
}

/** The whole page in physical pixels. */
export function pagePhysical(page: Size, scale: number): Rect {
  return { x: 0, y: 0, w: Math.round(page.w * scale), h: Math.round(page.h * scale) };
}

/**
 * What a drag is held inside while the clamp modifier is down: the window
 * under the point (edge rule off), else the monitor holding it; page edges.
 */
export function clampEdgesAt(
  windows: readonly WindowRect[],
  monitors: readonly Rect[],
  p: Point,
  scale: number,
  page: Size,
): Edges | null {
  const target = windowAt(windows, p, scale, page, false) ?? monitorHolding(monitors, toPhysical(p, scale));
  if (!target) return null;
  const r = rectToPage(target, scale);
  return { left: r.x, top: r.y, right: r.x + r.w, bottom: r.y + r.h };
}

export function clampPoint(p: Point, e: Edges): Point {
  return { x: Math.min(Math.max(p.x, e.left), e.right), y: Math.min(Math.max(p.y, e.top), e.bottom) };
}

/** The cursor clip for the back end: physical [left, top, right, bottom], rounded. */
export function clipRect(e: Edges, scale: number): [number, number, number, number] {
  return [
    Math.round(e.left * scale),
    Math.round(e.top * scale),
    Math.round(e.right * scale),
    Math.round(e.bottom * scale),
  ];
}

/** The box spanned by two page points. */
export function dragBox(start: Point, end: Point): Rect {
  return {
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    w: Math.abs(end.x - start.x),
    h: Math.abs(end.y - start.y),
  };
}

export function isClick(box: Rect): boolean {
  return box.w < CLICK_EXTENT || box.h < CLICK_EXTENT;
}

/** The corner a scroll selection grows from: where the drag ended, relative to its start. */
export function dragCorner(start: Point, end: Point): Corner {
  return `${end.y >= start.y ? "b" : "t"}${end.x >= start.x ? "r" : "l"}` as Corner;
}

/** The scroll corner of a committed physical rectangle from the last cursor point (page). */
export function cornerFromCursor(r: Rect, cursor: Point | null, scale: number): Corner {
  if (!cursor) return "br";
  const vertical = cursor.y * scale >= r.y + r.h / 2 ? "b" : "t";
  const horizontal = cursor.x * scale >= r.x + r.w / 2 ? "r" : "l";
  return `${vertical}${horizontal}` as Corner;
}

/**
 * A physical rectangle made whole and held inside the page: the left/top
 * edge within 0 … size − 1, the far edge at most the page's, at least one
 * pixel wide and high.
 */
export function commitRect(r: Rect, page: Size, scale: number): Rect {
  const pw = Math.round(page.w * scale);
  const ph = Math.round(page.h * scale);
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  const x = clamp(Math.round(r.x), 0, pw - 1);
  const y = clamp(Math.round(r.y), 0, ph - 1);
  return {
    x,
    y,
    w: Math.max(1, Math.min(Math.round(r.x + r.w), pw) - x),
    h: Math.max(1, Math.min(Math.round(r.y + r.h), ph) - y),
  };
}

/** An element level held inside the list: 0 … count − 1 (0 with an empty list). */
export function clampLevel(level: number, count: number): number {
  return Math.max(0, Math.min(level, count - 1));
}

export function rectKey(r: readonly number[] | Rect): string {
  return Array.isArray(r) ? r.join(",") : [(r as Rect).x, (r as Rect).y, (r as Rect).w, (r as Rect).h].join(",");
}

/**
 * A fixed-size recording frame centred on the physical point, cut to the
 * area's size and moved to lie inside it.
 */
export function fixedFrame(size: Size, q: Point, area: Rect): Rect {
  const w = Math.min(size.w, area.w);
  const h = Math.min(size.h, area.h);
  const x = Math.min(Math.max(Math.round(q.x - w / 2), area.x), area.x + area.w - w);
  const y = Math.min(Math.max(Math.round(q.y - h / 2), area.y), area.y + area.h - h);
  return { x, y, w, h };
}

/** The loupe block: diameter and top-left corner (page pixels) inside its area. */
export function loupeLayout(area: Rect, pointer: Point): { d: number; x: number; y: number } {
  const margin = 22;
  const d = Math.round(Math.min(Math.max(Math.min(area.w, area.h) * 0.15, 200), 360));
  const blockHeight = d + 46;
  const right = area.x + area.w;
  const bottom = area.y + area.h;
  const y = bottom - margin - blockHeight;
  const inCorner = pointer.x > right - (d + 2 * margin + 70) && pointer.y > bottom - (blockHeight + margin + 70);
  return { d, x: inCorner ? area.x + margin : right - margin - d, y };
}

/** Where the scroll width panel sits next to its rectangle, inside the monitor (page pixels). */
export function scrollPanelPosition(r: Rect, corner: Corner, monitor: Rect): Point {
  const w = 268;
  const h = 44;
  const gap = 8;
  const below = r.y + r.h + gap;
  const above = r.y - gap - h;
  const fitsBelow = below + h <= monitor.y + monitor.h - gap;
  const fitsAbove = above >= monitor.y + gap;
  let y: number;
  if (corner.startsWith("b")) y = fitsBelow ? below : fitsAbove ? above : monitor.y + monitor.h - gap - h;
  else y = fitsAbove ? above : fitsBelow ? below : monitor.y + gap;
  let x = corner.endsWith("r") ? r.x + r.w - w : r.x;
  x = Math.min(Math.max(x, monitor.x + gap), monitor.x + monitor.w - gap - w);
  return { x, y };
}

export const MIN_SCROLL_WIDTH = 10;

/**
 * The scroll rectangle with a typed physical width, kept around its centre
 * and inside the page; null when the text is not a whole number of at least 10.
 */
export function withTypedWidth<R extends Rect>(r: R, text: string, scale: number, pageWidth: number): R | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const value = Number(text);
  if (value < MIN_SCROLL_WIDTH) return null;
  const w = Math.min(Math.max(value / scale, MIN_SCROLL_WIDTH), pageWidth);
  const centre = r.x + r.w / 2;
  const x = Math.min(Math.max(centre - w / 2, 0), pageWidth - w);
  return { ...r, x, w };
}

/** The scroll rectangle with one side edge dragged to the pointer's x (page pixels). */
export function withDraggedEdge<R extends Rect>(r: R, side: "left" | "right", pointerX: number, pageWidth: number): R {
  const px = Math.min(Math.max(pointerX, 0), pageWidth);
  const right = r.x + r.w;
  if (side === "left") {
    const left = Math.min(Math.max(px, 0), right - MIN_SCROLL_WIDTH);
    return { ...r, x: left, w: right - left };
  }
  return { ...r, w: Math.max(MIN_SCROLL_WIDTH, Math.min(px, pageWidth) - r.x) };
}

/**
 * A scroll selection fitted to the browser's content area: its top and
 * height, and horizontally cut into it.
 */
export function fitToContent(r: Rect, content: readonly number[]): Rect {
  if (content.length !== 4 || content.some((v) => typeof v !== "number" || !Number.isFinite(v))) return r;
  const [cx, cy, cw, ch] = content as [number, number, number, number];
  let x = Math.max(r.x, cx);
  const w = Math.min(r.w, cw);
  if (x + w > cx + cw) x = cx + cw - w;
  return { x, y: cy, w, h: ch };
}

/** The result panel's place: centred on its monitor plus the drag offset, kept inside it. */
export function resultPanelLayout(
  monitor: Rect,
  offset: Point,
  contentHeight: number,
): { x: number; y: number; w: number; maxH: number } {
  const w = Math.min(560, Math.round(0.9 * monitor.w));
  const maxH = Math.min(620, Math.round(0.8 * monitor.h));
  const h = Math.min(contentHeight, maxH);
  const x = Math.min(Math.max(monitor.x + (monitor.w - w) / 2 + offset.x, monitor.x), monitor.x + monitor.w - w);
  const y = Math.min(Math.max(monitor.y + (monitor.h - h) / 2 + offset.y, monitor.y), monitor.y + monitor.h - h);
  return { x, y, w, maxH };
}

/** The drag size label's 100 × 26 box at the drag's start corner, kept 4 pixels inside the page. */
export function sizeLabelPosition(start: Point, end: Point, box: Rect, page: Size): Point {
  const x = end.x >= start.x ? box.x : box.x + box.w - 100;
  const y = end.y >= start.y ? box.y - 28 : box.y + box.h + 6;
  return {
    x: Math.min(Math.max(x, 4), page.w - 104),
    y: Math.min(Math.max(y, 4), page.h - 30),
  };
}

/** "#RRGGBB" of one pixel. */
export function hexColour(r: number, g: number, b: number): string {
  return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("").toUpperCase()}`;
}

// The dock page's rules: how tall it asks to be and where, which corner it
// piles up from, and what a finished drag does to a card. Pure.

export const DOCK_WIDTH = 220;
export const MIN_HEIGHT = 60;
export const MARGIN = 16;
export const FALLBACK_SCREEN_HEIGHT = 1040;
export const FLASH_MS = 1100;
export const REPORT_DELAY_MS = 400;
export const REHOVER_DELAY_MS = 120;

export type Corner = "bottom-left" | "bottom-right" | "top-left" | "top-right";
const CORNERS: readonly Corner[] = ["bottom-left", "bottom-right", "top-left", "top-right"];

export function normalizeCorner(value: unknown): Corner {
  return CORNERS.includes(value as Corner) ? (value as Corner) : "bottom-left";
}

export const isTopCorner = (corner: Corner) => corner.startsWith("top");

export type ScreenLike = { availHeight: number; height: number; availTop?: number; availLeft?: number };

/** The show request for a stack `contentHeight` high: its height and the bottom-left fallback position. */
export function dockRequest(screen: ScreenLike, contentHeight: number) {
  const available =
    screen.availHeight > 400 ? screen.availHeight : screen.height > 400 ? screen.height : FALLBACK_SCREEN_HEIGHT;
  const availTop = screen.availTop ?? 0;
  const top = availTop > 0 && availTop < available ? availTop : 0;
  const left = (screen.availLeft ?? 0) > 0 ? (screen.availLeft as number) : 0;
  const maxHeight = Math.max(220, Math.floor(available * 0.85));
  const height = Math.min(Math.max(Math.ceil(contentHeight), MIN_HEIGHT), maxHeight);
  return { width: DOCK_WIDTH, height, x: left + MARGIN, y: top + available - height - MARGIN };
}

export type Rect = { x: number; y: number; width: number; height: number };

/**
 * The parts of the cards that show in a window `width` × `height` (page
 * pixels from its top-left corner): each card cut to the window, those
 * scrolled out of it left out. Only these take the pointer; a click beside
 * them reaches the window below.
 */
export function shownCardRects(cards: readonly Rect[], width: number, height: number): Rect[] {
  const shown: Rect[] = [];
  for (const card of cards) {
    const left = Math.max(card.x, 0);
    const top = Math.max(card.y, 0);
    const right = Math.min(card.x + card.width, width);
    const bottom = Math.min(card.y + card.height, height);
    if (right > left && bottom > top) shown.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  return shown;
}

export type DropSpot = "tray" | "main" | "own" | "outside" | "unknown";

/**
 * What a drop does to its card: handed over to another program or the main
 * window, a kept card only forgets its drag file and any other is consumed;
 * a drop on our own windows, or none, leaves it.
 */
export function dropOutcome(spot: string, kept: boolean): "consume" | "refresh" | "stay" {
  if (spot !== "outside" && spot !== "main") return "stay";
  return kept ? "refresh" : "consume";
}

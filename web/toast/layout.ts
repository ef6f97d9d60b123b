// The shot toast's pure rules: the thumbnail box for an aspect ratio, the
// corner anchoring, the menu's place and the timers' lengths.

export const TOAST_ENTER_MS = 360;
export const TOAST_EXIT_MS = 320;
export const TOAST_DEFAULT_HOLD_MS = 1700;
export const TOAST_LINGER_MS = 800;
export const TOAST_SAFETY_MIN_MS = 8000;
export const TOAST_MESSAGE_MS = 1400;
export const MENU_WIDTH = 176;
export const MENU_HEIGHT = 98;

export type ShotPayload = {
  thumb: string;
  aspect: number;
  label: string | null;
  path: string | null;
  hold_ms?: number;
  corner: string;
  hint?: string;
  hint_sub?: string | null;
};

/** 230 wide at the aspect, or 180 high when that would be taller; a non-positive aspect counts as 1.6. */
export function thumbBox(aspect: number): { width: number; height: number } {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1.6;
  const height = Math.round(230 / a);
  if (height > 180) return { width: Math.round(180 * a), height: 180 };
  return { width: 230, height };
}

/** Which window edges the card sits against. */
export function anchors(corner: string | undefined): { right: boolean; bottom: boolean } {
  const c = corner ?? "bottom-right";
  return { right: c.endsWith("right"), bottom: c.startsWith("bottom") };
}

/** The close after the hold, counted from the toast's arrival. */
export function holdCloseMs(holdMs: number | undefined): number {
  return TOAST_ENTER_MS + (holdMs ?? TOAST_DEFAULT_HOLD_MS);
}

/** The close that even a hovered toast gets. */
export function safetyCloseMs(holdMs: number | undefined): number {
  return Math.max(TOAST_SAFETY_MIN_MS, holdCloseMs(holdMs) + TOAST_EXIT_MS + 4000);
}

/** The context menu at the pointer, kept 4 px inside the window. */
export function menuPlace(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(4, Math.min(x, width - MENU_WIDTH - 4)),
    top: Math.max(4, Math.min(y, height - MENU_HEIGHT - 4)),
  };
}

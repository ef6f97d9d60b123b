// Where a menu or popover opened at a point stands so that all of it stays
// inside the window: it opens to the right of and below the point, flips to
// the other side along an axis where it would run past the edge and there is
// more room, and is then shifted in as far as it needs.
import { useEffect, useLayoutEffect, useState } from "react";

export type MenuSize = { width: number; height: number };
export type MenuPlace = { left: number; top: number };

const EDGE_PX = 4;

function along(at: number, size: number, room: number): number {
  if (at + size <= room - EDGE_PX) return at;
  const flipped = at - size;
  if (flipped >= EDGE_PX) return flipped;
  return Math.max(EDGE_PX, Math.min(at, room - EDGE_PX - size));
}

/** The menu's top left corner for a menu of `size` opened at (`x`, `y`) in a window of `room`. */
export function placeMenu(x: number, y: number, size: MenuSize, room: MenuSize): MenuPlace {
  return { left: along(x, size.width, room.width), top: along(y, size.height, room.height) };
}

/**
 * A submenu beside its row: to the right unless it would run past the window
 * there, then to the left; and moved up as far as it would run past the bottom.
 */
export function placeSubmenu(row: { left: number; right: number; top: number }, size: MenuSize, room: MenuSize): { side: "right" | "left"; shiftUp: number } {
  const side = row.right + size.width <= room.width - EDGE_PX || row.left - size.width < EDGE_PX ? "right" : "left";
  const overflow = row.top + size.height - (room.height - EDGE_PX);
  return { side, shiftUp: Math.max(0, Math.min(overflow, row.top - EDGE_PX)) };
}

/**
 * The style of a menu opened at (`x`, `y`): placed by `placeMenu` from its
 * measured size before it is first painted, and again when the point moves.
 */
export function usePlacedMenu(ref: React.RefObject<HTMLElement | null>, x: number, y: number): React.CSSProperties {
  const [place, setPlace] = useState<MenuPlace>({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const next = placeMenu(x, y, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    setPlace((p) => (p.left === next.left && p.top === next.top ? p : next));
  }, [ref, x, y]);
  return { left: place.left, top: place.top };
}

/**
 * Arrow keys, Home and End walk a menu's enabled items; the first takes the
 * focus when the menu opens, and the focus goes back where it was when it
 * closes.
 */
export function useMenuKeys(ref: React.RefObject<HTMLElement | null>): (event: React.KeyboardEvent) => void {
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    items(ref.current)[0]?.focus();
    return () => before?.focus?.({ preventScroll: true });
  }, [ref]);
  return (event) => {
    const list = items(event.currentTarget as HTMLElement);
    const at = list.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: list.length - 1 };
    if (!(event.key in next) || list.length === 0) return;
    event.preventDefault();
    event.stopPropagation();
    list[(next[event.key] + list.length) % list.length].focus();
  };
}

function items(menu: HTMLElement | null): HTMLElement[] {
  if (!menu) return [];
  // A submenu's items are walked by its own handler.
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)')].filter(
    (item) => item.closest('[role="menu"]') === menu,
  );
}

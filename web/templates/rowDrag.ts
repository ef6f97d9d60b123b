// Reordering a list by dragging a row's handle with the primary button: the
// drop position is the first row whose middle lies below the pointer (the
// row count past the last one); the entry at `from` lands before it.
import { useRef, useState, type RefObject } from "react";

/** The list with the entry at `from` moved before position `to`; null when nothing moves. */
export function moveIndex<T>(list: readonly T[], from: number, to: number): T[] | null {
  if (from < 0 || from >= list.length) return null;
  const at = Math.max(0, Math.min(list.length - 1, to > from ? to - 1 : to));
  if (at === from) return null;
  const next = [...list];
  const [entry] = next.splice(from, 1);
  next.splice(at, 0, entry);
  return next;
}

export function dropPosition(rows: readonly Element[], pointerY: number): number {
  const at = rows.findIndex((row) => {
    const r = row.getBoundingClientRect();
    return r.top + r.height / 2 > pointerY;
  });
  return at < 0 ? rows.length : at;
}

export function useRowDrag(list: RefObject<HTMLElement | null>, onMove: (from: number, to: number) => void) {
  const [from, setFrom] = useState<number | null>(null);
  const [drop, setDrop] = useState<number | null>(null);
  const latest = useRef<number | null>(null);
  const start = (e: React.MouseEvent, index: number) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    setFrom(index);
    latest.current = index;
    const rows = () => [...(list.current?.querySelectorAll("[data-row]") ?? [])];
    const onMoveMouse = (m: MouseEvent) => {
      latest.current = dropPosition(rows(), m.clientY);
      setDrop(latest.current);
    };
    const onUp = () => {
      window.removeEventListener("mousemove", onMoveMouse);
      window.removeEventListener("mouseup", onUp);
      setFrom(null);
      setDrop(null);
      if (latest.current !== null) onMove(index, latest.current);
    };
    window.addEventListener("mousemove", onMoveMouse);
    window.addEventListener("mouseup", onUp);
  };
  return { from, drop, start };
}

// Row steps of the rename table: toggling with Shift ranges, and moving a row.

/** The checked set after a click on row `index`: a toggle, or with Shift the range from the anchor added. */
export function toggleRange(
  paths: readonly string[],
  checked: ReadonlySet<string>,
  anchor: number | null,
  index: number,
  shift: boolean,
): Set<string> {
  const next = new Set(checked);
  if (shift && anchor !== null) {
    const [lo, hi] = anchor <= index ? [anchor, index] : [index, anchor];
    for (let i = lo; i <= hi; i++) next.add(paths[i]);
    return next;
  }
  if (next.has(paths[index])) next.delete(paths[index]);
  else next.add(paths[index]);
  return next;
}

/** `rows` with the row at `from` moved to stand before the row now at `to` (`to` may be the length: the end). */
export function reorder<T>(rows: readonly T[], from: number, to: number): T[] {
  const next = [...rows];
  const [moved] = next.splice(from, 1);
  next.splice(to > from ? to - 1 : to, 0, moved);
  return next;
}

// A reload reads the whole listing again, though mostly nothing in it has
// changed. Handing the grid the entries it already shows, wherever they are
// the same, lets React skip the grid (an unchanged list) or every card whose
// entry is unchanged, instead of drawing the whole window of cards anew.
import type { CaptureEntry } from "../shell/commands";

function sameEntry(a: CaptureEntry, b: CaptureEntry): boolean {
  return (
    a.path === b.path &&
    a.file_name === b.file_name &&
    a.size_bytes === b.size_bytes &&
    a.modified_unix_ms === b.modified_unix_ms &&
    a.created_unix_ms === b.created_unix_ms &&
    a.width === b.width &&
    a.height === b.height
  );
}

/**
 * `next` with each entry equal to a shown one of the same path replaced by
 * the shown object; `shown` itself when both hold the same entries in the
 * same order.
 */
export function keepShownEntries(shown: readonly CaptureEntry[], next: CaptureEntry[]): CaptureEntry[] {
  if (shown.length === next.length && next.every((e, i) => sameEntry(e, shown[i]))) return shown as CaptureEntry[];
  const byPath = new Map(shown.map((e) => [e.path, e]));
  return next.map((e) => {
    const old = byPath.get(e.path);
    return old && sameEntry(old, e) ? old : e;
  });
}

// Page-side order of the library's entries: search results are shown in this
// order too, never in the order the search ranked them.
import type { CaptureEntry } from "../shell/commands";
import type { SortDir, SortKey } from "../shell/prefs";

const nameCollator = new Intl.Collator(undefined, { numeric: true });

export function compareNames(a: string, b: string): number {
  return nameCollator.compare(a, b);
}

function keyOf(entry: CaptureEntry, key: Exclude<SortKey, "name">): number {
  switch (key) {
    case "created":
      return entry.created_unix_ms;
    case "modified":
      return entry.modified_unix_ms;
    case "size":
      return entry.size_bytes;
    case "area":
      return entry.width * entry.height;
  }
}

/** A sorted copy; equal keys fall back to numeric name order, and the direction flips the whole comparison. */
export function sortEntries(entries: readonly CaptureEntry[], key: SortKey, dir: SortDir): CaptureEntry[] {
  const sign = dir === "asc" ? 1 : -1;
  return [...entries].sort((a, b) => {
    let order = 0;
    if (key !== "name") {
      const ka = keyOf(a, key);
      const kb = keyOf(b, key);
      order = ka < kb ? -1 : ka > kb ? 1 : 0;
    }
    if (order === 0) order = compareNames(a.file_name, b.file_name);
    return order * sign;
  });
}

/** Where a list comes from: the folder listing, or a search that ranks its results its own way. */
export type ListingSource = "listing" | "search";

/** The order the back end lists a folder in: newest first. */
export function isBackEndOrder(key: SortKey, dir: SortDir): boolean {
  return key === "created" && dir === "desc";
}

/**
 * A list in the page's order. A folder listing asked for in the back end's
 * own order is kept as it came; anything else is sorted here.
 */
export function inPageOrder(list: CaptureEntry[], source: ListingSource, key: SortKey, dir: SortDir): CaptureEntry[] {
  return source === "listing" && isBackEndOrder(key, dir) ? list : sortEntries(list, key, dir);
}

/** Sub-folder search: the entries whose file name holds the query, ignoring case. */
export function filterByName(entries: readonly CaptureEntry[], query: string): CaptureEntry[] {
  const q = query.toLowerCase();
  return entries.filter((e) => e.file_name.toLowerCase().includes(q));
}

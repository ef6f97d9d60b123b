// What the library keeps for the whole page, so that leaving the tab and
// coming back shows the last list at once: the entries, the search text and
// the thumbnails.
import { invoke } from "../shell/bridge";
import type { CaptureEntry } from "../shell/commands";
import type { LibraryListing } from "../main/views";
import { ThumbCache, thumbKey } from "./thumbnails";

export type LibraryStore = {
  entries: CaptureEntry[];
  searchText: string;
  thumbs: ThumbCache;
  /** The size a card last asked for; 0 until a card has been shown. */
  lastThumbSize: number;
  /** The root listing asked for while the page starts, until the first load takes it. */
  earlyListing: Promise<CaptureEntry[]> | null;
};

export function createLibraryStore(): LibraryStore {
  return { entries: [], searchText: "", thumbs: new ThumbCache(), lastThumbSize: 0, earlyListing: null };
}

export const pageLibraryStore = createLibraryStore();

/**
 * Asks for the root listing as soon as the main page's scripts run, before
 * its first render: the library is the view the page opens on, and the
 * listing is the slowest answer its first screen waits for.
 */
export function askLibraryEarly(store: LibraryStore = pageLibraryStore): void {
  const listing = invoke("list_captures");
  // A refusal is the first load's to show; until then it is not unhandled.
  listing.catch(() => {});
  store.earlyListing = listing;
}

/** The early root listing, once: a later load asks again, so it never shows an old list. */
export function takeEarlyListing(store: LibraryStore): Promise<CaptureEntry[]> | null {
  const listing = store.earlyListing;
  store.earlyListing = null;
  return listing;
}


export function resetLibraryStore(store: LibraryStore = pageLibraryStore): void {
  Object.assign(store, createLibraryStore());
}

/**
 * After the image editor saved `path`: reads its entry again, puts the
 * thumbnail of the size the cards last asked for into the cache (unless it
 * is there), then replaces the listed entry of that path, so the grid shows
 * the new picture the moment it is back. Every failure leaves the list as it was.
 */
export async function refreshLibraryEntry(store: LibraryStore, path: string): Promise<void> {
  try {
    const entry = await invoke("capture_entry", { path });
    if (!entry) return;
    const size = store.lastThumbSize;
    if (size > 0) {
      const key = thumbKey(entry.path, entry.modified_unix_ms, size);
      if (!store.thumbs.has(key)) {
        try {
          store.thumbs.set(key, await invoke("get_thumbnail", { path: entry.path, maxSize: size }));
        } catch {
          // The card asks again when it is shown.
        }
      }
    }
    store.entries = store.entries.map((e) => (e.path === entry.path ? entry : e));
  } catch {
    // A file that cannot be read again keeps its old entry.
  }
}

/** The listing the root and the image editor read, trim and refresh. */
export function libraryListingOf(store: LibraryStore): LibraryListing {
  return {
    paths: () => store.entries.map((e) => e.path),
    remove: (path) => {
      store.entries = store.entries.filter((e) => e.path !== path);
    },
    refresh: (path) => refreshLibraryEntry(store, path),
  };
}

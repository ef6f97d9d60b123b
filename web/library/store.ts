// What the library keeps for the whole page, so that leaving the tab and
// coming back shows the last list at once: the entries, the search text and
// the thumbnails. The listing is asked for here alone, and every reader (the
// grid, the root, the image editor) reads the entries kept here.
import { invoke } from "../shell/bridge";
import type { CaptureEntry } from "../shell/commands";
import type { LibraryListing } from "../shell/viewProps";
import { readLibraryViewOptions, type LibraryViewOptions } from "../shell/prefs";
import { gridLayout, visibleRange } from "./gridLayout";
import { keepShownEntries } from "./keepShown";
import { filterByName, inPageOrder, isBackEndOrder, type ListingSource } from "./sorting";
import { ThumbCache, thumbKey, thumbRequestSize } from "./thumbnails";

/**
 * A root listing asked ahead: the whole list, or its first `limit` entries;
 * `answered` holds it once it has come, so the view can draw it in its very
 * first render instead of a frame later.
 */
export type EarlyListing = { listing: Promise<CaptureEntry[]>; limit: number | null; answered?: CaptureEntry[] };

export type LibraryStore = {
  /** The shown list, in the page's order. */
  entries: CaptureEntry[];
  searchText: string;
  thumbs: ThumbCache;
  /** The size a card last asked for; 0 until a card has been shown. */
  lastThumbSize: number;
  /** The root listing asked for while the page starts, until the first load takes it. */
  earlyListing: EarlyListing | null;
  /** Thumbnails asked for and not answered yet, by cache key. */
  thumbsInFlight: Map<string, Promise<string>>;
};

export function createLibraryStore(): LibraryStore {
  return {
    entries: [],
    searchText: "",
    thumbs: new ThumbCache(),
    lastThumbSize: 0,
    earlyListing: null,
    thumbsInFlight: new Map(),
  };
}

/**
 * An entry's thumbnail at `size`: from the cache, from a request already in
 * flight for the same key, or asked for now and cached when it comes. So a
 * thumbnail asked ahead for the first screen is never asked twice by its card.
 */
export function loadThumbnail(store: LibraryStore, entry: CaptureEntry, size: number): Promise<string> {
  const key = thumbKey(entry.path, entry.modified_unix_ms, size);
  const cached = store.thumbs.get(key);
  if (cached !== undefined) return Promise.resolve(cached);
  const pending = store.thumbsInFlight.get(key);
  if (pending) return pending;
  const request = invoke("get_thumbnail", { path: entry.path, maxSize: size }).then(
    (url) => {
      store.thumbsInFlight.delete(key);
      store.thumbs.set(key, url);
      return url;
    },
    (error: unknown) => {
      store.thumbsInFlight.delete(key);
      throw error;
    },
  );
  store.thumbsInFlight.set(key, request);
  return request;
}

/**
 * Asks for the thumbnails of `entries` (the cards about to be shown, in
 * display order) before the grid renders them; failures are left to the
 * cards, which ask again and show the mark. Settles once every answer is in.
 */
export function prefetchThumbnails(store: LibraryStore, entries: readonly CaptureEntry[], size: number): Promise<unknown> {
  store.lastThumbSize = size;
  return Promise.allSettled(entries.map((entry) => loadThumbnail(store, entry, size)));
}

type PageOptions = Pick<LibraryViewOptions, "thumbSize" | "metaMode" | "sortKey" | "sortDir">;

/**
 * How many entries to ask for first in a window of this size: the cards of
 * the first screen and the rows drawn below it. None when the page's order is
 * not the back end's (newest first), since then any entry may come first.
 */
export function firstPageLimit(options: PageOptions, width: number, height: number): number | null {
  if (!isBackEndOrder(options.sortKey, options.sortDir)) return null;
  const layout = gridLayout(width, options.thumbSize, options.metaMode, Number.MAX_SAFE_INTEGER);
  return visibleRange(layout, 0, height)[1];
}

export const pageLibraryStore = createLibraryStore();

/**
 * Asks for the root listing as soon as the main page's scripts run, while
 * its texts load: the library is the view the page opens on, and the listing
 * is the slowest answer its first screen waits for. Only the first screen's
 * entries are asked for, with their thumbnails as soon as they are there:
 * the whole list of a large library is megabytes, long to send and to read,
 * and would hold the page's texts back behind it. So in any other order than
 * the back end's, nothing is asked ahead; the view asks when it mounts.
 */
export function askLibraryEarly(store: LibraryStore = pageLibraryStore): void {
  const options = readLibraryViewOptions();
  const limit = firstPageLimit(options, window.innerWidth, window.innerHeight);
  if (limit === null) return;
  const listing = askBackEnd(ROOT, limit);
  const early: EarlyListing = { listing, limit };
  listing.then(
    (list) => {
      early.answered = list;
      const layout = gridLayout(window.innerWidth, options.thumbSize, options.metaMode, list.length);
      const [first, end] = visibleRange(layout, 0, window.innerHeight, 0);
      void prefetchThumbnails(store, list.slice(first, end), thumbRequestSize(options.thumbSize, window.devicePixelRatio));
    },
    // A refusal is the first load's to show; until then it is not unhandled.
    () => {},
  );
  store.earlyListing = early;
}

/** The early root listing, once: a later load asks again, so it never shows an old list. */
function takeEarlyListing(store: LibraryStore): EarlyListing | null {
  const listing = store.earlyListing;
  store.earlyListing = null;
  return listing;
}

/** Which list a load shows: the root's or a sub-folder's, searched by `query` (trimmed; empty for none). */
export type ListingAsk = { subfolder: string | null; query: string };

const ROOT: ListingAsk = { subfolder: null, query: "" };

const isRoot = (ask: ListingAsk) => ask.subfolder === null && ask.query === "";

/** Only a search at the root is answered in an order of the search's own. */
const sourceOf = (ask: ListingAsk): ListingSource => (ask.subfolder === null && ask.query !== "" ? "search" : "listing");

/** The one place the page asks the back end for a list of the library's entries. */
function askBackEnd(ask: ListingAsk, limit: number | null): Promise<CaptureEntry[]> {
  if (ask.subfolder !== null)
    return invoke("list_captures", { subdir: ask.subfolder }).then((list) =>
      ask.query === "" ? list : filterByName(list, ask.query),
    );
  if (ask.query !== "") return invoke("search_captures", { query: ask.query });
  return limit !== null ? invoke("list_captures", { limit }) : invoke("list_captures");
}

/** `list`, the answer to `ask`, in the page's order. */
const ordered = (list: CaptureEntry[], ask: ListingAsk, options: PageOptions) =>
  inPageOrder(list, sourceOf(ask), options.sortKey, options.sortDir);

/**
 * Makes `list` the shown one, each entry that did not change kept as the
 * object already shown (see keepShownEntries); answers the kept list.
 */
export function showEntries(store: LibraryStore, list: CaptureEntry[]): CaptureEntry[] {
  store.entries = keepShownEntries(store.entries, list);
  return store.entries;
}

/**
 * What the view draws in its first render: the kept list, or else the root
 * listing asked while the page started if it has come, which is then kept.
 */
export function firstShownEntries(store: LibraryStore, ask: ListingAsk, options: PageOptions): CaptureEntry[] {
  const early = store.earlyListing?.answered;
  if (store.entries.length > 0 || !early || !isRoot(ask)) return store.entries;
  return showEntries(store, ordered(early, ask, options));
}

/** A shown list; `whole` is false while it holds the first screen's entries only. */
export type LoadedListing = { entries: CaptureEntry[]; whole: boolean };

/** How much of a list a load asks for: the first screen's entries first where it can, or all at once. */
export type ListingExtent = "first-screen-first" | "whole";

/**
 * Loads and shows the list `ask` names, in the page's order. With
 * "first-screen-first", an empty page's root list comes as its first
 * screen's entries when the order is the back end's (the caller then asks
 * for the "whole" list), and the listing asked while the page started serves
 * the first root load instead of a new request.
 */
export async function loadListing(
  store: LibraryStore,
  ask: ListingAsk,
  options: PageOptions,
  extent: ListingExtent = "first-screen-first",
): Promise<LoadedListing> {
  const firstScreen = extent === "first-screen-first" && isRoot(ask);
  const early = firstScreen ? takeEarlyListing(store) : null;
  const limit = early
    ? early.limit
    : firstScreen && store.entries.length === 0
      ? firstPageLimit(options, window.innerWidth, window.innerHeight)
      : null;
  const list = await (early ? early.listing : askBackEnd(ask, limit));
  // An answer of any other length than the limit is the whole list.
  const whole = limit === null || list.length !== limit;
  return { entries: showEntries(store, ordered(list, ask, options)), whole };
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
      try {
        await loadThumbnail(store, entry, size);
      } catch {
        // The card asks again when it is shown.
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

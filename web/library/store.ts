// What the library keeps for the whole page, so that leaving the tab and
// coming back shows the last list at once: the entries, the search text and
// the thumbnails.
import type { CaptureEntry } from "../shell/commands";
import type { LibraryListing } from "../main/views";
import { ThumbCache } from "./thumbnails";

export type LibraryStore = {
  entries: CaptureEntry[];
  searchText: string;
  thumbs: ThumbCache;
  /** The size a card last asked for; 0 until a card has been shown. */
  lastThumbSize: number;
};

export function createLibraryStore(): LibraryStore {
  return { entries: [], searchText: "", thumbs: new ThumbCache(), lastThumbSize: 0 };
}

export const pageLibraryStore = createLibraryStore();

export function resetLibraryStore(store: LibraryStore = pageLibraryStore): void {
  Object.assign(store, createLibraryStore());
}

/** The listing the root and the image editor read and trim. */
export function libraryListingOf(store: LibraryStore): LibraryListing {
  return {
    paths: () => store.entries.map((e) => e.path),
    remove: (path) => {
      store.entries = store.entries.filter((e) => e.path !== path);
    },
  };
}

// The clipboard view's thumbnails: one data URL per picture and edge length,
// asked for once and kept while the picture is in the history. The pages
// live as long as the program, and the history drops its oldest pictures as
// new copies come: kept for good, every picture ever copied would leave its
// data URL behind.
import type { ClipItem } from "../shell/commands";
import { invoke } from "../shell/bridge";

const cache = new Map<string, { path: string; url: Promise<string> }>();

/** The thumbnail of `path` fitting `edge` × `edge`; rejects when it cannot be made. */
export function clipThumbnail(path: string, edge: number): Promise<string> {
  const key = `${path}\n${edge}`;
  let found = cache.get(key);
  if (!found) {
    found = { path, url: invoke("clipboard_image_thumb", { path, max: edge }) };
    // A failed one is asked for again next time.
    found.url.catch(() => cache.delete(key));
    cache.set(key, found);
  }
  return found.url;
}

/** Forgets the thumbnails of the pictures `items`, the history as it now stands, no longer holds. */
export function keepClipThumbnailsOf(items: readonly ClipItem[]): void {
  const kept = new Set(items.map((item) => item.image_path));
  for (const [key, { path }] of cache) if (!kept.has(path)) cache.delete(key);
}

/** For tests: forget every thumbnail. */
export function forgetClipThumbnails(): void {
  cache.clear();
}

// The clipboard view's thumbnails: one data URL per picture and edge length,
// asked for once and kept while the page lives.
import { invoke } from "../shell/bridge";

const cache = new Map<string, Promise<string>>();

/** The thumbnail of `path` fitting `edge` × `edge`; rejects when it cannot be made. */
export function clipThumbnail(path: string, edge: number): Promise<string> {
  const key = `${path}\n${edge}`;
  let found = cache.get(key);
  if (!found) {
    found = invoke("clipboard_image_thumb", { path, max: edge });
    // A failed one is asked for again next time.
    found.catch(() => cache.delete(key));
    cache.set(key, found);
  }
  return found;
}

/** For tests: forget every thumbnail. */
export function forgetClipThumbnails(): void {
  cache.clear();
}

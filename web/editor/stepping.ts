// Moving through the images the editor was opened with (the library's
// listing or the board), in their order; the ends do not wrap.

/** The image `delta` places away from `path`; null at an end or when `path` is not listed. */
export function neighbour(siblings: readonly string[] | null, path: string, delta: number): string | null {
  const at = siblings?.indexOf(path) ?? -1;
  if (at < 0) return null;
  return siblings![at + delta] ?? null;
}

/** "3 / 12" for the open image; null when it is not listed. */
export function place(siblings: readonly string[] | null, path: string): { index: number; total: number } | null {
  const at = siblings?.indexOf(path) ?? -1;
  return at < 0 ? null : { index: at + 1, total: siblings!.length };
}

/** Where the editor goes once `path` is gone: the next image, else the one before. */
export const afterRemoval = (siblings: readonly string[] | null, path: string): string | null =>
  neighbour(siblings, path, 1) ?? neighbour(siblings, path, -1);

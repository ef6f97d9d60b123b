// The page-wide thumbnail cache and the size a card asks for.

export const THUMB_CACHE_LIMIT = 800;
export const THUMB_CACHE_DROP = 100;

export function thumbKey(path: string, modifiedUnixMs: number, size: number): string {
  return `${path}\n${modifiedUnixMs}\n${size}`;
}

/**
 * Data URLs by key, in insertion order. A full map drops its oldest hundred
 * before the next insertion, so a long scroll keeps memory bounded without
 * dropping on every card.
 */
export class ThumbCache {
  private readonly m_urls = new Map<string, string>();

  get(key: string): string | undefined {
    return this.m_urls.get(key);
  }

  has(key: string): boolean {
    return this.m_urls.has(key);
  }

  get size(): number {
    return this.m_urls.size;
  }

  set(key: string, url: string): void {
    if (this.m_urls.size > THUMB_CACHE_LIMIT) {
      let dropped = 0;
      for (const old of this.m_urls.keys()) {
        if (dropped++ >= THUMB_CACHE_DROP) break;
        this.m_urls.delete(old);
      }
    }
    this.m_urls.set(key, url);
  }

  clear(): void {
    this.m_urls.clear();
  }
}

/** The thumbnail size for a card of `thumbSize` CSS pixels: whole 128s, 240 to 768. */
export function thumbRequestSize(thumbSize: number, devicePixelRatio: number): number {
  const dpr = Math.min(3, Math.max(1, Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1));
  const size = Math.ceil((thumbSize * dpr * 1.25) / 128) * 128;
  return Math.min(768, Math.max(240, size));
}

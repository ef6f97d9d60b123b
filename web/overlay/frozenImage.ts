// The frozen screen of a session, as the page gets it from `get_frozen_image`:
// either a data URL of an image, or a URL whose body is exactly W × H × 4
// bytes of RGBA, rows top to bottom (or the same bytes already handed over
// through shared memory). Both end as a canvas the page paints
// from; the raw form keeps its buffer, so the loupe reads a pixel's colour
// straight from it.

import { releaseCanvas } from "./draw";

export type FrozenPixels = {
  width: number;
  height: number;
  /** What the page draws from (a canvas holding the image at one pixel per pixel). */
  source: CanvasImageSource;
  /** The colour at a physical pixel, or null outside the image. */
  pixel(x: number, y: number): [number, number, number] | null;
  /** Frees the canvas's screen-sized buffer now rather than at the next collection; nothing is drawn from it after. */
  release?(): void;
};

/** The size a raw-pixel URL announces in its query, or null when it announces none. */
export function rawImageSize(url: string): { w: number; h: number } | null {
  let query: URLSearchParams;
  try {
    query = new URL(url, "http://localhost/").searchParams;
  } catch {
    return null;
  }
  const w = Number(query.get("w"));
  const h = Number(query.get("h"));
  if (!Number.isInteger(w) || !Number.isInteger(h) || w <= 0 || h <= 0) return null;
  return { w, h };
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** Pixels over an RGBA buffer; reading a colour copies nothing. */
export function rawPixels(buffer: ArrayBuffer, width: number, height: number): FrozenPixels {
  if (buffer.byteLength !== width * height * 4)
    throw new Error(`frozen image: ${buffer.byteLength} bytes for ${width}x${height}`);
  const bytes = new Uint8ClampedArray(buffer);
  const canvas = canvasOf(width, height);
  canvas.getContext("2d")?.putImageData(new ImageData(bytes, width, height), 0, 0);
  return {
    width,
    height,
    source: canvas,
    pixel(x, y) {
      if (x < 0 || y < 0 || x >= width || y >= height) return null;
      const at = (y * width + x) * 4;
      return [bytes[at]!, bytes[at + 1]!, bytes[at + 2]!];
    },
    release: () => void releaseCanvas(canvas),
  };
}

async function encodedPixels(dataUrl: string): Promise<FrozenPixels> {
  const image = new Image();
  image.src = dataUrl;
  await image.decode();
  const canvas = canvasOf(image.naturalWidth, image.naturalHeight);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context?.drawImage(image, 0, 0);
  return {
    width: canvas.width,
    height: canvas.height,
    source: canvas,
    pixel(x, y) {
      if (!context || x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return null;
      const d = context.getImageData(x, y, 1, 1).data;
      return [d[0]!, d[1]!, d[2]!];
    },
    release: () => void releaseCanvas(canvas),
  };
}

/** The body of a raw-pixel URL. */
export async function fetchFrozenBody(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`frozen image: HTTP ${response.status}`);
  return response.arrayBuffer();
}

/** The image number a raw-pixel URL names (".../frozen-image/<n>?..."), or null. */
export function rawImageNumber(url: string): number | null {
  let path: string;
  try {
    path = new URL(url, "http://localhost/").pathname;
  } catch {
    return null;
  }
  const match = /\/frozen-image\/(\d+)$/.exec(path);
  if (!match) return null;
  const number = Number(match[1]);
  return Number.isSafeInteger(number) ? number : null;
}

// The fast road: the program's web process extension reads the pixels the
// back end wrote into a sealed memory file into a buffer of the page's and
// calls the page's receiver with it, before the session's event reaches the
// page. The page keeps the newest such buffer until `get_frozen_image` names
// its image; any other answer (a newer image, another size, no buffer)
// fetches.

/** The name of the receiver on the page's window. */
export const PIXEL_RECEIVER = "__orvaneFrozenPixels";

type Shared = { number: number; width: number; height: number; buffer: ArrayBuffer };

export class SharedPixels {
  private held: Shared | null = null;

  /** Takes a buffer the extension hands over; answers whether it was taken. */
  receive(number: unknown, width: unknown, height: unknown, buffer: unknown): boolean {
    if (typeof number !== "number" || !Number.isSafeInteger(number) || number < 0) return false;
    if (typeof width !== "number" || !Number.isInteger(width) || width <= 0) return false;
    if (typeof height !== "number" || !Number.isInteger(height) || height <= 0) return false;
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== width * height * 4) return false;
    // Numbers only grow: an older image arriving late never replaces a newer one.
    if (this.held && this.held.number > number) return false;
    this.held = { number, width, height, buffer };
    return true;
  }

  /**
   * The buffer of the image `url` names, when it is the one held at that
   * size; it is let go at once, so the page's image is its only keeper and
   * the memory goes with the session's image.
   */
  take(url: string): ArrayBuffer | null {
    const held = this.held;
    const size = rawImageSize(url);
    if (!held || !size || rawImageNumber(url) !== held.number || size.w !== held.width || size.h !== held.height)
      return null;
    this.held = null;
    return held.buffer;
  }

  /** Registers the receiver the extension calls on `target`. */
  install(target: Record<string, unknown>): void {
    target[PIXEL_RECEIVER] = (number: unknown, width: unknown, height: unknown, buffer: unknown) =>
      this.receive(number, width, height, buffer);
  }
}

/** How the page gets a raw image's bytes: from shared memory, else fetched. */
export type RawSources = {
  shared?: (url: string) => ArrayBuffer | null;
  fetchBody?: (url: string) => Promise<ArrayBuffer>;
};

/** Loads the answer of `get_frozen_image`; rejects when the body does not match its size. */
export async function loadFrozenImage(answer: string, sources: RawSources = {}): Promise<FrozenPixels> {
  if (answer.startsWith("data:image/")) return encodedPixels(answer);
  const size = rawImageSize(answer);
  if (!size) throw new Error(`frozen image: no size in ${answer}`);
  const body = sources.shared?.(answer) ?? (await (sources.fetchBody ?? fetchFrozenBody)(answer));
  return rawPixels(body, size.w, size.h);
}

// The frozen screen of a session, as the page gets it from `get_frozen_image`:
// either a data URL of an image, or a URL whose body is exactly W × H × 4
// bytes of RGBA, rows top to bottom (or the same bytes already handed over
// through shared memory). The raw form keeps its buffer and is written
// straight onto the page's visible canvas: at 4K a second canvas in between
// costs a whole extra pass over 33 MB before the first paint. The loupe and
// the colour under the pointer read only their few pixels from the buffer.

import { releaseCanvas } from "./canvasSize";

export type FrozenPixels = {
  width: number;
  height: number;
  /** Paints the whole image at (0, 0), `factor` device pixels per image pixel, in place of all `ctx`'s canvas held. */
  paint(ctx: CanvasRenderingContext2D, factor: number): void;
  /** Draws the image's area (sx, sy, sw, sh) into (dx, dy, dw, dh) as `drawImage` does with a source rectangle. */
  drawArea(ctx: CanvasRenderingContext2D, sx: number, sy: number, sw: number, sh: number, dx: number, dy: number, dw: number, dh: number): void;
  /** The colour at a physical pixel, or null outside the image. */
  pixel(x: number, y: number): [number, number, number] | null;
  /** Frees the image's own canvases now rather than at the next collection; nothing is drawn from it after. */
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

/**
 * Pixels over an RGBA buffer; reading a colour copies nothing. At one image
 * pixel per device pixel the buffer goes straight onto the caller's canvas;
 * only a scaled paint needs a canvas of the image's own, made on first use.
 */
export function rawPixels(buffer: ArrayBuffer, width: number, height: number): FrozenPixels {
  if (buffer.byteLength !== width * height * 4)
    throw new Error(`frozen image: ${buffer.byteLength} bytes for ${width}x${height}`);
  const bytes = new Uint8ClampedArray(buffer);
  // Made at the first paint: wrapping the buffer copies nothing.
  let data: ImageData | null = null;
  const imageData = () => (data ??= new ImageData(bytes, width, height));
  let whole: HTMLCanvasElement | null = null;
  let crop: HTMLCanvasElement | null = null;
  return {
    width,
    height,
    paint(ctx, factor) {
      const canvas = ctx.canvas;
      if (Math.abs(factor - 1) <= 1e-6) {
        // The pixels replace what they cover: a clear first would be one more pass over the screen.
        if (width < canvas.width || height < canvas.height) ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.putImageData(imageData(), 0, 0);
        return;
      }
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      if (!whole) {
        whole = canvasOf(width, height);
        whole.getContext("2d")?.putImageData(imageData(), 0, 0);
      }
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(whole, 0, 0, width * factor, height * factor);
    },
    drawArea(ctx, sx, sy, sw, sh, dx, dy, dw, dh) {
      // Only the whole pixels the area touches are copied to a small canvas;
      // the part of the area outside the image is left out as drawImage
      // leaves it out of a canvas that is the image.
      const x0 = Math.max(0, Math.floor(sx));
      const y0 = Math.max(0, Math.floor(sy));
      const x1 = Math.min(width, Math.ceil(sx + sw));
      const y1 = Math.min(height, Math.ceil(sy + sh));
      if (x1 <= x0 || y1 <= y0) return;
      crop ??= document.createElement("canvas");
      if (crop.width !== x1 - x0 || crop.height !== y1 - y0) {
        crop.width = x1 - x0;
        crop.height = y1 - y0;
      }
      crop.getContext("2d")?.putImageData(imageData(), -x0, -y0, x0, y0, x1 - x0, y1 - y0);
      ctx.drawImage(crop, sx - x0, sy - y0, sw, sh, dx, dy, dw, dh);
    },
    pixel(x, y) {
      if (x < 0 || y < 0 || x >= width || y >= height) return null;
      const at = (y * width + x) * 4;
      return [bytes[at]!, bytes[at + 1]!, bytes[at + 2]!];
    },
    release: () => {
      if (whole) releaseCanvas(whole);
      if (crop) releaseCanvas(crop);
    },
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
    paint(ctx, factor) {
      ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
      ctx.imageSmoothingEnabled = Math.abs(factor - 1) > 1e-6;
      ctx.drawImage(canvas, 0, 0, canvas.width * factor, canvas.height * factor);
    },
    drawArea(ctx, sx, sy, sw, sh, dx, dy, dw, dh) {
      ctx.drawImage(canvas, sx, sy, sw, sh, dx, dy, dw, dh);
    },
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
/** The name of the function the extension calls when a session's pixels of (width, height) are on their way. */
export const PIXELS_AHEAD = "__orvaneFrozenPixelsAhead";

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

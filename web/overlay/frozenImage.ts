// The frozen screen of a session, as the page gets it from `get_frozen_image`:
// either a data URL of an image, or a URL whose body is exactly W × H × 4
// bytes of RGBA, rows top to bottom. Both end as a canvas the page paints
// from; the raw form keeps its buffer, so the loupe reads a pixel's colour
// straight from it.

export type FrozenPixels = {
  width: number;
  height: number;
  /** What the page draws from (a canvas holding the image at one pixel per pixel). */
  source: CanvasImageSource;
  /** The colour at a physical pixel, or null outside the image. */
  pixel(x: number, y: number): [number, number, number] | null;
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
  };
}

/** The body of a raw-pixel URL. */
export async function fetchFrozenBody(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`frozen image: HTTP ${response.status}`);
  return response.arrayBuffer();
}

/** Loads the answer of `get_frozen_image`; rejects when the body does not match its size. */
export async function loadFrozenImage(
  answer: string,
  fetchBody: (url: string) => Promise<ArrayBuffer> = fetchFrozenBody,
): Promise<FrozenPixels> {
  if (answer.startsWith("data:image/")) return encodedPixels(answer);
  const size = rawImageSize(answer);
  if (!size) throw new Error(`frozen image: no size in ${answer}`);
  return rawPixels(await fetchBody(answer), size.w, size.h);
}

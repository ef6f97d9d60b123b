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

/** The image number of a raw-pixel URL ("…/frozen-image/<n>?…"), or null. */
export function rawImageNumber(url: string): number | null {
  const found = /\/frozen-image\/(\d+)(?:\?|$)/.exec(url);
  if (!found) return null;
  const number = Number(found[1]);
  return Number.isSafeInteger(number) ? number : null;
}

type Base64Decoder = { fromBase64?: (text: string) => Uint8Array };

/** The bytes of standard padded base64, by the engine's own decoder where it has one. */
export function bytesOfBase64(text: string): ArrayBuffer {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (native) {
    const bytes = native(text);
    return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
      ? (bytes.buffer as ArrayBuffer)
      : (bytes.slice().buffer as ArrayBuffer);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

/**
 * The body of a raw-pixel URL, asked of the back end in one answer
 * (`pixels`), else fetched over the app scheme, which streams it in small
 * pieces and so takes far longer for a whole screen.
 */
export async function fetchRawBody(url: string, pixels: (image: number) => Promise<string>): Promise<ArrayBuffer> {
  const number = rawImageNumber(url);
  if (number !== null) {
    try {
      return bytesOfBase64(await pixels(number));
    } catch {
      // A back end without the answer, or one that refused it: the scheme still serves.
    }
  }
  return fetchFrozenBody(url);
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

// The editor's pixel work in the page: cutting a rectangle out of the
// picture, painting a heal mask, putting a healed rectangle back and making a
// smaller copy for the live adjustment preview. Every result is a PNG data
// URL, the form the back end takes and gives. Runs in the page's canvas, so
// page tests stand in for this module.
import type { Point, Rect } from "./heal";

export async function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.decoding = "async";
  image.src = url;
  await image.decode();
  return image;
}

function canvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const element = document.createElement("canvas");
  element.width = width;
  element.height = height;
  const context = element.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  return [element, context];
}

/** The rectangle of the picture, pixel for pixel. */
export async function cutPng(url: string, rect: Rect): Promise<string> {
  const image = await loadImage(url);
  const [element, context] = canvas(rect.width, rect.height);
  context.drawImage(image, -rect.x, -rect.y);
  return element.toDataURL("image/png");
}

/** White where the round brush went over `points` (in the rectangle's coordinates), black elsewhere. */
export function maskPng(rect: Rect, points: readonly Point[], radius: number): string {
  const [element, context] = canvas(rect.width, rect.height);
  context.fillStyle = "#000";
  context.fillRect(0, 0, rect.width, rect.height);
  context.fillStyle = "#fff";
  context.strokeStyle = "#fff";
  context.lineWidth = radius * 2;
  context.lineCap = "round";
  context.lineJoin = "round";
  context.beginPath();
  context.arc(points[0].x, points[0].y, radius, 0, Math.PI * 2);
  context.fill();
  if (points.length > 1) {
    context.beginPath();
    context.moveTo(points[0].x, points[0].y);
    for (const p of points.slice(1)) context.lineTo(p.x, p.y);
    context.stroke();
  }
  return element.toDataURL("image/png");
}

/** The picture with `patch` in place of the rectangle it was cut from. */
export async function putBackPng(url: string, width: number, height: number, rect: Rect, patch: string): Promise<string> {
  const [image, healed] = await Promise.all([loadImage(url), loadImage(patch)]);
  const [element, context] = canvas(width, height);
  context.drawImage(image, 0, 0);
  context.clearRect(rect.x, rect.y, rect.width, rect.height);
  context.drawImage(healed, rect.x, rect.y);
  return element.toDataURL("image/png");
}

/** A copy whose longer side is at most `longest`; the picture itself when it is no larger. */
export async function smallerPng(url: string, width: number, height: number, longest: number): Promise<string> {
  const scale = longest / Math.max(width, height);
  if (scale >= 1) return url;
  const image = await loadImage(url);
  const [element, context] = canvas(Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale)));
  context.imageSmoothingQuality = "high";
  context.drawImage(image, 0, 0, element.width, element.height);
  return element.toDataURL("image/png");
}

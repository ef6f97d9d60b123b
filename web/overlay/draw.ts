// Paints the overlay's drawings onto its canvas, sized in device pixels so
// nothing is scaled after the fact (no blur at 125 % or 150 %). Runs once per
// animation frame at most; answers whether an animation wants another frame.
import type { OverlayController } from "./controller";
import {
  dragBox,
  hexColour,
  loupeLayout,
  monitorHolding,
  rectToPage,
  sizeLabelPosition,
  toPhysical,
  type Rect,
} from "./geometry";

export const SKY = "#38bdf8";
const RED = "#ef4444";
const AMBER = "#fbbf24";
const LABEL_FONT = "600 12px ui-monospace, 'DejaVu Sans Mono', monospace";

export type Texts = {
  elementHint: string;
  elementLevel: (index: number, total: number) => string;
  fullScreenSize: (w: number, h: number) => string;
};

/** Sizes a canvas to the page in device pixels; true when it changed. */
export function fitCanvas(canvas: HTMLCanvasElement, cssWidth: number, cssHeight: number, dpr: number): boolean {
  const w = Math.max(1, Math.round(cssWidth * dpr));
  const h = Math.max(1, Math.round(cssHeight * dpr));
  if (canvas.width === w && canvas.height === h) return false;
  canvas.width = w;
  canvas.height = h;
  return true;
}

/** Paints the frozen screen one image pixel per device pixel when the scales agree. */
export function paintImage(canvas: HTMLCanvasElement, c: OverlayController, dpr: number): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (!c.image || !c.data.freeze) return;
  const factor = dpr / c.scale;
  ctx.imageSmoothingEnabled = Math.abs(factor - 1) > 1e-6;
  ctx.drawImage(c.image.source, 0, 0, c.image.width * factor, c.image.height * factor);
}

function label(ctx: CanvasRenderingContext2D, text: string, x: number, y: number, colour = "#fff"): void {
  ctx.font = LABEL_FONT;
  ctx.textBaseline = "middle";
  ctx.lineWidth = 3;
  ctx.strokeStyle = "rgba(0, 0, 0, 0.85)";
  ctx.strokeText(text, x, y);
  ctx.fillStyle = colour;
  ctx.fillText(text, x, y);
}

/** Everything outside the box at 45 % black, and the box's border. */
function dimmedBox(ctx: CanvasRenderingContext2D, box: Rect, w: number, h: number, colour: string): void {
  ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
  ctx.beginPath();
  ctx.rect(0, 0, w, h);
  ctx.rect(box.x, box.y, box.w, box.h);
  ctx.fill("evenodd");
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2;
  ctx.setLineDash([]);
  ctx.strokeRect(box.x + 1, box.y + 1, Math.max(0, box.w - 2), Math.max(0, box.h - 2));
}

function easeOpacity(c: OverlayController, now: number): number {
  if (c.moving) {
    const t = now - c.movingSinceMs;
    return t < 250 ? 0 : Math.min(1, (t - 250) / 200);
  }
  const t = now - c.stillSinceMs;
  return Math.max(0, 1 - t / 140);
}

export function paintOverlay(
  canvas: HTMLCanvasElement,
  c: OverlayController,
  page: { w: number; h: number },
  dpr: number,
  texts: Texts,
  now: number,
): boolean {
  const ctx = canvas.getContext("2d");
  if (!ctx) return false;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  if (!c.live || c.busy || c.result) return false;
  const scale = c.scale;
  const accent = c.data.video ? RED : SKY;
  let animating = false;

  const box = c.dragging ? dragBox(c.dragStart, c.dragEnd) : null;
  if (box && box.w > 0 && box.h > 0) {
    dimmedBox(ctx, box, page.w, page.h, accent);
    ctx.save();
    ctx.globalAlpha = 0.7;
    ctx.strokeStyle = accent;
    ctx.lineWidth = 1;
    ctx.setLineDash([6, 4]);
    ctx.beginPath();
    ctx.moveTo(0, Math.round(c.dragEnd.y) + 0.5);
    ctx.lineTo(page.w, Math.round(c.dragEnd.y) + 0.5);
    ctx.moveTo(Math.round(c.dragEnd.x) + 0.5, 0);
    ctx.lineTo(Math.round(c.dragEnd.x) + 0.5, page.h);
    ctx.stroke();
    if (c.clampShown && c.clampEdges) {
      ctx.globalAlpha = 0.5;
      const e = c.clampEdges;
      ctx.strokeRect(e.left + 0.5, e.top + 0.5, e.right - e.left - 1, e.bottom - e.top - 1);
    }
    ctx.restore();
    const at = sizeLabelPosition(c.dragStart, c.dragEnd, box, page);
    ctx.fillStyle = "rgba(15, 23, 42, 0.92)";
    ctx.fillRect(at.x, at.y, 100, 26);
    label(ctx, `${Math.round(box.w * scale)} × ${Math.round(box.h * scale)}`, at.x + 8, at.y + 13);
    return false;
  }

  if (c.scrollRect) {
    const r = c.scrollRect;
    dimmedBox(ctx, r, page.w, page.h, SKY);
    ctx.fillStyle = SKY;
    for (const x of [r.x, r.x + r.w]) {
      const barH = Math.min(40, r.h);
      ctx.fillRect(x - 2, r.y + (r.h - barH) / 2, 4, barH);
    }
    return false;
  }

  const p = c.pointer;
  const frame = c.videoFrame();
  if (frame) {
    const f = rectToPage(frame, scale);
    dimmedBox(ctx, f, page.w, page.h, SKY);
    label(ctx, `${frame.w} × ${frame.h}`, f.x + 4, Math.max(10, f.y - 12));
  } else if (c.hover) {
    const elementLevel = c.hover.kind === "element";
    const physical =
      c.hover.kind === "full"
        ? (monitorHolding(c.data.monitors, p ? toPhysical(p, scale) : { x: 0, y: 0 }) ??
          c.monitorUnder(p ? toPhysical(p, scale) : { x: 0, y: 0 }))
        : c.hover.rect;
    const r = rectToPage(physical, scale);
    const colour = elementLevel && !c.data.video ? AMBER : accent;
    dimmedBox(ctx, r, page.w, page.h, colour);
    const size =
      c.hover.kind === "full"
        ? texts.fullScreenSize(physical.w, physical.h)
        : `${Math.round(physical.w)} × ${Math.round(physical.h)}`;
    const prefix =
      c.hover.kind !== "full" && c.elements.length > 1
        ? c.level === 0
          ? texts.elementHint
          : texts.elementLevel(c.level + 1, c.elements.length)
        : "";
    ctx.font = LABEL_FONT;
    const prefixWidth = prefix ? ctx.measureText(prefix).width : 0;
    const width = prefixWidth + ctx.measureText(size).width + 16;
    const x = Math.max(8, r.x);
    const y = r.y <= 32 ? r.y + 6 : r.y - 28;
    ctx.fillStyle = "rgba(15, 23, 42, 0.92)";
    ctx.fillRect(x, y, width, 22);
    ctx.globalAlpha = 0.5;
    ctx.strokeStyle = accent;
    ctx.lineWidth = 1;
    ctx.strokeRect(x + 0.5, y + 0.5, width - 1, 21);
    ctx.globalAlpha = 1;
    if (prefix) label(ctx, prefix, x + 8, y + 11, AMBER);
    label(ctx, size, x + 8 + prefixWidth, y + 11);
  }

  if (!p) return false;
  // Crosshair through the pointer, on whole device pixels.
  ctx.save();
  ctx.globalAlpha = 0.6;
  ctx.fillStyle = accent;
  ctx.fillRect(0, Math.floor(p.y * dpr) / dpr, page.w, 1 / dpr);
  ctx.fillRect(Math.floor(p.x * dpr) / dpr, 0, 1 / dpr, page.h);
  ctx.restore();

  if (c.data.locatorRing) {
    const opacity = easeOpacity(c, now);
    if (opacity > 0) {
      ctx.save();
      ctx.globalAlpha = 0.6 * opacity;
      ctx.strokeStyle = "#fff";
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(p.x, p.y, 13, 0, Math.PI * 2);
      ctx.stroke();
      ctx.restore();
    }
    if (c.moving || opacity > 0) animating = true;
  }

  if (c.pulse) {
    const t = (now - c.pulse.startMs) / 650;
    if (t < 1) {
      ctx.save();
      ctx.globalAlpha = 0.95 * (1 - t);
      ctx.strokeStyle = SKY;
      ctx.shadowColor = SKY;
      ctx.shadowBlur = 8;
      ctx.lineWidth = 2.5;
      ctx.beginPath();
      ctx.arc(c.pulse.at.x, c.pulse.at.y, 22 * (0.35 + 2.25 * t), 0, Math.PI * 2);
      ctx.stroke();
      ctx.restore();
      animating = true;
    }
  }

  if (c.data.loupe && c.image) paintLoupe(ctx, c, p, page);
  return animating;
}

function paintLoupe(
  ctx: CanvasRenderingContext2D,
  c: OverlayController,
  p: { x: number; y: number },
  page: { w: number; h: number },
): void {
  const image = c.image!;
  const scale = c.scale;
  const q = toPhysical(p, scale);
  const areaPhysical =
    monitorHolding(c.data.workAreas, q) ?? monitorHolding(c.data.monitors, q) ?? { x: 0, y: 0, w: page.w * scale, h: page.h * scale };
  const area = rectToPage(areaPhysical, scale);
  const { d, x, y } = loupeLayout(area, p);
  const cx = x + d / 2;
  const cy = y + d / 2;
  // Each image pixel is 9 physical pixels wide in the loupe.
  const span = (d * scale) / 9;
  ctx.save();
  ctx.beginPath();
  ctx.arc(cx, cy, d / 2, 0, Math.PI * 2);
  ctx.clip();
  ctx.fillStyle = "#000";
  ctx.fillRect(x, y, d, d);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(image.source, q.x - span / 2, q.y - span / 2, span, span, x, y, d, d);
  ctx.globalAlpha = 0.85;
  ctx.fillStyle = SKY;
  ctx.fillRect(x, cy, d, 1);
  ctx.fillRect(cx, y, 1, d);
  ctx.restore();
  ctx.save();
  ctx.globalAlpha = 0.85;
  ctx.strokeStyle = "#fff";
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.arc(cx, cy, d / 2 - 1, 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
  const square = Math.max(3, (d * scale * 9) / image.width);
  ctx.strokeStyle = "#fff";
  ctx.lineWidth = 1;
  ctx.strokeRect(cx - square / 2, cy - square / 2, square, square);
  const px = Math.floor(q.x);
  const py = Math.floor(q.y);
  label(ctx, `${Math.round(q.x)}, ${Math.round(q.y)}`, x, y + d + 14);
  const colour = image.pixel(px, py);
  if (colour) {
    const hex = hexColour(...colour);
    ctx.fillStyle = hex;
    ctx.fillRect(x, y + d + 26, 14, 14);
    ctx.strokeStyle = "#fff";
    ctx.strokeRect(x + 0.5, y + d + 26.5, 13, 13);
    label(ctx, hex, x + 20, y + d + 33);
  }
}

// Paints the overlay's drawings onto its canvas, sized in device pixels so
// nothing is scaled after the fact (no blur at 125 % or 150 %). Runs once per
// animation frame at most; answers whether an animation wants another frame.
//
// A frame is a scene: the dimming with its undimmed hole, then parts that
// each know their look and the boxes they cover. Only where the scene
// differs from the last frame is the canvas touched, so a drag step repaints
// the edges that moved and not the whole 4K surface. The engine counts every
// draw call's own bounds as damage (a clip does not shrink it), so those
// places are painted on a scratch canvas and copied over.
import { fitCanvas, releaseCanvas } from "./canvasSize";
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
const LABEL_FONT = "600 12px 'DejaVu Sans Mono', monospace";

export type Texts = {
  elementHint: string;
  elementLevel: (index: number, total: number) => string;
  fullScreenSize: (w: number, h: number) => string;
};

/** The frozen screen canvas's context, without alpha (see `paintImage`). */
function frozenContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext("2d", { alpha: false });
}

/**
 * Sizes both canvases for the page and writes every pixel of them, so that
 * their screen-sized buffers exist with their memory in place before a
 * session's first paint: at 4K that is two times 33 MB of fresh pages,
 * tens of milliseconds of faults, taken here while the back end still grabs
 * the screen. The frozen screen's canvas stays hidden until it is painted.
 */
export function readyCanvases(images: HTMLCanvasElement, drawings: HTMLCanvasElement, page: { w: number; h: number }, dpr: number): void {
  fitCanvas(images, page.w, page.h, dpr);
  fitCanvas(drawings, page.w, page.h, dpr);
  wipeCanvases(images, drawings);
}

/** Writes every pixel of both canvases at their size: the frozen screen's black, the drawings' clear. */
export function wipeCanvases(images: HTMLCanvasElement, drawings: HTMLCanvasElement): void {
  const image = frozenContext(images);
  if (image) {
    image.setTransform(1, 0, 0, 1, 0, 0);
    image.fillStyle = "#000";
    image.fillRect(0, 0, images.width, images.height);
  }
  const drawn = drawings.getContext("2d");
  if (drawn) {
    drawn.save();
    drawn.setTransform(1, 0, 0, 1, 0, 0);
    drawn.globalCompositeOperation = "copy";
    drawn.fillStyle = "rgba(0, 0, 0, 0)";
    drawn.fillRect(0, 0, drawings.width, drawings.height);
    drawn.restore();
  }
}

/**
 * Readies both canvases for the first session: sized to `screen` (device
 * pixels; none when unknown: one pixel) and wiped, as a session's pixels on
 * their way ready them, and each kind of drawing a first frame makes run
 * once. The engine readies a canvas's context, its fills, image copies,
 * dashes, shadows and the fonts of a label (`sample`, in the page's
 * language) the first time each is asked for, and a screen's worth of fresh
 * canvas memory costs 15 to 40 ms of page faults at 1080p: the first
 * session otherwise spent both between its pixels and its first frame. The
 * contexts are asked for as a session's paint asks for them, as a canvas
 * keeps the options of its first request.
 */
export function warmCanvases(images: HTMLCanvasElement, drawings: HTMLCanvasElement, sample: string, screen: { w: number; h: number }): void {
  releaseCanvas(images);
  releaseCanvas(drawings);
  drawEachKindOnce(images, drawings, sample);
  // Sized afterwards, the strokes go with the resize and the wipe writes the
  // buffers once.
  if (screen.w > 0 && screen.h > 0) readyCanvases(images, drawings, screen, 1);
  else wipeCanvases(images, drawings);
}

/** Each kind of drawing a first frame makes, once, at the canvases' corner. */
function drawEachKindOnce(images: HTMLCanvasElement, drawings: HTMLCanvasElement, sample: string): void {
  const image = frozenContext(images);
  if (image) {
    image.fillStyle = "#000";
    image.fillRect(0, 0, 1, 1);
    image.putImageData(new ImageData(1, 1), 0, 0);
  }
  const drawn = drawings.getContext("2d");
  if (!drawn) return;
  drawn.save();
  drawn.globalCompositeOperation = "copy";
  drawn.fillStyle = "rgba(0, 0, 0, 0.4)";
  drawn.fillRect(0, 0, 1, 1);
  drawn.globalCompositeOperation = "source-over";
  drawn.setLineDash([6, 4]);
  drawn.strokeStyle = SKY;
  drawn.strokeRect(0, 0, 1, 1);
  drawn.setLineDash([]);
  drawn.shadowColor = SKY;
  drawn.shadowBlur = 8;
  drawn.fillRect(0, 0, 1, 1);
  drawn.shadowBlur = 0;
  drawn.beginPath();
  drawn.rect(0, 0, 1, 1);
  drawn.rect(0, 0, 0.5, 0.5);
  drawn.fill("evenodd");
  drawn.imageSmoothingEnabled = false;
  drawn.drawImage(images, 0, 0, 1, 1, 0, 0, 1, 1);
  labelBox(drawn, sample, 0, 0);
  label(drawn, sample, 0, 0);
  drawn.restore();
}

/** Whether the frozen screen's canvas holds a frozen image to show. */
export function showsFrozenImage(c: OverlayController): boolean {
  return c.live && !!c.screen.image && c.data.freeze;
}

/**
 * Paints the frozen screen one image pixel per device pixel when the scales
 * agree. The canvas has no alpha: a screen is opaque, and the engine copies
 * an opaque canvas onto the page where it blends one with alpha, a pass of
 * 33 MB at 4K in every full repaint. Unpainted it is black, so the page shows
 * it only while it holds a frozen image (`showsFrozenImage`).
 */
export function paintImage(canvas: HTMLCanvasElement, c: OverlayController, dpr: number): void {
  const ctx = frozenContext(canvas);
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (c.screen.image && c.data.freeze) c.screen.image.paint(ctx, dpr / c.scale);
  else ctx.clearRect(0, 0, canvas.width, canvas.height);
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

/** The box a label's outlined text covers, drawn as `label` draws it. */
function labelBox(ctx: CanvasRenderingContext2D, text: string, x: number, y: number): Rect {
  ctx.font = LABEL_FONT;
  return { x: x - 3, y: y - 12, w: ctx.measureText(text).width + 6, h: 24 };
}

/** One thing drawn over the dimming: its look as a key, and the boxes it covers (page pixels). */
export type PartMarks = { key: string; boxes: Rect[] };

/**
 * What a frame shows, as far as repainting goes: the undimmed hole (null: no
 * dimming), the colour of the border along its inside, and the other parts.
 */
export type FrameMarks = { dpr: number; hole: Rect | null; edge: string; parts: PartMarks[] };

/** A part draws itself; `within` is the place being painted, for parts that cut their paths to it. */
type Part = PartMarks & { draw: (ctx: CanvasRenderingContext2D, within: Rect) => void };

type Scene = { hole: Rect | null; edge: string; parts: Part[]; animating: boolean };

/** The dimming around the box, and the box's border in `colour` along its inside. */
function dimmedBox(scene: Scene, box: Rect, colour: string): void {
  scene.hole = box;
  scene.edge = colour;
  const { x, y, w, h } = box;
  const inner = { x: x + 2, y: y + 2, w: Math.max(0, w - 4), h: Math.max(0, h - 4) };
  // A 2-pixel line, filled as the ring between two rectangles cut to the
  // place painted (see `ring`). Its changes are the hole's (see `dirtyRects`).
  scene.parts.push({
    key: "",
    boxes: [],
    draw: (ctx, within) => {
      ctx.fillStyle = colour;
      ring(ctx, box, inner, within);
    },
  });
}

function cut(r: Rect, within: Rect): Rect | null {
  const x = Math.max(r.x, within.x);
  const y = Math.max(r.y, within.y);
  const w = Math.min(r.x + r.w, within.x + within.w) - x;
  const h = Math.min(r.y + r.h, within.y + within.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/**
 * Fills `outer` but not `inner`, within a place a little larger than the one
 * painted. The rasteriser works across a path's whole width on every row, so
 * a tall place under a page-wide path costs as much as the whole page; cut
 * to the place, each edge that falls inside it is where it was.
 */
function ring(ctx: CanvasRenderingContext2D, outer: Rect, inner: Rect, within: Rect): void {
  const o = cut(outer, within);
  if (!o) return;
  ctx.beginPath();
  ctx.rect(o.x, o.y, o.w, o.h);
  const i = cut(inner, within);
  if (i) ctx.rect(i.x, i.y, i.w, i.h);
  ctx.fill("evenodd");
}

/** Everything outside the hole at 45 % black. */
function paintDim(ctx: CanvasRenderingContext2D, hole: Rect, page: { w: number; h: number }, within: Rect): void {
  ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
  ring(ctx, { x: 0, y: 0, w: page.w, h: page.h }, hole, within);
}

/** The dash period of the guide lines: 6 on, 4 off. */
const DASH = 10;

/**
 * The drag's two dashed guide lines through (x, y), cut to the place being
 * painted; each starts on a whole dash period, so the dashes fall where a
 * page-long stroke puts them.
 */
function guides(
  ctx: CanvasRenderingContext2D,
  accent: string,
  x: number,
  y: number,
  page: { w: number; h: number },
  within: Rect,
): void {
  const from = (at: number) => Math.max(0, Math.floor(at / DASH) * DASH);
  ctx.globalAlpha = 0.7;
  ctx.strokeStyle = accent;
  ctx.lineWidth = 1;
  ctx.setLineDash([6, 4]);
  ctx.beginPath();
  if (y + 1 > within.y && y - 1 < within.y + within.h) {
    ctx.moveTo(from(within.x), y);
    ctx.lineTo(Math.min(page.w, within.x + within.w + DASH), y);
  }
  if (x + 1 > within.x && x - 1 < within.x + within.w) {
    ctx.moveTo(x, from(within.y));
    ctx.lineTo(x, Math.min(page.h, within.y + within.h + DASH));
  }
  ctx.stroke();
}

function easeOpacity(c: OverlayController, now: number): number {
  if (c.locator.moving) {
    const t = now - c.locator.movingSinceMs;
    return t < 250 ? 0 : Math.min(1, (t - 250) / 200);
  }
  const t = now - c.locator.stillSinceMs;
  return Math.max(0, 1 - t / 140);
}

function overlayScene(
  ctx: CanvasRenderingContext2D,
  c: OverlayController,
  page: { w: number; h: number },
  dpr: number,
  texts: Texts,
  now: number,
): Scene {
  const parts: Part[] = [];
  const scene: Scene = { hole: null, edge: "", parts, animating: false };
  if (!c.live || c.busy || c.text.result) return scene;
  const scale = c.scale;
  const accent = c.data.video ? RED : SKY;

  const box = c.drag.active ? dragBox(c.drag.start, c.drag.end) : null;
  if (box && box.w > 0 && box.h > 0) {
    dimmedBox(scene, box, accent);
    const lineX = Math.round(c.drag.end.x) + 0.5;
    const lineY = Math.round(c.drag.end.y) + 0.5;
    const clamp = c.clamp.shown ? c.clamp.edges : null;
    // The guide lines are marked apart, so a move along one axis repaints
    // one page-long strip, not two; they are stroked as one path, so their
    // crossing is painted once.
    const noop = () => {};
    parts.push(
      { key: `row ${accent} ${lineY} ${page.w}`, boxes: [{ x: 0, y: lineY - 1, w: page.w, h: 2 }], draw: noop },
      { key: `column ${accent} ${lineX} ${page.h}`, boxes: [{ x: lineX - 1, y: 0, w: 2, h: page.h }], draw: noop },
      { key: "", boxes: [], draw: (ctx, within) => guides(ctx, accent, lineX, lineY, page, within) },
    );
    if (clamp) {
      const e = clamp;
      parts.push({
        key: `clamp ${accent} ${e.left} ${e.top} ${e.right} ${e.bottom}`,
        boxes: [{ x: e.left - 1, y: e.top - 1, w: e.right - e.left + 2, h: e.bottom - e.top + 2 }],
        draw: (ctx) => {
          ctx.globalAlpha = 0.5;
          ctx.strokeStyle = accent;
          ctx.lineWidth = 1;
          ctx.setLineDash([6, 4]);
          ctx.strokeRect(e.left + 0.5, e.top + 0.5, e.right - e.left - 1, e.bottom - e.top - 1);
        },
      });
    }
    const at = sizeLabelPosition(c.drag.start, c.drag.end, box, page);
    const text = `${Math.round(box.w * scale)} × ${Math.round(box.h * scale)}`;
    parts.push({
      key: `size ${text} ${at.x} ${at.y}`,
      boxes: [{ x: at.x, y: at.y, w: 100, h: 26 }, labelBox(ctx, text, at.x + 8, at.y + 13)],
      draw: (ctx) => {
        ctx.fillStyle = "rgba(15, 23, 42, 0.92)";
        ctx.fillRect(at.x, at.y, 100, 26);
        label(ctx, text, at.x + 8, at.y + 13);
      },
    });
    return scene;
  }

  if (c.scroll.rect) {
    const r = c.scroll.rect;
    dimmedBox(scene, r, SKY);
    const barH = Math.min(40, r.h);
    const bars = [r.x, r.x + r.w].map((x) => ({ x: x - 2, y: r.y + (r.h - barH) / 2, w: 4, h: barH }));
    parts.push({
      key: `bars ${JSON.stringify(bars)}`,
      boxes: bars.map((b) => ({ x: b.x - 1, y: b.y - 1, w: b.w + 2, h: b.h + 2 })),
      draw: (ctx) => {
        ctx.fillStyle = SKY;
        for (const b of bars) ctx.fillRect(b.x, b.y, b.w, b.h);
      },
    });
    return scene;
  }

  const p = c.locator.pointer;
  const frame = c.videoSize.frame();
  if (frame) {
    const f = rectToPage(frame, scale);
    dimmedBox(scene, f, SKY);
    const text = `${frame.w} × ${frame.h}`;
    const lx = f.x + 4;
    const ly = Math.max(10, f.y - 12);
    parts.push({
      key: `frame ${text} ${lx} ${ly}`,
      boxes: [labelBox(ctx, text, lx, ly)],
      draw: (ctx) => label(ctx, text, lx, ly),
    });
  } else if (c.targets.hover) {
    const elementLevel = c.targets.hover.kind === "element";
    const physical =
      c.targets.hover.kind === "full"
        ? (monitorHolding(c.data.monitors, p ? toPhysical(p, scale) : { x: 0, y: 0 }) ??
          c.monitorUnder(p ? toPhysical(p, scale) : { x: 0, y: 0 }))
        : c.targets.hover.rect;
    const r = rectToPage(physical, scale);
    const colour = elementLevel && !c.data.video ? AMBER : accent;
    dimmedBox(scene, r, colour);
    const size =
      c.targets.hover.kind === "full"
        ? texts.fullScreenSize(physical.w, physical.h)
        : `${Math.round(physical.w)} × ${Math.round(physical.h)}`;
    const prefix =
      c.targets.hover.kind !== "full" && c.targets.elements.length > 1
        ? c.targets.level === 0
          ? texts.elementHint
          : texts.elementLevel(c.targets.level + 1, c.targets.elements.length)
        : "";
    ctx.font = LABEL_FONT;
    const prefixWidth = prefix ? ctx.measureText(prefix).width : 0;
    const width = prefixWidth + ctx.measureText(size).width + 16;
    const x = Math.max(8, r.x);
    const y = r.y <= 32 ? r.y + 6 : r.y - 28;
    parts.push({
      key: `hover ${accent} ${prefix} ${size} ${x} ${y}`,
      boxes: [{ x: x - 3, y: y - 3, w: width + 6, h: 28 }],
      draw: (ctx) => {
        ctx.fillStyle = "rgba(15, 23, 42, 0.92)";
        ctx.fillRect(x, y, width, 22);
        ctx.globalAlpha = 0.5;
        ctx.strokeStyle = accent;
        ctx.lineWidth = 1;
        ctx.strokeRect(x + 0.5, y + 0.5, width - 1, 21);
        ctx.globalAlpha = 1;
        if (prefix) label(ctx, prefix, x + 8, y + 11, AMBER);
        label(ctx, size, x + 8 + prefixWidth, y + 11);
      },
    });
  }

  if (!p) return scene;
  // Crosshair through the pointer, on whole device pixels.
  const crossX = Math.floor(p.x * dpr) / dpr;
  const crossY = Math.floor(p.y * dpr) / dpr;
  parts.push({
    key: `pointer ${accent} ${crossX} ${crossY} ${page.w} ${page.h}`,
    boxes: [
      { x: 0, y: crossY, w: page.w, h: 1 / dpr },
      { x: crossX, y: 0, w: 1 / dpr, h: page.h },
    ],
    draw: (ctx) => {
      ctx.globalAlpha = 0.6;
      ctx.fillStyle = accent;
      ctx.fillRect(0, crossY, page.w, 1 / dpr);
      ctx.fillRect(crossX, 0, 1 / dpr, page.h);
    },
  });

  if (c.data.locatorRing) {
    const opacity = easeOpacity(c, now);
    if (opacity > 0) {
      parts.push({
        key: `ring ${p.x} ${p.y} ${opacity}`,
        boxes: [{ x: p.x - 15, y: p.y - 15, w: 30, h: 30 }],
        draw: (ctx) => {
          ctx.globalAlpha = 0.6 * opacity;
          ctx.strokeStyle = "#fff";
          ctx.lineWidth = 1.5;
          ctx.beginPath();
          ctx.arc(p.x, p.y, 13, 0, Math.PI * 2);
          ctx.stroke();
        },
      });
    }
    if (c.locator.moving || opacity > 0) scene.animating = true;
  }

  if (c.locator.pulse) {
    const t = (now - c.locator.pulse.startMs) / 650;
    if (t < 1) {
      const at = c.locator.pulse.at;
      const radius = 22 * (0.35 + 2.25 * t);
      // The glow reaches about twice its blur beyond the stroke.
      const reach = radius + 2 + 20;
      parts.push({
        key: `pulse ${at.x} ${at.y} ${t}`,
        boxes: [{ x: at.x - reach, y: at.y - reach, w: 2 * reach, h: 2 * reach }],
        draw: (ctx) => {
          ctx.globalAlpha = 0.95 * (1 - t);
          ctx.strokeStyle = SKY;
          ctx.shadowColor = SKY;
          ctx.shadowBlur = 8;
          ctx.lineWidth = 2.5;
          ctx.beginPath();
          ctx.arc(at.x, at.y, radius, 0, Math.PI * 2);
          ctx.stroke();
        },
      });
      scene.animating = true;
    }
  }

  if (c.data.loupe && c.screen.image) parts.push(loupe(ctx, c, p, page));
  return scene;
}

function loupe(
  measure: CanvasRenderingContext2D,
  c: OverlayController,
  p: { x: number; y: number },
  page: { w: number; h: number },
): Part {
  const image = c.screen.image!;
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
  const square = Math.max(3, (d * scale * 9) / image.width);
  const px = Math.floor(q.x);
  const py = Math.floor(q.y);
  const where = `${Math.round(q.x)}, ${Math.round(q.y)}`;
  const colour = image.pixel(px, py);
  const hex = colour ? hexColour(...colour) : "";
  const below = labelBox(measure, where, x, y + d + 14);
  const hexBox = hex ? labelBox(measure, hex, x + 20, y + d + 33) : below;
  const right = Math.max(x + d + 2, below.x + below.w, hexBox.x + hexBox.w);
  return {
    // The lens shows the image around the pointer, so it changes with every move.
    key: `loupe ${c.screen.paints} ${q.x} ${q.y} ${x} ${y} ${d} ${hex}`,
    boxes: [{ x: x - 3, y: y - 3, w: right - x + 6, h: d + 50 }],
    draw: (ctx) => {
      ctx.save();
      ctx.beginPath();
      ctx.arc(cx, cy, d / 2, 0, Math.PI * 2);
      ctx.clip();
      ctx.fillStyle = "#000";
      ctx.fillRect(x, y, d, d);
      ctx.imageSmoothingEnabled = false;
      // Only the few pixels under the lens are read from the image.
      image.drawArea(ctx, q.x - span / 2, q.y - span / 2, span, span, x, y, d, d);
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
      ctx.strokeStyle = "#fff";
      ctx.lineWidth = 1;
      ctx.strokeRect(cx - square / 2, cy - square / 2, square, square);
      label(ctx, where, x, y + d + 14);
      if (colour) {
        ctx.fillStyle = hex;
        ctx.fillRect(x, y + d + 26, 14, 14);
        ctx.strokeStyle = "#fff";
        ctx.strokeRect(x + 0.5, y + d + 26.5, 13, 13);
        label(ctx, hex, x + 20, y + d + 33);
      }
    },
  };
}

function marksOf(scene: Scene, dpr: number): FrameMarks {
  const parts = scene.parts.filter((p) => p.boxes.length > 0).map(({ key, boxes }) => ({ key, boxes }));
  return { dpr, hole: scene.hole, edge: scene.edge, parts };
}

function area(r: Rect): number {
  return r.w * r.h;
}

function union(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.max(a.x + a.w, b.x + b.w) - x, h: Math.max(a.y + a.h, b.y + b.h) - y };
}

function intersects(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/** The parts of `a` outside `b`: up to four bands. */
export function subtractRect(a: Rect, b: Rect): Rect[] {
  if (area(a) <= 0) return [];
  if (!intersects(a, b)) return [a];
  const out: Rect[] = [];
  const top = Math.max(a.y, b.y);
  const bottom = Math.min(a.y + a.h, b.y + b.h);
  if (b.y > a.y) out.push({ x: a.x, y: a.y, w: a.w, h: b.y - a.y });
  if (b.y + b.h < a.y + a.h) out.push({ x: a.x, y: b.y + b.h, w: a.w, h: a.y + a.h - (b.y + b.h) });
  if (b.x > a.x) out.push({ x: a.x, y: top, w: b.x - a.x, h: bottom - top });
  if (b.x + b.w < a.x + a.w) out.push({ x: b.x + b.w, y: top, w: a.x + a.w - (b.x + b.w), h: bottom - top });
  return out;
}

/** At most this many places are repainted in a frame; more are merged. */
const MOST_RECTS = 8;
/**
 * Two places merge when their bounds waste no more than this many device
 * pixels: the engine paints a few extra pixels faster than it tracks many
 * scattered rectangles (past a handful it repaints their whole bounds).
 */
const CHEAP_WASTE = 32 * 1024;
/** How far the hole's border reaches from its edge, with a pixel to spare. */
const BORDER = 3;

function edgesOf(r: Rect): Rect[] {
  return [
    { x: r.x, y: r.y, w: r.w, h: 0 },
    { x: r.x, y: r.y + r.h, w: r.w, h: 0 },
    { x: r.x, y: r.y, w: 0, h: r.h },
    { x: r.x + r.w, y: r.y, w: 0, h: r.h },
  ];
}

/**
 * Gathers rectangles: two merge when their bounds cover few more pixels
 * than both did (overlapping strips of one line, a line beside a strip),
 * then the closest pairs until few are left. An L of two long strips stays
 * two strips, not the box around it.
 */
export function mergeRects(rects: Rect[], most = MOST_RECTS): Rect[] {
  const out = rects.filter((r) => r.w > 0 && r.h > 0).map((r) => ({ ...r }));
  const merge = (limit: (waste: number) => boolean): boolean => {
    let best: [number, number, number] | null = null;
    for (let i = 0; i < out.length; i++)
      for (let j = i + 1; j < out.length; j++) {
        const waste = area(union(out[i]!, out[j]!)) - area(out[i]!) - area(out[j]!);
        if (limit(waste) && (!best || waste < best[2])) best = [i, j, waste];
      }
    if (!best) return false;
    out[best[0]] = union(out[best[0]]!, out[best[1]]!);
    out.splice(best[1], 1);
    return true;
  };
  while (merge((waste) => waste <= CHEAP_WASTE));
  while (out.length > most && merge(() => true));
  return out;
}

/**
 * The device-pixel rectangles to repaint between two frames, or null when the
 * whole canvas should be: the dimming came or went, the scale changed, or the
 * places together cover most of the canvas.
 */
export function dirtyRects(before: FrameMarks, after: FrameMarks, canvas: { w: number; h: number }): Rect[] | null {
  if (before.dpr !== after.dpr || (before.hole === null) !== (after.hole === null)) return null;
  const dpr = after.dpr;
  const places: Rect[] = [];
  if (before.hole && after.hole) {
    // The border lies within 2 pixels inside the hole's edge, so it changes
    // where the hole does, give or take those pixels.
    const pieces = [...subtractRect(before.hole, after.hole), ...subtractRect(after.hole, before.hole)];
    if (before.edge !== after.edge) pieces.push(...edgesOf(before.hole), ...edgesOf(after.hole));
    places.push(...pieces.map((r) => ({ x: r.x - BORDER, y: r.y - BORDER, w: r.w + 2 * BORDER, h: r.h + 2 * BORDER })));
  }
  const seen = (marks: FrameMarks) => {
    const counts = new Map<string, number>();
    for (const part of marks.parts) counts.set(part.key, (counts.get(part.key) ?? 0) + 1);
    return counts;
  };
  const changed = (from: FrameMarks, to: FrameMarks) => {
    const left = seen(to);
    for (const part of from.parts) {
      const n = left.get(part.key) ?? 0;
      if (n > 0) left.set(part.key, n - 1);
      else places.push(...part.boxes);
    }
  };
  changed(before, after);
  changed(after, before);
  // Out to whole device pixels, with one more for antialiased edges.
  const device: Rect[] = [];
  for (const r of places) {
    const x0 = Math.max(0, Math.floor(r.x * dpr) - 1);
    const y0 = Math.max(0, Math.floor(r.y * dpr) - 1);
    const x1 = Math.min(canvas.w, Math.ceil((r.x + r.w) * dpr) + 1);
    const y1 = Math.min(canvas.h, Math.ceil((r.y + r.h) * dpr) + 1);
    if (x1 > x0 && y1 > y0) device.push({ x: x0, y: y0, w: x1 - x0, h: y1 - y0 });
  }
  const merged = mergeRects(device);
  const covered = merged.reduce((sum, r) => sum + area(r), 0);
  return covered > (canvas.w * canvas.h) / 2 ? null : merged;
}

/** Draws the parts of the scene that reach into `place` (page pixels). */
function drawScene(ctx: CanvasRenderingContext2D, scene: Scene, page: { w: number; h: number }, place: Rect): void {
  // Cut paths stay wider than the place, so no cut edge falls inside it.
  const within = { x: place.x - 2, y: place.y - 2, w: place.w + 4, h: place.h + 4 };
  if (scene.hole) paintDim(ctx, scene.hole, page, within);
  for (const part of scene.parts) {
    if (part.boxes.length > 0 && !part.boxes.some((b) => intersects(b, place))) continue;
    ctx.save();
    part.draw(ctx, within);
    ctx.restore();
  }
}

/** Paints the drawings frame after frame, touching only what changed since the last one. */
export class OverlayPainter {
  private last: FrameMarks | null = null;
  private scratch: HTMLCanvasElement | null = null;

  /** The next frame repaints the whole canvas (after it was resized). */
  invalidate(): void {
    this.last = null;
  }

  /** Frees the scratch canvas's buffer; the next frame repaints the whole canvas. */
  release(): void {
    this.last = null;
    if (this.scratch) releaseCanvas(this.scratch);
  }

  paint(
    canvas: HTMLCanvasElement,
    c: OverlayController,
    page: { w: number; h: number },
    dpr: number,
    texts: Texts,
    now: number,
  ): boolean {
    const ctx = canvas.getContext("2d");
    if (!ctx) return false;
    const scene = overlayScene(ctx, c, page, dpr, texts, now);
    const marks = marksOf(scene, dpr);
    const dirty = this.last ? dirtyRects(this.last, marks, { w: canvas.width, h: canvas.height }) : null;
    this.last = marks;
    if (!dirty) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      drawScene(ctx, scene, page, { x: 0, y: 0, w: page.w, h: page.h });
      return scene.animating;
    }
    for (const r of dirty) this.repaint(ctx, r, scene, page, dpr);
    return scene.animating;
  }

  /** Draws the scene within one device-pixel rectangle on the scratch canvas, then puts it in place. */
  private repaint(ctx: CanvasRenderingContext2D, r: Rect, scene: Scene, page: { w: number; h: number }, dpr: number): void {
    // Sized to the rectangle: the engine copies a canvas it draws from whole.
    const scratch = (this.scratch ??= document.createElement("canvas"));
    if (scratch.width !== r.w || scratch.height !== r.h) {
      scratch.width = r.w;
      scratch.height = r.h;
    }
    const s = scratch.getContext("2d");
    if (!s) return;
    s.setTransform(1, 0, 0, 1, 0, 0);
    s.clearRect(0, 0, r.w, r.h);
    s.save();
    s.beginPath();
    s.rect(0, 0, r.w, r.h);
    s.clip();
    // Whole device pixels apart from the canvas's own origin: the same pixels as a full paint.
    s.setTransform(dpr, 0, 0, dpr, -r.x, -r.y);
    drawScene(s, scene, page, { x: r.x / dpr, y: r.y / dpr, w: r.w / dpr, h: r.h / dpr });
    s.restore();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(r.x, r.y, r.w, r.h);
    ctx.drawImage(scratch, 0, 0, r.w, r.h, r.x, r.y, r.w, r.h);
  }
}

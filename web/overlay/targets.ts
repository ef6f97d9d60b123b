import type { OverlayContext } from "./context";
import { clampLevel, rectKey, toPhysical, windowAt, type Point, type Rect, type WindowRect } from "./geometry";

export type Hover = { kind: "window"; rect: WindowRect } | { kind: "element"; rect: Rect } | { kind: "full" } | null;

/**
 * What a click would take: the window under the pointer, else the whole
 * monitor, or (with the element focus) one of the nested rectangles the
 * back end reports under a resting pointer, walked by level with the wheel.
 */
export class ClickTargets {
  hover: Hover = null;
  elements: Rect[] = [];
  level = 0;
  private elementKey = "";
  private elementSeq = 0;
  private timer = 0;

  constructor(private ctx: OverlayContext) {}

  reset(): void {
    this.hover = null;
    this.elements = [];
    this.level = 0;
    this.elementKey = "";
  }

  stop(): void {
    this.ctx.env.clearTimer(this.timer);
  }

  windowAt(p: Point): WindowRect | null {
    return windowAt(this.ctx.data.windows, p, this.ctx.scale, this.ctx.env.page());
  }

  /** The element at the level, else the window under the pointer, else the whole screen. */
  levelTarget(): Hover {
    if (this.level > 0 && this.elements[this.level]) return { kind: "element", rect: this.elements[this.level]! };
    const pointer = this.ctx.pointer;
    const w = pointer ? this.windowAt(pointer) : null;
    return w ? { kind: "window", rect: w } : { kind: "full" };
  }

  setLevel(level: number): void {
    this.level = clampLevel(level, this.elements.length);
    this.hover = this.levelTarget();
    this.ctx.changed();
  }

  /**
   * Asks for the rectangles under the pointer once it rests 70 ms; an
   * answer that is not the latest, or comes when `stale()` says so, is dropped.
   */
  requestElements(stale: () => boolean): void {
    const { ctx } = this;
    if (!ctx.data.elementFocus || !ctx.pointer) return;
    ctx.env.clearTimer(this.timer);
    this.timer = ctx.env.setTimer(() => {
      if (!ctx.pointer) return;
      const seq = ++this.elementSeq;
      const q = toPhysical(ctx.pointer, ctx.scale);
      ctx.env
        .invoke("element_rects_at", { x: Math.round(q.x), y: Math.round(q.y) })
        .then((list) => {
          if (seq !== this.elementSeq || stale()) return;
          const rects = list.map(([x, y, w, h]) => ({ x, y, w, h }));
          this.elements = rects;
          if (rects.length === 0) return;
          const key = rectKey(rects[0]!);
          if (key !== this.elementKey) {
            this.elementKey = key;
            this.level = 0;
          }
          this.setLevel(this.level);
        })
        .catch(() => {});
    }, 70);
  }
}

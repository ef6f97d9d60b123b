import type { OverlayContext } from "./context";
import { fitToContent, withDraggedEdge, withTypedWidth, type Corner, type Rect } from "./geometry";

export type ScrollRect = Rect & { corner: Corner };

/**
 * The scroll mode's width editor: after a drag, the strip to scroll stays
 * up with its two side edges to drag and its width in physical pixels to
 * type; confirming fits it to the browser content under it.
 */
export class ScrollWidthEditor {
  rect: ScrollRect | null = null;
  widthText = "";
  private widthFocused = false;

  constructor(
    private ctx: OverlayContext,
    private commit: (r: Rect, corner: Corner) => void,
  ) {}

  reset(): void {
    this.rect = null;
    this.widthText = "";
    this.widthFocused = false;
  }

  open(rect: ScrollRect): void {
    this.rect = rect;
    this.widthText = String(Math.round(rect.w * this.ctx.scale));
    this.ctx.changed();
  }

  private set(next: ScrollRect): void {
    this.rect = next;
    if (!this.widthFocused) this.widthText = String(Math.round(next.w * this.ctx.scale));
    this.ctx.changed();
  }

  dragEdge(side: "left" | "right", pointerX: number): void {
    if (this.rect) this.set(withDraggedEdge(this.rect, side, pointerX, this.ctx.env.page().w));
  }

  typeWidth(text: string): void {
    this.widthText = text;
    const next = this.rect && withTypedWidth(this.rect, text, this.ctx.scale, this.ctx.env.page().w);
    if (next) this.rect = next;
    this.ctx.changed();
  }

  focusWidth(focused: boolean): void {
    this.widthFocused = focused;
    if (!focused && this.rect) this.widthText = String(Math.round(this.rect.w * this.ctx.scale));
    this.ctx.changed();
  }

  confirm(): void {
    const { ctx } = this;
    const r = this.rect;
    if (!r) return;
    this.rect = null;
    ctx.occupy();
    ctx.changed();
    const scale = ctx.scale;
    const phys = {
      x: Math.round(r.x * scale),
      y: Math.round(r.y * scale),
      w: Math.round(r.w * scale),
      h: Math.round(r.h * scale),
    };
    ctx.env
      .invoke("browser_content_rect_at", { x: Math.round(phys.x + phys.w / 2), y: Math.round(phys.y + phys.h / 2) })
      .catch(() => [] as number[])
      .then((content) => this.commit(fitToContent(phys, content), r.corner));
  }
}

import type { OverlayContext } from "./context";
import { fixedFrame, monitorHolding, pagePhysical, toPhysical, type Rect, type Size } from "./geometry";

/**
 * The video mode's fixed frame size, chosen from its menu and kept for the
 * life of the page, and whether the full-screen key is held.
 */
export class VideoSize {
  size: Size | null = null;
  menuOpen = false;
  fullKeyHeld = false;

  constructor(private ctx: OverlayContext) {}

  toggleMenu(): void {
    this.menuOpen = !this.menuOpen;
    this.ctx.changed();
  }

  choose(size: Size | null): void {
    this.size = size;
    this.menuOpen = false;
    this.ctx.changed();
  }

  setFullKeyHeld(held: unknown): void {
    this.fullKeyHeld = held === true;
    this.ctx.changed();
  }

  /** The fixed recording frame under the pointer (physical), when a size is chosen. */
  frame(): Rect | null {
    const { ctx } = this;
    if (!ctx.data.video || !this.size || !ctx.pointer) return null;
    const q = toPhysical(ctx.pointer, ctx.scale);
    return fixedFrame(this.size, q, monitorHolding(ctx.data.monitors, q) ?? pagePhysical(ctx.env.page(), ctx.scale));
  }
}

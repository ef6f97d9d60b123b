import type { Modifiers, OverlayContext } from "./context";
import { clampEdgesAt, clampPoint, clipRect, type Edges, type Point } from "./geometry";
import { modifierHeld } from "./session";

/**
 * The clamp modifier: held while the pointer rests, it clips the cursor to
 * the window under it; held during a drag, it keeps the drag's corner inside
 * the window the press was on. `armed` while clipped before a press.
 */
export class EdgeClamp {
  armed = false;
  edges: Edges | null = null;
  shown = false;

  constructor(private ctx: OverlayContext) {}

  /** Asks the back end to hold the cursor inside `edges` (page pixels), or to free it. */
  clip(edges: Edges | null): void {
    this.ctx.ignore(this.ctx.env.invoke("set_region_cursor_clip", { rect: edges ? clipRect(edges, this.ctx.scale) : null }));
  }

  reset(): void {
    this.armed = false;
    this.edges = null;
    this.shown = false;
  }

  /** The modifiers as they stand while no drag runs, with the pointer at `pointer`. */
  update(m: Modifiers, pointer: Point | null, dragging: boolean): void {
    if (dragging || !pointer) return;
    const { data, env, scale } = this.ctx;
    const held = modifierHeld(data.clampModifier, m);
    if (held && !this.armed) {
      const edges = clampEdgesAt(data.windows, data.monitors, pointer, scale, env.page());
      if (!edges) return;
      this.armed = true;
      this.edges = edges;
      this.shown = true;
      this.clip(edges);
      this.ctx.requestDraw();
    } else if (!held && this.armed) {
      this.armed = false;
      this.edges = null;
      this.shown = false;
      this.clip(null);
      this.ctx.requestDraw();
    }
  }

  /** A press at `p` starts a drag: the edges it may be held in are those armed, else the window's under it. */
  pressAt(p: Point): void {
    const { data, env, scale } = this.ctx;
    if (!this.armed) this.edges = clampEdgesAt(data.windows, data.monitors, p, scale, env.page());
    this.armed = false;
  }

  /** A drag step to `p`: held inside the edges while the modifier is. */
  dragTo(p: Point, m: Modifiers): Point {
    const held = modifierHeld(this.ctx.data.clampModifier, m) && this.edges !== null;
    const at = held ? clampPoint(p, this.edges!) : p;
    if (held !== this.shown) {
      this.shown = held;
      this.clip(held ? this.edges : null);
    }
    return at;
  }

  /** The drag is over: the cursor goes free. */
  dragEnded(): void {
    if (this.shown) this.clip(null);
    this.shown = false;
    this.armed = false;
  }
}

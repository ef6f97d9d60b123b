import type { OverlayContext } from "./context";
import { geometryRight, largestRightEdge, type Point } from "./geometry";

/**
 * The geometry gate: a page not yet at the session's size takes no presses
 * and places no pointer, since only a page of that size turns physical
 * pixels into its own. It asks the back end to place the window again every
 * 200 ms and opens when the size is right, or after 1.5 s regardless.
 */
export class GeometryGate {
  open = true;
  /** The pointer the back end told while the gate was shut, in physical pixels. */
  private told: Point | null = null;

  constructor(
    private ctx: OverlayContext,
    private placePointer: (physical: Point) => void,
  ) {}

  reset(): void {
    this.told = null;
  }

  hold(physical: Point): void {
    this.told = physical;
  }

  run(): void {
    const { ctx } = this;
    const page = () => ctx.env.page();
    const right = () => geometryRight(ctx.data.monitors, page().w, ctx.env.dpr());
    if (right()) {
      this.open = true;
      return;
    }
    this.open = false;
    const seq = ctx.sessionSeq;
    const started = ctx.env.now();
    let lastNudge = started;
    ctx.ignore(ctx.env.invoke("overlay_renudge"));
    const test = () => {
      if (seq !== ctx.sessionSeq || this.open) return;
      const now = ctx.env.now();
      if (right()) {
        this.open = true;
      } else if (now - started >= 1500) {
        const p = page();
        const expect = largestRightEdge(ctx.data.monitors);
        ctx.ignore(ctx.env.invoke("overlay_geom_diag", { msg: `L201 gate TIMEOUT inner=${p.w}x${p.h} expect=${expect}` }));
        this.open = true;
      } else {
        if (now - lastNudge >= 200) {
          lastNudge = now;
          ctx.ignore(ctx.env.invoke("overlay_renudge"));
        }
        ctx.env.frame(test);
        return;
      }
      const told = this.told;
      this.told = null;
      if (told) this.placePointer(told);
      ctx.changed();
    };
    ctx.env.frame(test);
  }
}

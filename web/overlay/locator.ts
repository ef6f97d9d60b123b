import type { OverlayContext } from "./context";
import type { Point } from "./geometry";

/**
 * The pointer and the locator drawn around it: whether it moves (still
 * 200 ms after its last move) and since when, and the one pulse a session
 * shows 120 ms after its first move.
 */
export class PointerLocator {
  pointer: Point | null = null;
  seen = false;
  moving = false;
  movingSinceMs = 0;
  stillSinceMs = 0;
  pulse: { at: Point; startMs: number } | null = null;
  pulseFired = false;
  private timers = { still: 0, pulse: 0 };

  constructor(private ctx: OverlayContext) {}

  reset(): void {
    this.pointer = null;
    this.seen = false;
    this.moving = false;
    this.pulse = null;
    this.pulseFired = false;
  }

  stop(): void {
    for (const id of Object.values(this.timers)) this.ctx.env.clearTimer(id);
  }

  moved(p: Point): void {
    const { env } = this.ctx;
    this.pointer = p;
    const now = env.now();
    if (!this.moving) this.movingSinceMs = now;
    this.moving = true;
    env.clearTimer(this.timers.still);
    this.timers.still = env.setTimer(() => {
      this.moving = false;
      this.stillSinceMs = env.now();
      this.ctx.requestDraw();
    }, 200);
    this.seen = true;
    if (this.ctx.data.locatorPulse && !this.pulseFired) {
      this.pulseFired = true;
      this.timers.pulse = env.setTimer(() => {
        if (this.pointer) this.pulse = { at: this.pointer, startMs: env.now() };
        this.ctx.requestDraw();
      }, 120);
    }
  }
}

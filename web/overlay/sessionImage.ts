import type { OverlayContext } from "./context";
import type { FrozenPixels } from "./frozenImage";

/**
 * How long a session's first frame waits for the pointer once its image is
 * there. The window comes on glass with that frame, and one without the
 * pointer lacks the frame, the guides and the loupe, which then follow in
 * a second screen-sized paint. The back end tells the page where the
 * pointer is right after the session's event, so the wait ends at once
 * unless the pointer is on no monitor of the session.
 */
export const POINTER_WAIT_MS = 150;

/**
 * The session's frozen screen, which the page paints itself and the loupe
 * magnifies: asked for when the session starts, asked for again when the
 * session's event is told again and it did not load, and freed when the
 * session goes. `paints` moves on whenever it must be painted again.
 */
export class SessionImage {
  image: FrozenPixels | null = null;
  paints = 0;
  // `get_frozen_image`'s answer names the image by its own number: with the
  // session's event it tells a repeat of the event from a new session.
  private answer: string | null = null;
  private loading = false;
  private pointerWaitOver = false;
  private timer = 0;

  constructor(private ctx: OverlayContext) {}

  wanted(): boolean {
    return this.ctx.data.loupe || this.ctx.data.freeze;
  }

  /** Frees the picture; the screen is painted again without it. */
  drop(): void {
    this.image?.release?.();
    this.image = null;
    this.paints++;
  }

  /** Forgets which image was asked for, so the next answer is a new one. */
  forget(): void {
    this.answer = null;
    this.loading = false;
  }

  reset(): void {
    this.pointerWaitOver = false;
  }

  stop(): void {
    this.ctx.env.clearTimer(this.timer);
  }

  /** The image is there and the pointer's place is not, for at most `POINTER_WAIT_MS`. */
  waitsForPointer(): boolean {
    return this.image !== null && this.ctx.pointer === null && !this.pointerWaitOver;
  }

  /** Asks for the image of session `seq`. */
  fetch(seq: number): void {
    const { ctx } = this;
    this.loading = true;
    ctx.env
      .invoke("get_frozen_image")
      .then((answer) => {
        if (seq === ctx.sessionSeq) this.load(seq, answer);
      })
      .catch((error) => {
        if (seq === ctx.sessionSeq) this.loading = false;
        ctx.env.log("frozen image not loaded", error);
      });
  }

  /**
   * The session's event told again: the image is loaded if it is not yet,
   * and painted again; an answer naming another image means another session
   * (`newSession`).
   */
  repeat(seq: number, newSession: () => void): void {
    const { ctx } = this;
    ctx.env
      .invoke("get_frozen_image")
      .then((answer) => {
        if (seq !== ctx.sessionSeq) return;
        if (this.answer !== null && answer !== this.answer) {
          newSession();
          return;
        }
        if (!this.image && !this.loading) this.load(seq, answer);
        this.paints++;
        ctx.changed();
      })
      .catch((error) => ctx.env.log("frozen image not loaded", error));
  }

  private load(seq: number, answer: string): void {
    const { ctx } = this;
    this.answer = answer;
    this.loading = true;
    ctx.env
      .loadImage(answer)
      .then((image) => {
        if (seq !== ctx.sessionSeq) {
          image.release?.();
          return;
        }
        this.image = image;
        this.paints++;
        if (!ctx.pointer)
          this.timer = ctx.env.setTimer(() => {
            this.pointerWaitOver = true;
            ctx.requestDraw();
          }, POINTER_WAIT_MS);
        ctx.changed();
      })
      .catch((error) => ctx.env.log("frozen image not loaded", error))
      .finally(() => {
        if (seq === ctx.sessionSeq) this.loading = false;
      });
  }
}

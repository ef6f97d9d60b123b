import type { OverlayContext } from "./context";
import type { Point } from "./geometry";

export type ResultMode = "ocr" | "translate" | "error";
export type RegionArgs = { x: number; y: number; width: number; height: number };

/**
 * The text modes: one recognition or translation request at a time, then
 * its text (or its error) in a panel the user can move, copy from (the
 * selection, else the whole text) and close.
 */
export class TextResult {
  working: "ocr" | "translate" | null = null;
  result: { text: string; mode: ResultMode } | null = null;
  offset: Point = { x: 0, y: 0 };
  copied = false;
  private inFlight = false;
  private timer = 0;

  constructor(private ctx: OverlayContext) {}

  reset(): void {
    this.working = null;
    this.inFlight = false;
    this.result = null;
    this.copied = false;
  }

  stop(): void {
    this.ctx.env.clearTimer(this.timer);
  }

  request(mode: "ocr" | "translate", args: RegionArgs): void {
    const { ctx } = this;
    if (this.inFlight) return;
    this.inFlight = true;
    this.working = mode;
    ctx.busy = true;
    ctx.changed();
    const request: Promise<{ original: string; shown: string }> =
      mode === "translate"
        ? ctx.env.invoke("translate_region", args).then((r) => ({ original: r.original, shown: r.translated }))
        : ctx.env.invoke("ocr_region", args).then((text) => ({ original: text, shown: text }));
    request
      .then(({ original, shown }) => {
        if (original.trim() === "") this.show(ctx.env.translate("capture.overlay.noTextFound"), "error");
        else this.show(shown, mode);
      })
      .catch((error) => {
        const text = String(error);
        if (!text.startsWith("[stale-confirm]")) this.show(text, "error");
      })
      .finally(() => {
        this.inFlight = false;
        this.working = null;
        ctx.changed();
      });
  }

  private show(text: string, mode: ResultMode): void {
    const { ctx } = this;
    ctx.occupy();
    this.copied = false;
    this.offset = { x: 0, y: 0 };
    this.result = { text, mode };
    ctx.changed();
    ctx.env.invoke("enter_result_phase").catch((error) => ctx.env.log("enter_result_phase failed", error));
  }

  copy(): void {
    const { ctx } = this;
    if (!this.result) return;
    const selected = ctx.env.selectedText();
    const text = selected.trim() !== "" ? selected : this.result.text;
    ctx.env
      .invoke("set_clipboard_text", { text, feedback: true })
      .then(() => {
        this.copied = true;
        ctx.env.clearTimer(this.timer);
        this.timer = ctx.env.setTimer(() => {
          this.copied = false;
          ctx.changed();
        }, 1600);
        ctx.changed();
      })
      .catch((error) => ctx.env.log("copy failed", error));
  }

  close(): void {
    this.ctx.ignore(this.ctx.env.invoke("cancel_region_capture", { reason: "toast-close-button" }));
  }

  move(offset: Point): void {
    this.offset = offset;
    this.ctx.changed();
  }
}

import type { OverlayContext } from "./context";
import { commitRect, cornerFromCursor, type Corner, type Rect } from "./geometry";
import { commitMode } from "./session";
import type { TextResult } from "./textResult";

/**
 * Hands a chosen region (physical pixels) to what the session is for: a
 * recording (following the window it was taken from), a text request, a
 * scroll capture from a corner, or a saved picture. A start that fails
 * cancels the session with its text.
 */
export class RegionCommit {
  constructor(
    private ctx: OverlayContext,
    private text: TextResult,
  ) {}

  commit(r: Rect, corner?: Corner, hwnd?: number): void {
    const { ctx } = this;
    if (!ctx.live) return;
    const { env } = ctx;
    const c = commitRect(r, env.page(), ctx.scale);
    const args = { x: c.x, y: c.y, width: c.w, height: c.h };
    const mode = commitMode(ctx.data);
    switch (mode) {
      case "video":
        env
          .invoke("video_start_region", { ...args, followHwnd: hwnd ?? null })
          .catch((error) => this.failed("Video start failed:", "video-start-failed: ", error));
        return;
      case "translate":
      case "ocr":
        this.text.request(mode, args);
        return;
      case "scroll":
        env
          .invoke("scroll_capture", { ...args, corner: corner ?? cornerFromCursor(c, ctx.pointer, ctx.scale) })
          .catch((error) => this.failed("Scroll capture failed:", "scroll-start-failed: ", error));
        return;
      case "plain":
        // Two frames, so the busy page has cleared its drawings before the grab.
        env.frame(() =>
          env.frame(() => {
            env.invoke("save_region", args).catch((error) => this.failed("Save failed:", "save-failed: ", error));
          }),
        );
        return;
    }
  }

  private failed(consoleText: string, reason: string, error: unknown): void {
    this.ctx.env.log(consoleText, error);
    this.ctx.ignore(this.ctx.env.invoke("cancel_region_capture", { reason: reason + String(error) }));
  }
}

// The page's report of its first frame with a session's frozen image: when
// the event came, when `get_frozen_image` answered, when the image's fetch
// began and ended, when it was made drawable, and when it was painted. The
// report goes out one frame after the paint, by then the painted frame is on
// screen. It also carries the event's wall-clock time (`epoch`, ms since
// 1970), so the back end can put the page's stages on its own clock.

export type FirstPaintStage = "answered" | "fetching" | "fetched" | "decoded" | "painted";

export class FirstPaintReport {
  private eventAt: number | null = null;
  private stages = new Map<FirstPaintStage, number>();
  private sent = true;

  constructor(
    private now: () => number,
    private frame: (run: () => void) => void,
    private send: (message: string) => void,
    /** The wall-clock time at which `now` reads 0 (performance.timeOrigin). */
    private origin = 0,
  ) {}

  /** A session's event came: the stages count from now. */
  sessionEvent(): void {
    this.eventAt = this.now();
    this.stages.clear();
    this.sent = false;
  }

  mark(stage: FirstPaintStage): void {
    if (this.eventAt === null || this.sent || this.stages.has(stage)) return;
    this.stages.set(stage, this.now());
  }

  /** The frozen image was painted; the first such paint of a session is reported. */
  imagePainted(): void {
    if (this.eventAt === null || this.sent) return;
    this.mark("painted");
    this.sent = true;
    const from = this.eventAt;
    const parts = [...this.stages].map(([stage, at]) => `${stage}=${(at - from).toFixed(1)}`);
    const epoch = (this.origin + from).toFixed(1);
    this.frame(() => this.send(`first-paint ${parts.join(" ")} shown=${(this.now() - from).toFixed(1)} epoch=${epoch}`));
  }
}

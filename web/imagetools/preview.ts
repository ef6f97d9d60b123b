// Preview requests and sizing shared by the Combine view and the Batch
// preview pane: one call in flight, the newest request sent next, and the
// rendering size that only grows as far as the zoomed display needs.

export type FlightHooks<T> = {
  /** An answer whose request started after the last reset. */
  onResult(key: string, value: T): void;
  /** A failure of the newest request that started after the last reset. */
  onError(key: string, error: unknown): void;
  onBusy(busy: boolean): void;
};

/**
 * Keeps at most one call running and remembers only the newest request.
 * When a call ends and the newest request differs from it (or a reset came
 * between), the newest is sent next; requests in between are never sent.
 */
export class SingleFlight<T> {
  private newest: { key: string; run: () => Promise<T> } | null = null;
  private running = false;
  private resets = 0;
  private closed = false;

  constructor(private readonly hooks: FlightHooks<T>) {}

  submit(key: string, run: () => Promise<T>): void {
    if (this.closed) return;
    this.newest = { key, run };
    if (!this.running) this.start();
  }

  /** Drops the waiting request; answers of calls started before are no longer shown. */
  reset(): void {
    this.resets += 1;
    this.newest = null;
  }

  /** After closing, nothing is sent and no answer is reported. */
  close(): void {
    this.closed = true;
    this.newest = null;
  }

  get busy(): boolean {
    return this.running;
  }

  private start(): void {
    const request = this.newest!;
    const resetsAtStart = this.resets;
    this.running = true;
    this.hooks.onBusy(true);
    const current = () => !this.closed && this.resets === resetsAtStart;
    let call: Promise<T>;
    try {
      call = request.run();
    } catch (error) {
      call = Promise.reject(error);
    }
    call
      .then(
        (value) => {
          if (current()) this.hooks.onResult(request.key, value);
        },
        (error) => {
          if (current() && this.newest?.key === request.key) this.hooks.onError(request.key, error);
        },
      )
      .finally(() => {
        this.running = false;
        if (this.closed) return;
        const next = this.newest;
        if (next && (next.key !== request.key || this.resets !== resetsAtStart)) this.start();
        else this.hooks.onBusy(false);
      });
  }
}

/** The Combine view's preview limits: the first step at least `need`, else the largest. */
export const COMBINE_LIMITS = [1000, 1600, 2400, 3200] as const;
/** The Batch pane's rendering sizes. */
export const BATCH_SIZES = [1024, 1536, 2048, 3072, 4096, 6144, 8192] as const;
export const BATCH_START_SIZE = 1536;

export function ladderStep(ladder: readonly number[], need: number): number {
  return ladder.find((s) => s >= need) ?? ladder[ladder.length - 1];
}

/** The limit after a display change: it grows to what the display needs and never shrinks. */
export function grownLimit(ladder: readonly number[], current: number, need: number): number {
  return Math.max(current, ladderStep(ladder, need));
}

/** The Combine view's need: the larger side as shown, in device pixels. */
export function combineNeed(width: number, height: number, zoom: number, dpr: number): number {
  return Math.ceil(Math.max(width, height) * zoom * dpr);
}

export type PreviewSizes = { src_w: number; src_h: number; out_w: number; out_h: number; edit_w: number; edit_h: number };

/**
 * The Batch pane's need: the output as shown, in device pixels, times how
 * much larger the source is than the working copy the preview came from, so
 * a preview rendered from a small copy asks for more at once.
 */
export function batchNeed(p: PreviewSizes, zoom: number, dpr: number): number {
  const working = Math.max(1, Math.max(p.edit_w, p.edit_h));
  return Math.ceil((Math.max(p.out_w, p.out_h) * zoom * dpr * Math.max(p.src_w, p.src_h)) / working);
}

/** The scale that fits `w × h` into the area with 16 px around it; 1 when the area is too small. */
export function fitScale(areaW: number, areaH: number, w: number, h: number): number {
  if (areaW <= 32 || areaH <= 32 || w <= 0 || h <= 0) return 1;
  return Math.min((areaW - 32) / w, (areaH - 32) / h);
}

export function clampZoom(factor: number, min: number, max: number): number {
  if (!Number.isFinite(factor)) return 1;
  return Math.min(max, Math.max(min, factor));
}

/**
 * The scroll position that keeps the content point under (px, py) of the
 * area in place when the content scale goes from `from` to `to`.
 */
export function scrollKeepingPoint(scroll: number, pointer: number, from: number, to: number): number {
  if (from <= 0) return scroll;
  return ((scroll + pointer) / from) * to - pointer;
}

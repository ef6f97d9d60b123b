// The video editor's editing model, free of React: the selection and its
// handles, the kept and cut ranges and what a save keeps of them, the
// timeline's markers, thumbnails and marks, undo, the GIF/WebP fields and
// the notices after a save. Times are milliseconds of the source.

export interface Range {
  start: number;
  end: number;
}

/** The shortest selection the handles allow. */
export const MIN_SELECTION_MS = 200;
/** Keeps, cuts and kept pieces shorter than this are ignored. */
export const MIN_RANGE_MS = 50;
/** What a save must keep at least. */
export const MIN_KEPT_MS = 200;
export const HISTORY_LIMIT = 200;

/** 0:05.3, 12:00.0: minutes and seconds with one decimal, floored to a tenth. */
export function formatTime(ms: number): string {
  const tenths = Math.max(0, Math.floor(ms / 100));
  const minutes = Math.floor(tenths / 600);
  const seconds = (tenths - minutes * 600) / 10;
  return `${minutes}:${seconds.toFixed(1).padStart(4, "0")}`;
}

/** Seconds with one decimal. */
export const seconds1 = (ms: number) => (ms / 1000).toFixed(1);

export function frameStepMs(fps: number): number {
  return 1000 / (fps > 0 ? fps : 30);
}

export type Handle = "start" | "end";

/** The selection after moving `handle` to `to`: never shorter than 200 ms, inside 0..duration. */
export function moveHandle(sel: Range, handle: Handle, to: number, duration: number): Range {
  if (handle === "start") return { start: Math.min(Math.max(0, to), sel.end - MIN_SELECTION_MS), end: sel.end };
  return { start: sel.start, end: Math.max(Math.min(duration, to), sel.start + MIN_SELECTION_MS) };
}

/** `range` added to a sorted list, merging what overlaps or touches. */
export function mergeRange(list: readonly Range[], range: Range): Range[] {
  const sorted = [...list, range].sort((a, b) => a.start - b.start);
  const out: Range[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else out.push({ ...r });
  }
  return out;
}

/** The selection as a keep or a cut (whole ms), or none when shorter than 50 ms. */
export function selectionRange(sel: Range): Range | null {
  const r = { start: Math.round(sel.start), end: Math.round(sel.end) };
  return r.end - r.start >= MIN_RANGE_MS ? r : null;
}

/** What an edited save keeps: the keeps (or everything), less the cuts, without pieces under 50 ms. */
export function keptSegments(keeps: readonly Range[], cuts: readonly Range[], duration: number): Range[] {
  let pieces: Range[] = keeps.length > 0 ? keeps.map((k) => ({ ...k })) : [{ start: 0, end: duration }];
  for (const cut of cuts) {
    const next: Range[] = [];
    for (const p of pieces) {
      if (cut.end <= p.start || cut.start >= p.end) {
        next.push(p);
        continue;
      }
      if (cut.start > p.start) next.push({ start: p.start, end: cut.start });
      if (cut.end < p.end) next.push({ start: cut.end, end: p.end });
    }
    pieces = next;
  }
  return pieces.filter((p) => p.end - p.start >= MIN_RANGE_MS).sort((a, b) => a.start - b.start);
}

export const totalLength = (ranges: readonly Range[]) => ranges.reduce((sum, r) => sum + Math.max(0, r.end - r.start), 0);

/** The stretches of 0..duration outside the kept segments: playback jumps over them. */
export function removedGaps(kept: readonly Range[], duration: number): Range[] {
  const gaps: Range[] = [];
  let at = 0;
  for (const k of kept) {
    if (k.start > at) gaps.push({ start: at, end: k.start });
    at = Math.max(at, k.end);
  }
  if (at < duration) gaps.push({ start: at, end: duration });
  return gaps;
}

/** Where playback goes from `t`: on (nothing to do), a jump over a gap, or a stop at the selection's end. */
export function playbackStep(t: number, sel: Range, gaps: readonly Range[]): { kind: "on" } | { kind: "jump"; to: number } | { kind: "stop" } {
  if (t >= sel.end - 1) return { kind: "stop" };
  for (const g of gaps) {
    if (g.start - 1 <= t && t < g.end) return g.end >= sel.end - 1 ? { kind: "stop" } : { kind: "jump", to: g.end };
  }
  return { kind: "on" };
}

/** Whether a play starts over from the selection's start. */
export const playStartsOver = (t: number, sel: Range) => t < sel.start - 1 || t >= sel.end - 30;

/** No keeps, no cuts and the whole length selected. */
export function untouched(keeps: readonly Range[], cuts: readonly Range[], sel: Range, duration: number): boolean {
  return keeps.length === 0 && cuts.length === 0 && sel.start < 1 && sel.end > duration - 1;
}

/** 0, the length, the selection's ends and both ends of every keep and cut, sorted, once each. */
export function markers(keeps: readonly Range[], cuts: readonly Range[], sel: Range, duration: number): number[] {
  const all = [0, duration, sel.start, sel.end, ...[...keeps, ...cuts].flatMap((r) => [r.start, r.end])];
  return [...new Set(all.filter((m) => m >= 0 && m <= duration))].sort((a, b) => a - b);
}

/** The next (or previous) marker more than one frame step (at least 1 ms) from `t`. */
export function nextMarker(list: readonly number[], t: number, step: number, forward: boolean): number | null {
  const gap = Math.max(1, step);
  if (forward) return list.find((m) => m > t + gap) ?? null;
  for (let i = list.length - 1; i >= 0; i--) if (list[i] < t - gap) return list[i];
  return null;
}

/** Which handle the pointer at `x` takes, or a seek: within 8 px, the nearer one, the start on a tie. */
export function hitHandle(x: number, startX: number, endX: number): Handle | "seek" {
  const a = Math.abs(x - startX);
  const b = Math.abs(x - endX);
  if (a > 8 && b > 8) return "seek";
  if (a <= 8 && b <= 8) return a <= b ? "start" : "end";
  return a <= 8 ? "start" : "end";
}

/** The time under the pointer at `x` on a strip from `left`, `width` wide. */
export function timeAt(x: number, left: number, width: number, duration: number): number {
  const f = Math.min(1, Math.max(0, (x - left) / Math.max(1, width)));
  return Math.round(f * duration);
}

/** The filmstrip's thumbnail width and count for a strip of `w` × `h` and a video of `vw` × `vh`. */
export function filmstripLayout(w: number, h: number, vw: number, vh: number): { count: number; thumbWidth: number } {
  const height = h || 56;
  const width = w || 600;
  const thumbWidth = Math.max(20, Math.round((height * vw) / Math.max(1, vh)));
  return { count: Math.max(4, Math.min(60, Math.ceil(width / thumbWidth))), thumbWidth };
}

export const filmstripMaxWidth = (thumbWidth: number, dpr: number) => Math.min(640, Math.max(48, Math.round(thumbWidth * dpr)));

/** The "×" marks above the track: one per range at its end, moved apart to 20 px, 9 px inside the strip. */
export function markPositions(ranges: readonly Range[], duration: number, width: number): number[] {
  const px = (t: number) => (duration > 0 ? (t / duration) * width : 0);
  const inside = (x: number) => Math.min(Math.max(x, 9), width - 9);
  const order = ranges.map((_, i) => i).sort((a, b) => ranges[a].end - ranges[b].end);
  const xs = new Array<number>(ranges.length);
  order.forEach((i) => (xs[i] = inside(px(ranges[i].end))));
  for (let k = order.length - 2; k >= 0; k--) {
    const i = order[k];
    const right = xs[order[k + 1]];
    if (right - xs[i] < 20) {
      const atStart = inside(px(ranges[i].start));
      xs[i] = right - atStart >= 20 ? atStart : right - 20;
    }
  }
  let previous = -Infinity;
  for (const i of [...order].sort((a, b) => xs[a] - xs[b])) {
    xs[i] = Math.max(xs[i], 9, previous + 20);
    previous = xs[i];
  }
  return xs;
}

/** The audio tracks a file offers: a file of exactly three tracks offers the first two. */
export const offeredTracks = (audioTracks: number) => (audioTracks === 3 ? 2 : Math.max(0, audioTracks));

export interface Snapshot {
  keeps: Range[];
  cuts: Range[];
  start: number;
  end: number;
}

export interface History {
  past: Snapshot[];
  future: Snapshot[];
  settled: Snapshot | null;
}

export const emptyHistory = (): History => ({ past: [], future: [], settled: null });

const sameRanges = (a: readonly Range[], b: readonly Range[]) =>
  a.length === b.length && a.every((r, i) => r.start === b[i].start && r.end === b[i].end);
export const sameSnapshot = (a: Snapshot, b: Snapshot) =>
  a.start === b.start && a.end === b.end && sameRanges(a.keeps, b.keeps) && sameRanges(a.cuts, b.cuts);

/** Records `now` when it differs from the settled snapshot; the first one only settles. */
export function record(h: History, now: Snapshot): History {
  if (!h.settled) return { ...h, settled: now };
  if (sameSnapshot(h.settled, now)) return h;
  return { past: [...h.past, h.settled].slice(-HISTORY_LIMIT), future: [], settled: now };
}

/** Undo (or redo with `back` false): the snapshot to restore and the history after it, or none. */
export function step(h: History, now: Snapshot, back: boolean): { history: History; restore: Snapshot } | null {
  const settledNow = record(h, now);
  const from = back ? settledNow.past : settledNow.future;
  if (from.length === 0) return null;
  const restore = from[from.length - 1];
  const rest = from.slice(0, -1);
  const pushed = [...(back ? settledNow.future : settledNow.past), settledNow.settled!];
  return {
    restore,
    history: back
      ? { past: rest, future: pushed, settled: restore }
      : { past: pushed.slice(-HISTORY_LIMIT), future: rest, settled: restore },
  };
}

export interface FieldRule {
  min: number;
  max: number;
  fallback: number;
}
export const FPS_FIELD: FieldRule = { min: 2, max: 30, fallback: 10 };
export const WIDTH_FIELD: FieldRule = { min: 120, max: 1920, fallback: 720 };
export const FPS_PRESETS = [5, 10, 15, 20, 30];

/** A field's text as a number: full-width digits read, blanks ignored, rounded, held to its range. */
export function normalizeField(text: string, rule: FieldRule): number {
  const ascii = text.trim().replace(/[０-９]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xfee0));
  const value = ascii === "" ? NaN : Number(ascii);
  if (!Number.isFinite(value)) return rule.fallback;
  return Math.min(rule.max, Math.max(rule.min, Math.round(value)));
}

/** The width presets with the video's own width (labelled) where it lies in range, or 1920 for a wider video. */
export function widthPresets(videoWidth: number): { value: number; original: boolean }[] {
  const list = [480, 640, 720, 960, 1280].map((value) => ({ value, original: false }));
  const own = Math.round(videoWidth);
  if (own > 1920) list.push({ value: 1920, original: false });
  else if (own >= 120) {
    const same = list.find((p) => p.value === own);
    if (same) same.original = true;
    else list.push({ value: own, original: true });
  }
  return list;
}

export interface SaveResult {
  path: string;
  durationMs: number;
  transcoded: boolean;
  audioDropped: boolean;
  audioPartlyDropped: boolean;
  rebuilt: boolean;
  segmentActualStartsMs?: number[] | null;
  actualStartMs?: number | null;
}

export type Notice =
  | { key: "misc.video.transcodedNoAudio" | "misc.video.audioPartlyDropped" | "misc.video.rebuilt" | "misc.video.transcoded" | "misc.video.keyframeSnappedMulti" }
  | { key: "misc.video.keyframeSnapped"; sec: string };

/** The one notice after an MP4 save, the first that applies. */
export function noticeAfterSave(result: SaveResult, requested: readonly Range[] | number): Notice | null {
  if (result.audioDropped) return { key: "misc.video.transcodedNoAudio" };
  if (result.audioPartlyDropped) return { key: "misc.video.audioPartlyDropped" };
  if (result.rebuilt) return { key: "misc.video.rebuilt" };
  if (result.transcoded) return { key: "misc.video.transcoded" };
  if (typeof requested === "number") {
    const actual = result.actualStartMs;
    if (typeof actual === "number" && Math.abs(actual - requested) > 50)
      return { key: "misc.video.keyframeSnapped", sec: seconds1(actual) };
    return null;
  }
  const starts = result.segmentActualStartsMs ?? [];
  if (starts.some((s, i) => i < requested.length && Math.abs(s - requested[i].start) > 50))
    return { key: "misc.video.keyframeSnappedMulti" };
  return null;
}

export const isCanceled = (error: string) => error === "[canceled]";

/** Percent of an export from its progress event. */
export function progressPercent(doneMs: number, totalMs: number): number | null {
  return totalMs > 0 ? Math.min(100, (doneMs / totalMs) * 100) : null;
}

export function fileNameOf(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts[parts.length - 1] ?? "";
}

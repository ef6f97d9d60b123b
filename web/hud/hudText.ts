// What the recording HUD shows, from the status record alone.
import type { RecordingStatus } from "../shell/commands";

/** The countdown's number: whole seconds left, rounded up, never below 1. */
export function countdownNumber(ms: number): number {
  return Math.max(1, Math.ceil((Number.isFinite(ms) ? ms : 0) / 1000));
}

/** "mm:ss" from milliseconds; minutes go past 59. */
export function clockText(elapsedMs: number): string {
  const seconds = Math.max(0, Math.floor(elapsedMs / 1000));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

/** The file size so far: "2.00 GB", "200 MB", "50.0 MB". */
export function sizeText(bytes: number): string {
  const mib = bytes / 1_048_576;
  if (mib >= 1024) return `${(mib / 1024).toFixed(2)} GB`;
  if (mib >= 100) return `${Math.round(mib)} MB`;
  return `${mib.toFixed(1)} MB`;
}

/** Free space worth a warning, in GB with one decimal; none from 2,048 MB up. */
export function lowDiskGb(freeMb: number | null | undefined): string | null {
  if (freeMb == null || !(freeMb < 2048)) return null;
  return (freeMb / 1024).toFixed(1);
}

/** The badge of an animated-image recording, from the output's extension. */
export function formatBadge(path: string | null | undefined): "WebP" | "GIF" | null {
  const name = (path ?? "").split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  return ext === "webp" ? "WebP" : ext === "gif" ? "GIF" : null;
}

/** A meter's fill colour by the level itself (not its scaled height). */
export function meterColour(level: number): string {
  if (level >= 0.95) return "#ef4444";
  if (level >= 0.75) return "#f59e0b";
  return "#22c55e";
}

export type HudView = "countdown" | "standby" | "recording";

/**
 * The view for the status. After the standby's Start the recorder has left
 * the standby before its recording stands (it opens the sound, the encoder
 * and the screen meanwhile): the standby stays on show, its Start busy, so
 * the HUD reads "REC" only once frames are recorded.
 */
export function hudView(status: Pick<RecordingStatus, "countdown" | "standby" | "recording"> | null, starting = false): HudView {
  if (status?.countdown) return "countdown";
  if (status?.standby) return "standby";
  if (starting && !status?.recording) return "standby";
  return "recording";
}

/** The pill is 16 px narrower than the window; 4 px keep a rounding off the edge. */
export const FIT_EXTRA_PX = 16 + 4;
export const FIT_INTERVAL_MS = 300;

/**
 * The width to ask the window for when the pill's content overflows its
 * visible width by more than a pixel, at most once per 300 ms; none otherwise.
 */
export function fitRequest(contentWidth: number, visibleWidth: number, nowMs: number, lastFitMs: number): number | null {
  if (!(contentWidth - visibleWidth > 1)) return null;
  if (nowMs - lastFitMs < FIT_INTERVAL_MS) return null;
  return Math.ceil(contentWidth + FIT_EXTRA_PX);
}

/** The click flags the page keeps until the status shows the change. */
export type ClickFlags = { stopping: boolean; starting: boolean; replaySaving: boolean };

/**
 * The flags after the status `status` that followed `previous`. A start
 * holds until its recording stands; one that ended without a recording
 * (the HUD then hides) lets go at the next standby. A stop holds while its
 * recording lasts: the HUD hides at the stop and stops polling, so the next
 * status it sees may already be the next recording's, which the stop never
 * touched.
 */
export function flagsAfterStatus(flags: ClickFlags, status: RecordingStatus, previous: RecordingStatus | null = null): ClickFlags {
  const standbyAgain = status.standby && previous !== null && !previous.standby;
  const sameRecording = previous === null || previous.path === status.path;
  return {
    stopping: flags.stopping && status.recording && sameRecording,
    starting: flags.starting && !status.recording && !standbyAgain,
    replaySaving: flags.replaySaving && status.saving,
  };
}

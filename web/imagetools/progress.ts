// The progress display shared by the batch-like views: which events a view
// takes and the text its bar shows.
import type { BatchProgress } from "../shell/commands";
import type { Translate } from "../shell/i18n";

export type ProgressKind = "process" | "combine" | "rename";

/** What the bar shows: nothing before the first event, else an indeterminate or a counted bar. */
export type ProgressState =
  | { shown: false }
  | { shown: true; indeterminate: true }
  | { shown: true; indeterminate: false; done: number; total: number; pct: number };

export const HIDDEN: ProgressState = { shown: false };

/**
 * The bar's state after an event: events of another kind, or any event while
 * the view's own operation is not running, leave it as it was.
 */
export function progressAfter(state: ProgressState, kind: ProgressKind, running: boolean, event: unknown): ProgressState {
  if (!running || typeof event !== "object" || event === null) return state;
  const e = event as Partial<BatchProgress>;
  if (e.kind !== kind) return state;
  const done = typeof e.done === "number" && Number.isFinite(e.done) ? Math.max(0, e.done) : 0;
  const total = typeof e.total === "number" && Number.isFinite(e.total) ? Math.max(0, e.total) : 0;
  if (e.phase === "encode" || total === 0) return { shown: true, indeterminate: true };
  // A thinned or late event never shows more than the whole.
  const shownDone = Math.min(done, total);
  return { shown: true, indeterminate: false, done: shownDone, total, pct: Math.round((shownDone / total) * 100) };
}

/** The bar's label: the view's own, or the common "Processing". */
export function progressText(t: Translate, state: ProgressState, label?: string): string {
  if (!state.shown) return "";
  const shownLabel = label ?? t("misc.progress.label");
  if (state.indeterminate) return t("misc.progress.indeterminate", { label: shownLabel });
  return t("misc.progress.count", { label: shownLabel, done: state.done, total: state.total, pct: state.pct });
}

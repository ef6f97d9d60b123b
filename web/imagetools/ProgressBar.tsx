// The progress bar the batch-like views show while their operation runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { listen } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { HIDDEN, progressAfter, progressText, type ProgressKind, type ProgressState } from "./progress";

/** What a view's bar shows, and the state after every event received so far. */
export type BatchProgressView = {
  state: ProgressState;
  /**
   * Ahead of the render that shows it: an operation's answer can arrive right
   * behind its last event, before that event was drawn.
   */
  latest(): ProgressState;
};

/** Follows `batch-progress` of one kind while `running`; hidden again when the run ends. */
export function useBatchProgress(kind: ProgressKind, running: boolean): BatchProgressView {
  const [state, setState] = useState<ProgressState>(HIDDEN);
  const latest = useRef<ProgressState>(HIDDEN);
  const runningNow = useRef(running);
  runningNow.current = running;
  useEffect(
    () =>
      listen("batch-progress", (payload) => {
        latest.current = progressAfter(latest.current, kind, runningNow.current, payload);
        setState(latest.current);
      }),
    [kind],
  );
  useEffect(() => {
    if (running) return;
    latest.current = HIDDEN;
    setState(HIDDEN);
  }, [running]);
  const read = useCallback(() => latest.current, []);
  return { state, latest: read };
}

export function ProgressBar({ state, label }: { state: ProgressState; label?: string }) {
  const t = useT();
  if (!state.shown) return null;
  const text = progressText(t, state, label);
  return (
    <div className="it-progress" role="progressbar" aria-valuetext={text} aria-valuenow={state.indeterminate ? undefined : state.pct}>
      <div className={`it-progress-track${state.indeterminate ? " indeterminate" : ""}`}>
        <div className="it-progress-fill" style={state.indeterminate ? undefined : { width: `${state.pct}%` }} />
      </div>
      <span className="it-progress-text">{text}</span>
    </div>
  );
}

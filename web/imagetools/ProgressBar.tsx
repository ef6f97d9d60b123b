// The progress bar the batch-like views show while their operation runs.
import { useEffect, useState } from "react";
import { listen } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { HIDDEN, progressAfter, progressText, type ProgressKind, type ProgressState } from "./progress";

/** Follows `batch-progress` of one kind while `running`; hidden again when the run ends. */
export function useBatchProgress(kind: ProgressKind, running: boolean): ProgressState {
  const [state, setState] = useState<ProgressState>(HIDDEN);
  useEffect(() => {
    if (!running) {
      setState(HIDDEN);
      return;
    }
    return listen("batch-progress", (payload) => setState((s) => progressAfter(s, kind, true, payload)));
  }, [kind, running]);
  return state;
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

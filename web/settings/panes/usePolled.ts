// One back-end query asked at once and again every `intervalMs`: its state is
// loading (null), the last answer, or the back end's refusal text. A refusal
// is kept until an answer replaces it; nothing stands in for a missing answer.
import { useEffect, useState } from "react";
import { errorText } from "../../shell/errorText";

export type Polled<T> = null | { ok: T } | { error: string };

export function usePolled<T>(ask: () => Promise<T>, intervalMs: number | null, deps: readonly unknown[] = []): [Polled<T>, () => void] {
  const [state, setState] = useState<Polled<T>>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let open = true;
    // An answer equal to the last one keeps the state, so a steady poll renders nothing.
    const keep = (next: Polled<T>) => setState((prev) => (JSON.stringify(prev) === JSON.stringify(next) ? prev : next));
    const once = () =>
      ask().then(
        (ok) => open && keep({ ok }),
        (error) => open && keep({ error: errorText(error) }),
      );
    void once();
    const timer = intervalMs === null ? null : setInterval(() => void once(), intervalMs);
    return () => {
      open = false;
      if (timer !== null) clearInterval(timer);
    };
    // The caller names what the query depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [intervalMs, round, ...deps]);
  return [state, () => setRound((n) => n + 1)];
}

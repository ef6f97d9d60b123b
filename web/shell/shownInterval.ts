// A poll that runs only while its page is on screen. A hidden window's page
// shows nothing, and each tick of a poll it keeps wakes the web process, the
// back end and the engine's allocators behind them, so a program at rest
// would never rest.

export type OnShow =
  // Ticks at once when the page comes back, then every interval: what it
  // shows must be current from its first frame.
  | "tick"
  // Only restarts the interval: the page refreshes on showing by itself.
  | "wait";

/**
 * Calls `tick` every `ms` while `doc` is visible; the interval stops when the
 * page is hidden and starts again when it is shown. Returns the stop.
 */
export function shownInterval(tick: () => void, ms: number, onShow: OnShow, doc: Document = document): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const follow = () => {
    const shown = doc.visibilityState !== "hidden";
    if (shown && timer === undefined) {
      timer = setInterval(tick, ms);
      if (onShow === "tick") tick();
    } else if (!shown && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
  // Starting while shown is no coming back: the caller makes its own first call.
  if (doc.visibilityState !== "hidden") timer = setInterval(tick, ms);
  doc.addEventListener("visibilitychange", follow);
  return () => {
    doc.removeEventListener("visibilitychange", follow);
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
}

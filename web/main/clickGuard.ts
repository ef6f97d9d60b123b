// Drops the clicks that land right after the window was maximised or
// restored: the window manager moves the page under a pointer that was
// aimed at the old layout, and the release would otherwise hit whatever
// now lies beneath it.
import { invoke, windowService } from "../shell/bridge";

export const CLICK_GUARD_MS = 450;
const GUARDED_EVENTS = ["pointerdown", "mousedown", "mouseup", "click", "dblclick"] as const;

export type ClickGuardDeps = {
  isMaximized: () => Promise<boolean>;
  log: (line: string) => void;
  now: () => number;
  target: Window;
};

export function defaultClickGuardDeps(): ClickGuardDeps {
  return {
    isMaximized: () => windowService.isMaximized("main").then((m) => m === true),
    log: (message) => void invoke("log_diag", { message }).catch(() => {}),
    now: () => performance.now(),
    target: window,
  };
}

/** What the guard knows between window reports. */
export type ClickGuardState = { lastMaximized: boolean | null; ignoreUntil: number };

/** The state after the window reported `maximized` at `now`, and the delay to log, if the guard moved. */
export function noteMaximized(
  state: ClickGuardState,
  maximized: boolean,
  now: number,
): { state: ClickGuardState; loggedMs: number | null } {
  let ignoreUntil = state.ignoreUntil;
  if (state.lastMaximized !== null && state.lastMaximized !== maximized) {
    ignoreUntil = Math.max(ignoreUntil, now + CLICK_GUARD_MS);
  }
  const loggedMs = ignoreUntil !== state.ignoreUntil ? Math.round(ignoreUntil - now) : null;
  return { state: { lastMaximized: maximized, ignoreUntil }, loggedMs };
}

function describeTarget(target: EventTarget | null): string {
  if (!(target instanceof Element)) return "?";
  const button = target.closest("button");
  if (button?.title) return button.title;
  return target.tagName || "?";
}

/** Installs the guard on the page window; returns its removal. */
export function installClickGuard(deps: ClickGuardDeps = defaultClickGuardDeps()): () => void {
  let state: ClickGuardState = { lastMaximized: null, ignoreUntil: 0 };
  let removed = false;
  const check = () => {
    deps.isMaximized().then(
      (maximized) => {
        if (removed) return;
        const now = deps.now();
        const next = noteMaximized(state, maximized, now);
        state = next.state;
        if (next.loggedMs !== null) deps.log(`[main] maximized=${maximized} (clicks ignored for ${next.loggedMs}ms)`);
      },
      () => {},
    );
  };
  const swallow = (event: Event) => {
    if (deps.now() >= state.ignoreUntil) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === "click") deps.log(`[main] click right after maximize/restore ignored: ${describeTarget(event.target)}`);
  };
  check();
  deps.target.addEventListener("resize", check);
  for (const name of GUARDED_EVENTS) deps.target.addEventListener(name, swallow, true);
  return () => {
    removed = true;
    deps.target.removeEventListener("resize", check);
    for (const name of GUARDED_EVENTS) deps.target.removeEventListener(name, swallow, true);
  };
}

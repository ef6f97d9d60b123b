// Double taps of a modifier key seen by the page while the main window has
// the keyboard focus (the back end's key hooks do not see keys that go to
// our own window). A tap is a clean press and release of Control, Shift or
// Alt alone; two taps close together are reported once.

export type TapKey = "ctrl" | "shift" | "alt";

/** Longest press that still counts as a tap. */
export const TAP_MAX_PRESS_MS = 400;
/** Longest gap between the releases of the two taps of a pair. */
export const TAP_MAX_GAP_MS = 550;

const TRACKED: Record<string, TapKey> = { Control: "ctrl", Shift: "shift", Alt: "alt" };

type Press = { startMs: number; dirty: boolean };

export type DoubleTapDetector = {
  keyDown(key: string, repeat: boolean, nowMs: number): void;
  keyUp(key: string, nowMs: number): void;
  /** A mouse button went down: no press in progress is a clean tap any more. */
  pointerDown(): void;
};

export function createDoubleTapDetector(onDoubleTap: (which: TapKey) => void): DoubleTapDetector {
  const presses = new Map<TapKey, Press>();
  const lastCleanReleaseMs = new Map<TapKey, number>();

  const dirtyAll = () => {
    for (const press of presses.values()) press.dirty = true;
  };

  return {
    keyDown(key, repeat, nowMs) {
      const which = TRACKED[key];
      if (!which) {
        dirtyAll();
        return;
      }
      if (repeat) return;
      let chord = false;
      for (const [other, press] of presses) {
        if (other === which) continue;
        press.dirty = true;
        chord = true;
      }
      presses.set(which, { startMs: nowMs, dirty: chord });
    },
    keyUp(key, nowMs) {
      const which = TRACKED[key];
      if (!which) return;
      const press = presses.get(which);
      presses.delete(which);
      if (!press || press.dirty || nowMs - press.startMs > TAP_MAX_PRESS_MS) {
        lastCleanReleaseMs.delete(which);
        return;
      }
      const previous = lastCleanReleaseMs.get(which);
      if (previous !== undefined && nowMs - previous <= TAP_MAX_GAP_MS) {
        lastCleanReleaseMs.delete(which);
        onDoubleTap(which);
      } else {
        lastCleanReleaseMs.set(which, nowMs);
      }
    },
    pointerDown: dirtyAll,
  };
}

/**
 * Feeds the page's key and mouse events to a detector, in the capture phase
 * so that no handler of the page can hide them. Returns the removal.
 */
export function watchDoubleTaps(
  target: Window,
  onDoubleTap: (which: TapKey) => void,
  nowMs: () => number = () => performance.now(),
): () => void {
  const detector = createDoubleTapDetector(onDoubleTap);
  const down = (e: KeyboardEvent) => detector.keyDown(e.key, e.repeat, nowMs());
  const up = (e: KeyboardEvent) => detector.keyUp(e.key, nowMs());
  const mouse = () => detector.pointerDown();
  target.addEventListener("keydown", down, true);
  target.addEventListener("keyup", up, true);
  target.addEventListener("mousedown", mouse, true);
  return () => {
    target.removeEventListener("keydown", down, true);
    target.removeEventListener("keyup", up, true);
    target.removeEventListener("mousedown", mouse, true);
  };
}

// The editor's unsaved-changes question and the two guards built on it: the
// quit guard the tray's quit asks (pending at once, confirm later) and the
// leave guard the main window awaits before it takes the editor away. One
// question at a time: while one is open, every other check answers "stay".
import type { EditorQuitGuard } from "../shell/trayQuit";

/** Why the editor might lose its work: the program quits, or the editor closes or moves to another image. */
export type UnsavedReason = "quit" | "leave";

export type GuardSource = {
  /** An image is shown; on the loading or error screen there is nothing to lose. */
  loaded(): boolean;
  unsaved(): boolean;
  /** The save in flight, resolving true once the file is written; null when none runs. */
  saving(): Promise<boolean> | null;
  /** Which opening of an image is current: a save that outlives its image counts for nothing. */
  opened(): number;
  /** Asks the user; true means discard the changes. */
  ask(reason: UnsavedReason): Promise<boolean>;
};

export type EditorGuards = {
  quit: EditorQuitGuard;
  /** True when the editor may be left (closed, or another image opened in it). */
  leave(): Promise<boolean>;
};

export function createEditorGuards(source: GuardSource): EditorGuards {
  let questionOpen = false;

  const check = async (reason: UnsavedReason): Promise<boolean> => {
    const inflight = source.saving();
    if (inflight) {
      const opened = source.opened();
      const saved = await inflight.catch(() => false);
      if (!saved || source.opened() !== opened) return false;
    }
    return source.unsaved() ? source.ask(reason) : true;
  };

  const guarded = async (reason: UnsavedReason): Promise<boolean> => {
    if (!source.loaded()) return true;
    if (questionOpen) return false;
    questionOpen = true;
    try {
      return (await check(reason)) === true;
    } catch {
      return false;
    } finally {
      questionOpen = false;
    }
  };

  return {
    quit: {
      pending: () => source.loaded() && (questionOpen || source.saving() !== null || source.unsaved()),
      confirm: () => guarded("quit"),
    },
    leave: () => guarded("leave"),
  };
}

// The main page's half of the tray quit handshake: the back end asks with a
// generation, the page always answers at once, and the user is asked only
// when the image editor holds unsaved work.
import type { TypedInvoke } from "./commands";

/** The image editor's quit guard, present while an editor is mounted. */
export interface EditorQuitGuard {
  /** True while there is unsaved work (or a question or save is open). */
  pending(): boolean;
  /** Resolves true when the user chose to quit without saving. */
  confirm(): Promise<boolean>;
}

/** The page-wide slot the image editor fills while it is mounted. */
export const editorQuitGuard: { current: EditorQuitGuard | null } = { current: null };

export type TrayQuitOutcome = "quit" | "stay";

/** Answers one `tray-quit-requested`; a failing command call rejects. */
export async function answerTrayQuit(
  gen: number,
  guard: EditorQuitGuard | null,
  invoke: TypedInvoke,
): Promise<TrayQuitOutcome> {
  let hold = false;
  if (guard) {
    try {
      hold = Boolean(guard.pending());
    } catch {
      hold = true; // an editor that cannot tell counts as holding work
    }
  }
  await invoke("quit_request_answer", { gen, hold });
  if (!hold || !guard) return "quit"; // the back end is already ending
  let confirmed = false;
  try {
    confirmed = (await guard.confirm()) === true;
  } catch {
    confirmed = false;
  }
  if (!confirmed) return "stay";
  await invoke("quit_after_confirm", {});
  return "quit";
}

/** The listener body: answers with the current guard; failures go to the console. */
export function onTrayQuitRequested(payload: unknown, invoke: TypedInvoke): Promise<void> {
  return answerTrayQuit(Number(payload), editorQuitGuard.current, invoke).then(
    () => undefined,
    (error: unknown) => console.error("[quit]", error),
  );
}

// The pages' yes-or-no questions over their window: a desktop message box
// with the application's title, one at a time. While one is open, a second
// question answers no at once rather than stacking a box the user did not
// see coming.
import { dialogService } from "./bridge";
import { APP_NAME } from "./messageBox";

let asking = false;

export type Question = { okLabel: string; cancelLabel: string; destructive?: boolean; title?: string };

/** True only when the user pressed the OK button; a failed box counts as no. */
export async function askOnce(message: string, question: Question): Promise<boolean> {
  if (asking) return false;
  asking = true;
  try {
    const answer = await dialogService.message(message, {
      title: question.title ?? APP_NAME,
      kind: question.destructive ? "warning" : "info",
      okLabel: question.okLabel,
      cancelLabel: question.cancelLabel,
    });
    return answer === true;
  } catch {
    return false;
  } finally {
    asking = false;
  }
}

// The pages' error boxes: a desktop message dialog, titled with the
// application's name, shown by the back end's dialog service over the page's
// window. Pages never use the browser's alert or confirm, whose boxes are
// titled with the page's address.
import { dialogService } from "./bridge";
import { errorText } from "./errorText";

export const APP_NAME = "Orvane";

/** Tells the user of a failure; resolves once the box is closed. */
export async function showError(message: string): Promise<void> {
  try {
    await dialogService.message(message, { title: APP_NAME, kind: "error" });
  } catch (error) {
    // Nowhere left to show it: the page's log keeps it.
    console.error(`${message} (message box failed: ${errorText(error)})`);
  }
}

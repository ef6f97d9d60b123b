// What every page does before anything else: the crash guard under the page's
// report label, then links to the web, mail and telephone handed to the
// desktop's own handler.
import { openerService } from "./bridge";
import { installCrashGuard, resetCrashGuard } from "./crashGuard";
import { errorText } from "./errorText";
import { installExternalLinks } from "./externalLinks";
import { translateKey } from "./i18n";
import { showError } from "./messageBox";
import { installRefusalWords } from "./refusalWords";

// The removals of what booting installed on the document.
const installed: (() => void)[] = [];

/** Called once, as the first statement of a page's entry script. */
export function bootPage(reportLabel: string): void {
  installRefusalWords();
  installCrashGuard(reportLabel);
  // A link that opens nothing (no web browser is set, say) is told in a box.
  const open = (url: string) =>
    openerService
      .openUrl(url)
      .catch((error: unknown) => showError(translateKey("common.error.linkFailed", { url, error: errorText(error) })));
  installed.push(installExternalLinks(document, open));
}

/** For page tests, which boot many pages on one document: back to a page never booted. */
export function unbootPage(): void {
  for (const remove of installed.splice(0)) remove();
  resetCrashGuard();
}

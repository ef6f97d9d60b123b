// What every page does before anything else: the crash guard under the page's
// report label, then links to the web, mail and telephone handed to the
// desktop's own handler.
import { openerService } from "./bridge";
import { installCrashGuard, resetCrashGuard } from "./crashGuard";
import { installExternalLinks } from "./externalLinks";
import { installRefusalWords } from "./refusalWords";

// The removals of what booting installed on the document.
const installed: (() => void)[] = [];

/** Called once, as the first statement of a page's entry script. */
export function bootPage(reportLabel: string): void {
  installRefusalWords();
  installCrashGuard(reportLabel);
  installed.push(installExternalLinks(document, openerService.openUrl));
}

/** For page tests, which boot many pages on one document: back to a page never booted. */
export function unbootPage(): void {
  for (const remove of installed.splice(0)) remove();
  resetCrashGuard();
}

// What every page does before anything else: the crash guard under the page's
// report label, then links to the web, mail and telephone handed to the
// desktop's own handler.
import { openerService } from "./bridge";
import { installCrashGuard } from "./crashGuard";
import { installExternalLinks } from "./externalLinks";

/** Called once, as the first statement of a page's entry script. */
export function bootPage(reportLabel: string): void {
  installCrashGuard(reportLabel);
  installExternalLinks(document, openerService.openUrl);
}

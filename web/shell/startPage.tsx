import type { ComponentType } from "react";
import { bootPage } from "./bootPage";
import { rejectionMessage, reportFrontendError } from "./crashGuard";
import { whenLanguageReady } from "./i18n";
import { mountPage } from "./mountPage";
import { pageByEntry } from "./pages";

/**
 * What every page's generated entry script calls: boots the page under its
 * report label and runs the page's own first step at once, so that what it
 * asks of the back end is under way while the texts of its language load;
 * once they have arrived, renders its root.
 */
export function startPage(entry: string, Root: ComponentType, afterBoot?: () => void): void {
  const page = pageByEntry(entry);
  bootPage(page.reportLabel);
  afterBoot?.();
  const mount = () => mountPage(page, <Root />);
  whenLanguageReady(mount, (error) => {
    // A page without its texts still works; the failure is reported.
    reportFrontendError("unhandled-rejection", rejectionMessage(error));
    mount();
  });
}

import type { ComponentType } from "react";
import { bootPage } from "./bootPage";
import { rejectionMessage, reportFrontendError } from "./crashGuard";
import { whenLanguageReady } from "./i18n";
import { mountPage } from "./mountPage";
import { pageByEntry } from "./pages";

/**
 * What every page's generated entry script calls: boots the page under its
 * report label, runs the page's own first step, then renders its root once
 * the texts of its language have arrived (the first step does not wait).
 */
export function startPage(entry: string, Root: ComponentType, afterBoot?: () => void): void {
  const page = pageByEntry(entry);
  bootPage(page.reportLabel);
  afterBoot?.();
  whenLanguageReady(
    () => mountPage(page, <Root />),
    (error) => {
      // A page without its texts still works; the failure is reported.
      reportFrontendError("unhandled-rejection", rejectionMessage(error));
      mountPage(page, <Root />);
    },
  );
}

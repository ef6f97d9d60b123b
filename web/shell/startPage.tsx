import type { ComponentType } from "react";
import { bootPage } from "./bootPage";
import { rejectionMessage, reportFrontendError } from "./crashGuard";
import { whenLanguageReady } from "./i18n";
import { mountPage } from "./mountPage";
import { pageByEntry } from "./pages";

/**
 * What every page's generated entry script calls: boots the page under its
 * report label; once the texts of its language have arrived, runs the page's
 * own first step, then renders its root. The first step waits too: the
 * catalogue's request is served behind any command answer it starts (the
 * library's listing is megabytes), and the render needs both.
 */
export function startPage(entry: string, Root: ComponentType, afterBoot?: () => void): void {
  const page = pageByEntry(entry);
  bootPage(page.reportLabel);
  const mount = () => {
    afterBoot?.();
    mountPage(page, <Root />);
  };
  whenLanguageReady(mount, (error) => {
    // A page without its texts still works; the failure is reported.
    reportFrontendError("unhandled-rejection", rejectionMessage(error));
    mount();
  });
}

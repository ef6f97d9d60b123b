import type { ComponentType } from "react";
import { bootPage } from "./bootPage";
import { mountPage } from "./mountPage";
import { pageByEntry } from "./pages";

/**
 * What every page's generated entry script calls: boots the page under its
 * report label, runs the page's own first step, then renders its root.
 */
export function startPage(entry: string, Root: ComponentType, afterBoot?: () => void): void {
  const page = pageByEntry(entry);
  bootPage(page.reportLabel);
  afterBoot?.();
  mountPage(page, <Root />);
}

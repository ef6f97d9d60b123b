import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { pageByEntry } from "./pages";

/**
 * Renders a small page's root component into its root element, in strict mode
 * where the page asks for it. The main page mounts itself inside CrashBoundary.
 */
export function mountPage(entry: string, root: ReactNode): void {
  const page = pageByEntry(entry);
  const element = document.getElementById(page.rootId);
  if (!element) throw new Error(`missing #${page.rootId}`);
  createRoot(element).render(page.mode === "strict" ? <StrictMode>{root}</StrictMode> : root);
}

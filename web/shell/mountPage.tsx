import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { CrashBoundary } from "./CrashBoundary";
import type { PageDefinition } from "./pages";

function wrapped(mode: PageDefinition["mode"], root: ReactNode): ReactNode {
  switch (mode) {
    case "boundary":
      return <CrashBoundary>{root}</CrashBoundary>;
    case "strict":
      return <StrictMode>{root}</StrictMode>;
    case "plain":
      return root;
  }
}

/** Renders a page's root component into its root element, in the page's render mode. */
export function mountPage(page: PageDefinition, root: ReactNode): void {
  const element = document.getElementById(page.rootId);
  if (!element) throw new Error(`missing #${page.rootId}`);
  createRoot(element).render(wrapped(page.mode, root));
}

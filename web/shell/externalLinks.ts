// Links to the web, mail and telephone numbers open in the desktop's own
// handler instead of inside the page: a primary-button click without Meta or
// Alt, on a link that targets "_blank" or is clicked with Ctrl or Shift held.
// Every other click is left to the page.

const externalSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);

export type OpenUrl = (url: string) => Promise<unknown>;

// The URL a click should hand to the desktop, or null when the page keeps it.
export function externalLinkTarget(event: MouseEvent): string | null {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
  const start = event.target instanceof Element ? event.target : null;
  const link = start?.closest("a[href]") as HTMLAnchorElement | null;
  if (!link) return null;
  const newWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
  if (!newWindow) return null;
  let url: URL;
  try {
    url = new URL(link.href, link.baseURI);
  } catch {
    return null;
  }
  return externalSchemes.has(url.protocol) ? url.href : null;
}

// Installs the click handler on `root`; returns its removal.
export function installExternalLinks(root: Document, open: OpenUrl): () => void {
  const onClick = (event: MouseEvent) => {
    const url = externalLinkTarget(event);
    if (url === null) return;
    event.preventDefault();
    open(url).catch((error: unknown) => console.error("[opener]", error));
  };
  root.addEventListener("click", onClick);
  return () => root.removeEventListener("click", onClick);
}

// The clipboard view's sub-tab as the back end asks for it ("clipboard-subtab",
// sent when the templates editor is opened). The view is loaded on its first
// use, so the first ask comes before it has mounted: the main page hands every
// ask here, and an ask no mounted view hears is kept until one mounts.
export type ClipboardSubTab = "history" | "templates";

const shown = new Set<(tab: ClipboardSubTab) => void>();
let kept: ClipboardSubTab | null = null;

/** One ask from the back end; anything but a sub-tab's name is ignored. */
export function askClipboardSubtab(which: unknown): void {
  if (which !== "history" && which !== "templates") return;
  if (shown.size === 0) {
    kept = which;
    return;
  }
  for (const show of shown) show(which);
}

/** The kept ask, left kept: a first render may be thrown away before it mounts. */
export function keptSubtab(): ClipboardSubTab | null {
  return kept;
}

/** The ask kept for the view that has mounted now, once; null when there is none. */
export function takeKeptSubtab(): ClipboardSubTab | null {
  const tab = kept;
  kept = null;
  return tab;
}

/** A mounted view's handler of the asks; returns its removal. */
export function followClipboardSubtab(show: (tab: ClipboardSubTab) => void): () => void {
  shown.add(show);
  return () => shown.delete(show);
}

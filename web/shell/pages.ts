// Every page of the system: the window label it is shown under, its document,
// the element its entry script mounts into, and how it renders its root.

/** "boundary": inside CrashBoundary; "strict": in React's strict mode; "plain": neither. */
export type RenderMode = "boundary" | "strict" | "plain";

export type PageDefinition = {
  /** The window label, or its pattern for the pinned images. */
  label: string;
  /** The label the page's crash guard reports under. */
  reportLabel: string;
  /** The build's entry name, which also names the entry script's chunk. */
  entry: string;
  file: string;
  title: string;
  rootId: string;
  lang: "ja" | "en";
  mode: RenderMode;
  /** Pages that show the user's theme and apply its cache before the first paint. */
  earlyTheme: boolean;
};

const page = (
  label: string,
  entry: string,
  title: string,
  rootId: string,
  lang: "ja" | "en",
  mode: RenderMode,
  earlyTheme = false,
): PageDefinition => ({
  label,
  reportLabel: label === "pin_*" ? "pin" : label,
  entry,
  file: entry === "main" ? "index.html" : `${entry}.html`,
  title,
  rootId,
  lang,
  mode,
  earlyTheme,
});

export const PAGES: readonly PageDefinition[] = [
  page("main", "main", "Orvane", "root", "en", "boundary", true),
  page("overlay", "overlay", "Region Capture", "overlay-root", "ja", "strict"),
  page("countdown", "countdown", "Countdown", "countdown-root", "ja", "strict"),
  page("flash", "flash", "Flash", "flash-root", "en", "plain"),
  page("shot-toast", "shot-toast", "Capture", "shot-toast-root", "ja", "plain"),
  page("scrollstatus", "scrollstatus", "Scroll Capture", "scrollstatus-root", "ja", "strict"),
  page("dock", "dock", "Capture Dock", "dock-root", "ja", "strict"),
  page("edge", "edge-handle", "Capture Launcher", "edge-root", "ja", "plain"),
  page("pin_*", "pin", "Pin", "pin-root", "ja", "strict"),
  page("clip-popup", "clip-popup", "Clipboard", "clip-popup-root", "ja", "strict", true),
  page("video-hud", "video-hud", "Recording", "video-hud-root", "ja", "strict"),
  page("video-editor", "video-editor", "Video", "video-editor-root", "ja", "strict", true),
];

export function pageByEntry(entry: string): PageDefinition {
  const found = PAGES.find((p) => p.entry === entry);
  if (!found) throw new Error(`no page ${entry}`);
  return found;
}

/** A pinned image's id from its page URL's query: a number, 0 when absent or empty. */
export function pinIdFromSearch(search: string): number {
  const value = new URLSearchParams(search).get("id");
  if (value === null || value === "") return 0;
  const id = Number(value);
  return Number.isFinite(id) ? id : 0;
}

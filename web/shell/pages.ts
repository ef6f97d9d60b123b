// Every page of the system, one row each: the window label it is shown under,
// its document, the element its entry mounts into, how it renders its root and
// which component that root is. The build generates each page's HTML entry and
// entry script from its row (see pageDocument and pageEntryModule).

/** "boundary": inside CrashBoundary; "strict": in React's strict mode; "plain": neither. */
export type RenderMode = "boundary" | "strict" | "plain";

/** A named export of a module, by its path from web/. */
export type ModuleExport = { module: string; name: string };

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
  /** The style sheets the document links, in order; the main page imports its own. */
  styles: readonly string[];
  /** The classes on the body, which pick the small pages' document rules. */
  bodyClasses: readonly string[];
  /** The component rendered as the page's root. */
  root: ModuleExport;
  /** Run once the page has booted, before its root renders. */
  afterBoot: ModuleExport | null;
};

type Row = {
  label: string;
  entry?: string;
  title: string;
  lang: "ja" | "en";
  mode: RenderMode;
  /** Loads the theme tokens; "early" also applies the cached theme before the first paint. */
  theme?: "tokens" | "early";
  body?: readonly string[];
  root?: ModuleExport;
  afterBoot?: ModuleExport;
};

const placeholder: ModuleExport = { module: "src/PagePlaceholder.tsx", name: "PagePlaceholder" };

function page(row: Row): PageDefinition {
  const entry = row.entry ?? row.label;
  const main = entry === "main";
  return {
    label: row.label,
    reportLabel: row.label === "pin_*" ? "pin" : row.label,
    entry,
    file: main ? "index.html" : `${entry}.html`,
    title: row.title,
    rootId: main ? "root" : `${row.label === "pin_*" ? "pin" : row.label}-root`,
    lang: row.lang,
    mode: row.mode,
    earlyTheme: row.theme === "early",
    styles: main ? [] : [...(row.theme ? ["/shell/themes.css"] : []), "/shell/pages.css"],
    bodyClasses: row.body ?? [],
    root: row.root ?? placeholder,
    afterBoot: row.afterBoot ?? null,
  };
}

const overlayLike = ["ov-transparent", "ov-no-scroll", "ov-no-select"];

export const PAGES: readonly PageDefinition[] = [
  page({
    label: "main",
    title: "Orvane",
    lang: "en",
    mode: "boundary",
    theme: "early",
    root: { module: "main/MainPage.tsx", name: "MainPage" },
    afterBoot: { module: "library/store.ts", name: "askLibraryEarly" },
  }),
  page({
    label: "overlay",
    title: "Region Capture",
    lang: "ja",
    mode: "strict",
    theme: "early",
    body: [...overlayLike, "ov-crosshair"],
    root: { module: "overlay/OverlayPage.tsx", name: "OverlayPage" },
  }),
  page({
    label: "countdown",
    title: "Countdown",
    lang: "ja",
    mode: "strict",
    body: [...overlayLike, "ov-no-pointer"],
    root: { module: "countdown/CountdownPage.tsx", name: "CountdownPage" },
  }),
  page({
    label: "flash",
    title: "Flash",
    lang: "en",
    mode: "plain",
    body: ["ov-transparent", "ov-no-scroll", "ov-no-pointer"],
    root: { module: "flash/FlashPage.tsx", name: "FlashPage" },
  }),
  page({
    label: "shot-toast",
    title: "Capture",
    lang: "ja",
    mode: "plain",
    body: [...overlayLike, "ov-no-pointer", "ov-font-system"],
    root: { module: "toast/ShotToastPage.tsx", name: "ShotToastPage" },
  }),
  page({
    label: "scrollstatus",
    title: "Scroll Capture",
    lang: "ja",
    mode: "strict",
    body: [...overlayLike, "ov-font-system"],
    root: { module: "scrollstatus/ScrollStatusPage.tsx", name: "ScrollStatusPage" },
  }),
  page({
    label: "dock",
    title: "Capture Dock",
    lang: "ja",
    mode: "strict",
    body: [...overlayLike, "ov-font-system"],
    root: { module: "dock/DockPage.tsx", name: "DockPage" },
  }),
  page({
    label: "edge",
    entry: "edge-handle",
    title: "Capture Launcher",
    lang: "ja",
    mode: "plain",
    theme: "tokens",
    body: [...overlayLike, "ov-font-system"],
    root: { module: "edge/EdgePage.tsx", name: "EdgePage" },
  }),
  page({
    label: "pin_*",
    entry: "pin",
    title: "Pin",
    lang: "ja",
    mode: "strict",
    body: overlayLike,
    root: { module: "pin/PinPage.tsx", name: "PinPage" },
  }),
  page({
    label: "clip-popup",
    title: "Clipboard",
    lang: "ja",
    mode: "strict",
    theme: "early",
    body: ["ov-clip-popup", ...overlayLike, "ov-font-popup"],
    root: { module: "clipboard/ClipPopupPage.tsx", name: "ClipPopupPage" },
  }),
  page({
    label: "video-hud",
    title: "Recording",
    lang: "ja",
    mode: "strict",
    body: overlayLike,
    root: { module: "hud/VideoHudPage.tsx", name: "VideoHudPage" },
    afterBoot: { module: "src/videoHud.ts", name: "announceVideoHud" },
  }),
  page({
    label: "video-editor",
    title: "Video",
    lang: "ja",
    mode: "strict",
    theme: "early",
    body: ["ov-video-editor", "ov-no-scroll", "ov-no-select", "ov-font-popup"],
    root: { module: "video-editor/VideoEditorPage.tsx", name: "VideoEditorPage" },
  }),
];

export function pageByEntry(entry: string): PageDefinition {
  const found = PAGES.find((p) => p.entry === entry);
  if (!found) throw new Error(`no page ${entry}`);
  return found;
}

/** Where a page's document loads its generated entry script from. */
export function entryScriptPath(page: PageDefinition): string {
  return `/@page-entry/${page.entry}`;
}

const escapeHtml = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/**
 * A page's HTML entry. Scripts are files only (the policy allows no inline
 * script); the early theme script is a classic one in the head, so it runs
 * before the first paint.
 */
export function pageDocument(page: PageDefinition): string {
  const head = [
    `<meta charset="UTF-8" />`,
    `<meta name="viewport" content="width=device-width, initial-scale=1.0" />`,
    `<title>${escapeHtml(page.title)}</title>`,
    ...(page.entry === "main" ? [`<link rel="icon" type="image/svg+xml" href="/icon.svg" />`] : []),
    ...(page.earlyTheme ? [`<script src="/early-theme.js"></script>`] : []),
    ...page.styles.map((href) => `<link rel="stylesheet" href="${href}" />`),
  ];
  const bodyClass = page.bodyClasses.length > 0 ? ` class="${page.bodyClasses.join(" ")}"` : "";
  return [
    `<!doctype html>`,
    `<html lang="${page.lang}">`,
    `  <head>`,
    ...head.map((line) => `    ${line}`),
    `  </head>`,
    `  <body${bodyClass}>`,
    `    <div id="${page.rootId}"></div>`,
    `    <script type="module" src="${entryScriptPath(page)}"></script>`,
    `  </body>`,
    `</html>`,
    ``,
  ].join("\n");
}

/**
 * A page's entry script: it boots the page first, under the page's report
 * label, then renders its root. `at` turns a path from web/ into the path
 * the script imports.
 */
export function pageEntryModule(page: PageDefinition, at: (path: string) => string): string {
  const imports = [`import { startPage } from ${JSON.stringify(at("shell/startPage.tsx"))};`];
  imports.push(`import { ${page.root.name} as Root } from ${JSON.stringify(at(page.root.module))};`);
  if (page.afterBoot)
    imports.push(`import { ${page.afterBoot.name} as afterBoot } from ${JSON.stringify(at(page.afterBoot.module))};`);
  const afterBoot = page.afterBoot ? ", afterBoot" : "";
  return `${imports.join("\n")}\nstartPage(${JSON.stringify(page.entry)}, Root${afterBoot});\n`;
}

/** A pinned image's id from its page URL's query: a number, 0 when absent or empty. */
export function pinIdFromSearch(search: string): number {
  const value = new URLSearchParams(search).get("id");
  if (value === null || value === "") return 0;
  const id = Number(value);
  return Number.isFinite(id) ? id : 0;
}

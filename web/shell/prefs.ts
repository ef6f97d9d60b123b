// The pages' preferences in local storage, under "ui." keys: one
// reader and one writer per key. A reader never fails: a missing, malformed
// or out-of-range value reads as the key's default. Keys that the library
// view and the sidebar follow live announce a write with "ui-prefs-changed".

export const PREFS_CHANGED_EVENT = "ui-prefs-changed";

/** Where the preferences live; the page's own window unless a test passes another. */
export type PrefsHost = {
  readonly localStorage: Storage;
  dispatchEvent(event: Event): boolean;
};

const pageHost = (): PrefsHost => window;

/** Storage errors on write: passed to the caller, or dropped for keys whose loss is harmless. */
type OnStorageError = "throw" | "ignore";

export type Pref<T> = {
  readonly key: string;
  readonly fallback: T;
  read(host?: PrefsHost): T;
  write(value: T, host?: PrefsHost): void;
};

type PrefOptions = { announce?: boolean; onStorageError?: OnStorageError };

function readText(host: PrefsHost, key: string): string | null {
  try {
    return host.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function pref<T>(
  key: string,
  fallback: T,
  parse: (stored: string | null) => T,
  format: (value: T) => string | null,
  options: PrefOptions = {},
): Pref<T> {
  const { announce = false, onStorageError = "throw" } = options;
  return {
    key,
    fallback,
    read(host = pageHost()) {
      try {
        return parse(readText(host, key));
      } catch {
        return fallback;
      }
    },
    write(value, host = pageHost()) {
      const text = format(value);
      if (text === null) return;
      try {
        host.localStorage.setItem(key, text);
      } catch (error) {
        if (onStorageError === "throw") throw error;
        return;
      }
      if (announce) host.dispatchEvent(new Event(PREFS_CHANGED_EVENT));
    },
  };
}

const DECIMAL = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/;

/** A stored number; a missing or empty value counts as 0, which lies outside every range here. */
function storedNumber(stored: string | null): number {
  if (stored === null || stored.trim() === "") return 0;
  return DECIMAL.test(stored) ? Number(stored) : NaN;
}

function numberPref(key: string, fallback: number, min: number, max: number, round: boolean, options?: PrefOptions) {
  return pref<number>(
    key,
    fallback,
    (stored) => {
      const n = storedNumber(stored);
      return Number.isFinite(n) && n >= min && n <= max ? n : fallback;
    },
    (value) => String(round ? Math.round(value) : value),
    options,
  );
}

function choicePref<const C extends string>(key: string, choices: readonly C[], fallback: C, options?: PrefOptions) {
  return pref<C>(
    key,
    fallback,
    (stored) => ((choices as readonly string[]).includes(stored ?? "") ? (stored as C) : fallback),
    (value) => value,
    options,
  );
}

/** A flag stored as "1" or "0"; only the stored `exception` text turns it away from its default. */
function flagPref(key: string, fallback: boolean, options?: PrefOptions) {
  const exception = fallback ? "0" : "1";
  return pref<boolean>(
    key,
    fallback,
    (stored) => (stored === exception ? !fallback : fallback),
    (value) => (value ? "1" : "0"),
    options,
  );
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored fields laid over the defaults, so fields added later get their defaults. */
function mergeOver<T extends object>(fallback: T, stored: string | null): T {
  if (stored === null) return { ...fallback };
  const parsed: unknown = JSON.parse(stored);
  return isPlainObject(parsed) ? ({ ...fallback, ...parsed } as T) : { ...fallback };
}

function objectPref<T extends object>(key: string, fallback: T, options?: PrefOptions) {
  return pref<T>(
    key,
    fallback,
    (stored) => mergeOver(fallback, stored),
    (value) => JSON.stringify(value),
    options,
  );
}

export const SIDEBAR_POSITIONS = ["left", "right", "bottom"] as const;
export type SidebarPos = (typeof SIDEBAR_POSITIONS)[number];
export const SORT_KEYS = ["created", "modified", "name", "size", "area"] as const;
export type SortKey = (typeof SORT_KEYS)[number];
export const SORT_DIRS = ["asc", "desc"] as const;
export type SortDir = (typeof SORT_DIRS)[number];
export const META_MODES = ["none", "name", "full"] as const;
export type MetaMode = (typeof META_MODES)[number];
export const DBL_CLICK_ACTIONS = ["viewer", "edit", "float"] as const;
export type DblClickAction = (typeof DBL_CLICK_ACTIONS)[number];
export const PIN_CLOSE_MODES = ["dblclick", "always", "never"] as const;
export type PinCloseMode = (typeof PIN_CLOSE_MODES)[number];
export const SETTINGS_TABS = ["general", "capture", "video", "clipboard", "tools"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export const SIDEBAR_WIDTH_MIN = 140;
export const SIDEBAR_WIDTH_MAX = 360;
export const THUMB_SIZE_MIN = 80;
export const THUMB_SIZE_MAX = 400;
export const TEXT_WIN_RATIO_MIN = 0.006;
export const TEXT_WIN_RATIO_MAX = 0.25;

export const EDITOR_DEFAULTS = {
  color: "#ef4444",
  strokeWidth: 4,
  blurRadius: 15,
  pixelSize: 14,
  glassStrength: 50,
  glassOpacity: 100,
  filled: false,
  dim: 0.55,
  textBg: false,
  textBgColor: "#000000",
  textBgOpacity: 1,
  shapeKind: "rect",
  rectCorner: 3,
  highlightCorner: 0,
  spotCorner: 0,
  maskKind: "blur",
  maskShape: "rect",
  numberStyle: "solid",
  numberSize: 16,
  fillColor: "#000000",
  fillOpacity: 1,
  fillCorner: 0,
  lineStyle: "solid",
  headStyle: "tri",
  outlineWidth: 0,
  outlineColor: "#ffffff",
  shadowStrength: 0,
  penTip: "normal",
  healMode: "repair",
  healBrush: 28,
  homeQuick: ["crop", "resize", "adjust", "heal:repair", "mask:blur", "mask:mosaic", "mask:glass", "region"] as string[],
  macroOrder: [] as string[],
  snapEnabled: true,
  colorizeColor: "#ef4444",
};
export type EditorDefaults = typeof EDITOR_DEFAULTS & Record<string, unknown>;

export const RENAME_DEFAULTS = {
  mode: "seq",
  seqTemplate: "{n}",
  seqStart: 1,
  seqDigits: 3,
  trimKind: "head",
  trimN: 1,
  trimM: 1,
  extKind: "set",
  extInput: "jpg",
  findText: "",
  replaceText: "",
  useRegex: false,
  prefix: "",
  suffix: "",
  dateFmt: "YYYY-MM-DD",
  datePos: "prefix",
  convKind: "asciiHalf",
};
export type RenameSettings = typeof RENAME_DEFAULTS & Record<string, unknown>;

export const BATCH_DEFAULTS = {
  format: "keep",
  jpegQuality: 85,
  destDir: "",
  resizeEnabled: false,
  resizeMode: "longEdge",
  // The size inputs' texts as typed.
  longEdgeText: "1920",
  percentText: "50",
  widthText: "1280",
  heightText: "720",
  keepAspect: true,
  viewMode: "preview",
};
export type BatchSettings = typeof BATCH_DEFAULTS & Record<string, unknown>;

export const COMBINE_DEFAULTS = {
  direction: "horizontal",
  sizeMatch: "first",
  target: 1000,
  margin: 0,
  spacing: 0,
  overlap: 0,
  overlapTop: "later",
  roundness: 0,
  bg: "transparent",
  bgOpacity: 100,
  tileCols: 0,
  destDir: "",
  format: "keep",
  jpegQuality: 90,
};
export type CombineSettings = typeof COMBINE_DEFAULTS & Record<string, unknown>;

export type AdjustPreset = { name: string; params: Record<string, unknown> };

const announced = { announce: true };
const lossOk = { onStorageError: "ignore" } as const;

export const prefs = {
  sidebarWidth: numberPref("ui.sidebarWidth", 196, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX, true),
  sidebarPos: choicePref<SidebarPos>("ui.sidebarPos", SIDEBAR_POSITIONS, "left", announced),
  sidebarCompact: flagPref("ui.sidebarCompact", false),
  thumbSize: numberPref("ui.thumbSize", 232, THUMB_SIZE_MIN, THUMB_SIZE_MAX, true, announced),
  metaMode: choicePref<MetaMode>("ui.metaMode", META_MODES, "full", announced),
  hoverDetails: flagPref("ui.hoverDetails", true, announced),
  sortKey: choicePref<SortKey>("ui.sortKey", SORT_KEYS, "created", announced),
  sortDir: choicePref<SortDir>("ui.sortDir", SORT_DIRS, "desc", announced),
  searchVisible: flagPref("ui.searchVisible", true, announced),
  libraryDblClick: choicePref<DblClickAction>("ui.libraryDblClick", DBL_CLICK_ACTIONS, "viewer", announced),
  pinOutsideClose: choicePref<PinCloseMode>("ui.pinOutsideClose", PIN_CLOSE_MODES, "dblclick", announced),
  editorTextWinRatio: pref<number>(
    "ui.editor.textWinRatio",
    0.036,
    (stored) => {
      const n = storedNumber(stored);
      return Number.isFinite(n) && n >= TEXT_WIN_RATIO_MIN && n <= TEXT_WIN_RATIO_MAX ? n : 0.036;
    },
    (value) =>
      Number.isFinite(value) && value > 0
        ? String(Math.min(TEXT_WIN_RATIO_MAX, Math.max(TEXT_WIN_RATIO_MIN, value)))
        : null,
    lossOk,
  ),
  renameSettings: objectPref<RenameSettings>("ui.renameSettings", RENAME_DEFAULTS),
  batchSettings: objectPref<BatchSettings>("ui.batchSettings", BATCH_DEFAULTS),
  combineSettings: objectPref<CombineSettings>("ui.combineSettings", COMBINE_DEFAULTS, lossOk),
  combineStripHeight: numberPref("ui.combineStripHeight", 150, 96, 460, true),
  batchStripHeight: numberPref("ui.batchStripHeight", 140, 110, 460, true),
  workspaceSingleEdit: flagPref("ui.workspaceSingleEdit", true),
  settingsTab: choicePref<SettingsTab>("ui.settingsTab", SETTINGS_TABS, "general", lossOk),
  adjustLast: pref<Record<string, unknown> | null>(
    "ui.adjustLast",
    null,
    (stored) => {
      if (stored === null) return null;
      const parsed: unknown = JSON.parse(stored);
      return isPlainObject(parsed) ? parsed : null;
    },
    (value) => JSON.stringify(value),
    lossOk,
  ),
  adjustPresets: pref<AdjustPreset[]>(
    "ui.adjustPresets",
    [],
    (stored) => {
      if (stored === null) return [];
      const parsed: unknown = JSON.parse(stored);
      if (!Array.isArray(parsed)) return [];
      return parsed.filter(
        (entry): entry is AdjustPreset =>
          isPlainObject(entry) && typeof entry.name === "string" && isPlainObject(entry.params),
      );
    },
    (value) => JSON.stringify(value),
    lossOk,
  ),
};

const EDITOR_DEFAULTS_KEY = "ui.editorDefaults";
// Switches the text background off once per installation; a user who turns
// it on again afterwards keeps that choice.
const TEXT_BG_MIGRATION_KEY = "ui.editorDefaults.textBgOffL651";

export function readEditorDefaults(host: PrefsHost = pageHost()): EditorDefaults {
  try {
    const merged = mergeOver<EditorDefaults>(EDITOR_DEFAULTS, readText(host, EDITOR_DEFAULTS_KEY));
    if (readText(host, TEXT_BG_MIGRATION_KEY) !== "1") {
      host.localStorage.setItem(TEXT_BG_MIGRATION_KEY, "1");
      if (merged.textBg === true) {
        merged.textBg = false;
        host.localStorage.setItem(EDITOR_DEFAULTS_KEY, JSON.stringify(merged));
      }
    }
    return merged;
  } catch {
    return { ...EDITOR_DEFAULTS };
  }
}

export function writeEditorDefaults(value: EditorDefaults, host: PrefsHost = pageHost()): void {
  host.localStorage.setItem(EDITOR_DEFAULTS_KEY, JSON.stringify(value));
}

/** The library view options, all announced keys read at once. */
export type LibraryViewOptions = {
  thumbSize: number;
  metaMode: MetaMode;
  hoverDetails: boolean;
  sortKey: SortKey;
  sortDir: SortDir;
  searchVisible: boolean;
  libraryDblClick: DblClickAction;
  pinOutsideClose: PinCloseMode;
};

export function readLibraryViewOptions(host: PrefsHost = pageHost()): LibraryViewOptions {
  return {
    thumbSize: prefs.thumbSize.read(host),
    metaMode: prefs.metaMode.read(host),
    hoverDetails: prefs.hoverDetails.read(host),
    sortKey: prefs.sortKey.read(host),
    sortDir: prefs.sortDir.read(host),
    searchVisible: prefs.searchVisible.read(host),
    libraryDblClick: prefs.libraryDblClick.read(host),
    pinOutsideClose: prefs.pinOutsideClose.read(host),
  };
}

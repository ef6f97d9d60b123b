// The Combine view's state rules: stored options, the options record sent to
// the back end, the click order, and the marks of images already used.
import { COMBINE_DEFAULTS, prefs, type PrefsHost } from "../shell/prefs";

export type CombineDirection = "vertical" | "horizontal" | "tile";
export type SizeMatch = "first" | "original" | "value";
export type OverlapTop = "earlier" | "later" | "both";
export type CombineFormat = "keep" | "png" | "jpeg" | "webp";

export type CombineSettings = {
  direction: CombineDirection;
  sizeMatch: SizeMatch;
  target: number;
  margin: number;
  spacing: number;
  overlap: number;
  overlapTop: OverlapTop;
  roundness: number;
  bg: string;
  bgOpacity: number;
  tileCols: number;
  destDir: string;
  format: CombineFormat;
  jpegQuality: number;
};

export const COMBINE_ORDER_KEY = "ov.combine.order";
export const COMBINE_USED_KEY = "ov.combine.used";

const numberKeys = ["target", "margin", "spacing", "overlap", "roundness", "bgOpacity", "tileCols", "jpegQuality"] as const;

/** The stored options with every member of the right kind; anything else takes its default. */
export function normalizeCombineSettings(stored: Record<string, unknown>): CombineSettings {
  const d = COMBINE_DEFAULTS;
  const out = { ...d } as CombineSettings;
  const s = stored;
  out.direction = s.direction === "vertical" || s.direction === "tile" ? s.direction : "horizontal";
  out.sizeMatch = s.sizeMatch === "original" || s.sizeMatch === "value" ? s.sizeMatch : "first";
  for (const k of numberKeys) {
    const v = s[k];
    // The back end takes whole unsigned numbers; anything else keeps the default.
    out[k] = typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.round(v) : d[k];
  }
  out.overlapTop = s.overlapTop === "earlier" || s.overlapTop === "both" ? s.overlapTop : "later";
  out.bg = typeof s.bg === "string" && s.bg !== "" ? s.bg : d.bg;
  out.destDir = typeof s.destDir === "string" ? s.destDir : d.destDir;
  out.format = s.format === "png" || s.format === "jpeg" || s.format === "webp" ? s.format : "keep";
  return out;
}

export const defaultCombineSettings: Readonly<CombineSettings> = Object.freeze(normalizeCombineSettings(COMBINE_DEFAULTS));
export const readCombineSettings = (host?: PrefsHost) => normalizeCombineSettings(prefs.combineSettings.read(host));
export const writeCombineSettings = (v: CombineSettings, host?: PrefsHost) => prefs.combineSettings.write(v, host);

export type CombineOptsRecord = {
  direction: CombineDirection;
  size_match: SizeMatch;
  target: number;
  margin: number;
  spacing: number;
  overlap: number;
  overlap_top: OverlapTop;
  roundness: number;
  bg: string;
  bg_opacity: number;
  tile_cols: number;
};

export function combineOpts(s: CombineSettings): CombineOptsRecord {
  return {
    direction: s.direction,
    size_match: s.sizeMatch,
    target: s.target,
    margin: s.margin,
    spacing: s.spacing,
    overlap: s.overlap,
    overlap_top: s.overlapTop,
    roundness: s.roundness,
    bg: s.bg,
    bg_opacity: s.bgOpacity,
    tile_cols: s.tileCols,
  };
}

/** Spacing and overlap work against each other: raising one above 0 sets the other to 0. */
export function withGap(s: CombineSettings, key: "spacing" | "overlap", value: number): CombineSettings {
  const next = { ...s, [key]: value };
  if (value > 0) next[key === "spacing" ? "overlap" : "spacing"] = 0;
  return next;
}

/** A number field's entry, at least `min`; an empty or invalid entry reads as `min`. */
export function entryAtLeast(text: string, min: number): number {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(n) ? Math.max(min, Math.round(n)) : min;
}

/** A click appends an unselected path or takes a selected one out. */
export function toggleInOrder(order: readonly string[], path: string): string[] {
  return order.includes(path) ? order.filter((p) => p !== path) : [...order, path];
}

/** Select all: the selected paths still listed in their order, then every other listed path in strip order. */
export function selectAllInOrder(order: readonly string[], listed: readonly string[]): string[] {
  const kept = order.filter((p) => listed.includes(p));
  return [...kept, ...listed.filter((p) => !kept.includes(p))];
}

export function parseOrder(text: string | null): string[] {
  try {
    const v = text === null ? null : JSON.parse(text);
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string") : [];
  } catch {
    return [];
  }
}

export type UsedEntry = { n: number; sig: string };
export type UsedMap = Record<string, UsedEntry>;

/** A file's signature: when it was last changed and how large it is. */
export const signatureOf = (e: { modified_unix_ms: number; size_bytes: number }) => `${e.modified_unix_ms}:${e.size_bytes}`;

export function parseUsed(text: string | null): UsedMap {
  let v: unknown;
  try {
    v = text === null ? null : JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return {};
  const out: UsedMap = {};
  for (const [path, value] of Object.entries(v as Record<string, unknown>)) {
    if (typeof value === "number" && Number.isFinite(value)) out[path] = { n: value, sig: "" };
    else if (typeof value === "object" && value !== null) {
      const r = value as Record<string, unknown>;
      out[path] = { n: typeof r.n === "number" && Number.isFinite(r.n) ? r.n : 0, sig: typeof r.sig === "string" ? r.sig : "" };
    }
  }
  return out;
}

/** The count shown for a file: its uses, as long as the file is unchanged since. */
export function usedCount(used: UsedMap, path: string, currentSig: string): number {
  const e = used[path];
  return e && e.n > 0 && e.sig === currentSig ? e.n : 0;
}

/** The map after a saved combine of `paths`; `sigOf` gives a path's current signature, or null when it is not listed. */
export function raiseUsed(used: UsedMap, paths: readonly string[], sigOf: (path: string) => string | null): UsedMap {
  const out = { ...used };
  for (const path of paths) {
    const stored = used[path];
    const sig = sigOf(path) ?? stored?.sig ?? "";
    out[path] = { n: stored && stored.sig === sig ? stored.n + 1 : 1, sig };
  }
  return out;
}

/** The strip's item box for a strip height. */
export function stripBox(stripHeight: number): { width: number; height: number } {
  const h = Math.max(48, stripHeight - 34);
  return { width: Math.round((h * 16) / 9) + 2, height: h + 2 };
}

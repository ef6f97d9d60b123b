// The Batch view's controls as data: the stored settings, the options record
// sent to the back end, the nothing-to-do check and the small step rules of
// the rotation and resize controls.
import type { AdjustValues } from "./adjust";
import type { FolderFileEntry } from "../shell/commands";
import { isNeutralAdjust } from "./adjust";
import { BATCH_DEFAULTS, prefs, type PrefsHost } from "../shell/prefs";

export type ResizeMode = "longEdge" | "percent" | "exact";
export type BatchFormat = "keep" | "png" | "jpeg" | "webp" | "gif";
export type RotateBg = "transparent" | "white" | "black";

export type BatchSettings = {
  format: BatchFormat;
  jpegQuality: number;
  destDir: string;
  resizeEnabled: boolean;
  resizeMode: ResizeMode;
  longEdgeText: string;
  percentText: string;
  widthText: string;
  heightText: string;
  keepAspect: boolean;
  viewMode: "preview" | "grid";
};

const FORMATS: readonly BatchFormat[] = ["keep", "png", "jpeg", "webp", "gif"];
const MODES: readonly ResizeMode[] = ["longEdge", "percent", "exact"];

/** The stored settings with every member of the right kind; anything else takes its default. */
export function normalizeBatchSettings(stored: Record<string, unknown>): BatchSettings {
  const d = BATCH_DEFAULTS;
  const text = (k: "longEdgeText" | "percentText" | "widthText" | "heightText") => (typeof stored[k] === "string" ? (stored[k] as string) : d[k]);
  return {
    format: FORMATS.includes(stored.format as BatchFormat) ? (stored.format as BatchFormat) : "keep",
    jpegQuality:
      typeof stored.jpegQuality === "number" && Number.isFinite(stored.jpegQuality)
        ? Math.min(100, Math.max(10, Math.round(stored.jpegQuality)))
        : d.jpegQuality,
    destDir: typeof stored.destDir === "string" ? stored.destDir : d.destDir,
    resizeEnabled: typeof stored.resizeEnabled === "boolean" ? stored.resizeEnabled : d.resizeEnabled,
    resizeMode: MODES.includes(stored.resizeMode as ResizeMode) ? (stored.resizeMode as ResizeMode) : "longEdge",
    longEdgeText: text("longEdgeText"),
    percentText: text("percentText"),
    widthText: text("widthText"),
    heightText: text("heightText"),
    keepAspect: typeof stored.keepAspect === "boolean" ? stored.keepAspect : d.keepAspect,
    viewMode: stored.viewMode === "grid" ? "grid" : "preview",
  };
}

export const defaultBatchSettings: Readonly<BatchSettings> = Object.freeze(normalizeBatchSettings(BATCH_DEFAULTS));
export const readBatchSettings = (host?: PrefsHost) => normalizeBatchSettings(prefs.batchSettings.read(host));
export const writeBatchSettings = (s: BatchSettings, host?: PrefsHost) => prefs.batchSettings.write(s, host);

/** A number field's text as a whole number within [min, max]; text that is no number reads as `fallback`. */
export function fieldNumber(text: string, min: number, max: number, fallback: number): number {
  const trimmed = text.trim();
  const n = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export type CropFields = { enabled: boolean; left: string; top: string; right: string; bottom: string };
export const noCrop: Readonly<CropFields> = Object.freeze({ enabled: false, left: "0", top: "0", right: "0", bottom: "0" });

/** What the view holds besides the stored settings: reset whenever the view opens. */
export type BatchTransient = { rotate: number; rotateBg: RotateBg; crop: CropFields; adjust: AdjustValues };

export type BatchOptsRecord = {
  resize_enabled: boolean;
  resize_mode: ResizeMode;
  long_edge: number;
  percent: number;
  width: number;
  height: number;
  keep_aspect: boolean;
  rotate: number;
  rotate_bg: RotateBg;
  format: BatchFormat;
  jpeg_quality: number;
  dest_dir: string;
  adjust: AdjustValues;
  crop: { enabled: boolean; left: number; top: number; right: number; bottom: number };
};

const BIG = 0xffffffff;
const edge = (text: string) => fieldNumber(text, 0, BIG, 0);

export function buildBatchOpts(settings: BatchSettings, transient: BatchTransient): BatchOptsRecord {
  return {
    resize_enabled: settings.resizeEnabled,
    resize_mode: settings.resizeMode,
    long_edge: fieldNumber(settings.longEdgeText, 1, BIG, 1),
    percent: fieldNumber(settings.percentText, 1, 2000, 1),
    width: fieldNumber(settings.widthText, 1, BIG, 1),
    height: fieldNumber(settings.heightText, 1, BIG, 1),
    keep_aspect: settings.keepAspect,
    rotate: transient.rotate,
    rotate_bg: transient.rotateBg,
    format: settings.format,
    jpeg_quality: Math.min(100, Math.max(10, Math.round(settings.jpegQuality))),
    dest_dir: settings.destDir,
    adjust: transient.adjust,
    crop: {
      enabled: transient.crop.enabled,
      left: edge(transient.crop.left),
      top: edge(transient.crop.top),
      right: edge(transient.crop.right),
      bottom: edge(transient.crop.bottom),
    },
  };
}

/** True when the options would only copy the files unchanged. */
export function nothingToDo(opts: BatchOptsRecord): boolean {
  const c = opts.crop;
  const cropOff = !c.enabled || (c.left === 0 && c.top === 0 && c.right === 0 && c.bottom === 0);
  return !opts.resize_enabled && opts.rotate === 0 && opts.format === "keep" && isNeutralAdjust(opts.adjust) && cropOff;
}

/** An angle folded into (-180, 180]. */
export function foldAngle(angle: number): number {
  const a = ((angle % 360) + 360) % 360;
  return a > 180 ? a - 360 : a;
}

export const LONG_EDGE_PRESETS = [100, 200, 300, 400, 500, 640, 720, 800, 1024, 1280, 1600, 1920, 2560, 3840] as const;
export const RATIO_PRESETS = [
  { label: "1/2", percent: 50 },
  { label: "1/3", percent: 33 },
  { label: "2/3", percent: 67 },
  { label: "1/4", percent: 25 },
  { label: "3/4", percent: 75 },
  { label: "1/5", percent: 20 },
] as const;

/** The long edge one preset up or down from `current`, stopping at the ends. */
export function stepLongEdge(current: number, direction: 1 | -1): number {
  const presets = LONG_EDGE_PRESETS;
  const last = presets[presets.length - 1];
  if (!Number.isFinite(current) || current > last) return last;
  const at = presets.indexOf(current as (typeof presets)[number]);
  if (at >= 0) return presets[Math.min(presets.length - 1, Math.max(0, at + direction))];
  if (direction > 0) return presets.find((p) => p > current) ?? last;
  return [...presets].reverse().find((p) => p < current) ?? presets[0];
}

export const JPEG_EXTS = ["jpg", "jpeg", "jfif", "jpe"];
export const IMAGE_EXTS = ["png", "jpg", "jpeg", "jfif", "jpe", "webp", "gif", "bmp", "tif", "tiff", "avif", "jxl"];

export function extensionOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** A file known only by its path (dropped, or outside the listed folder): size and time unknown. */
export function entryOfPath(path: string): FolderFileEntry {
  const file_name = path.split(/[\\/]/).pop() ?? path;
  const dot = file_name.lastIndexOf(".");
  return {
    path,
    file_name,
    stem: dot > 0 ? file_name.slice(0, dot) : file_name,
    ext: extensionOf(path),
    size_bytes: 0,
    modified_unix_ms: 0,
    is_image: true,
  };
}

/** The dropped paths the image tools take: image files only. */
export function droppedImages(paths: unknown): string[] {
  if (!Array.isArray(paths)) return [];
  return paths.filter((p): p is string => typeof p === "string" && IMAGE_EXTS.includes(extensionOf(p)));
}

/**
 * The quality slider matters for the lossy outputs: JPEG and WebP (the back
 * end encodes WebP lossy with the same quality), or "keep" when a JPEG is
 * among the selected files.
 */
export function showsJpegQuality(format: BatchFormat, selectedPaths: readonly string[]): boolean {
  if (format === "jpeg" || format === "webp") return true;
  return format === "keep" && selectedPaths.some((p) => JPEG_EXTS.includes(extensionOf(p)));
}

/** The first thumbnail size at least `displayPx × dpr` from a ladder, else its largest. */
export function thumbSize(ladder: readonly number[], displayPx: number, dpr: number): number {
  const need = displayPx * (dpr > 0 ? dpr : 1);
  return ladder.find((s) => s >= need) ?? ladder[ladder.length - 1];
}

export const BATCH_THUMB_LADDER = [96, 160, 240, 320, 480, 640, 960] as const;
export const COMBINE_THUMB_LADDER = [96, 192, 320, 460, 640, 900, 1280] as const;

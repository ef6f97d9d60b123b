// Colour and tone adjustments as the pages hold them: the neutral values, the
// neutral test, the slider table and the two remembered kinds of settings.
import type { TranslationKey } from "../shell/i18n";
import { prefs, type AdjustPreset, type PrefsHost } from "../shell/prefs";

export type AdjustValues = {
  brightness: number;
  contrast: number;
  saturation: number;
  vibrance: number;
  temperature: number;
  tint: number;
  shadows: number;
  highlights: number;
  shadows_range: number;
  highlights_range: number;
  clarity: number;
  sharpen: number;
  invert: boolean;
  auto_contrast: boolean;
  auto_level: boolean;
  auto_color: boolean;
  hdr_enabled: boolean;
  hdr: number;
  hdr_vibrance: number;
  exposure: number;
  gamma: number;
  blacks: number;
  whites: number;
  hue: number;
  balance_cr: number;
  balance_mg: number;
  balance_yb: number;
  dodge: number;
  burn: number;
  vivid: number;
};

export type AdjustNumber = { [K in keyof AdjustValues]: AdjustValues[K] extends number ? K : never }[keyof AdjustValues];
export type AdjustFlag = { [K in keyof AdjustValues]: AdjustValues[K] extends boolean ? K : never }[keyof AdjustValues];

/** Every reset and every preset starts from these. */
export const neutralAdjust: Readonly<AdjustValues> = Object.freeze({
  brightness: 0,
  contrast: 0,
  saturation: 0,
  vibrance: 0,
  temperature: 0,
  tint: 0,
  shadows: 0,
  highlights: 0,
  shadows_range: 50,
  highlights_range: 50,
  clarity: 0,
  sharpen: 0,
  invert: false,
  auto_contrast: false,
  auto_level: false,
  auto_color: false,
  hdr_enabled: false,
  hdr: 30,
  hdr_vibrance: 30,
  exposure: 0,
  gamma: 0,
  blacks: 0,
  whites: 0,
  hue: 0,
  balance_cr: 0,
  balance_mg: 0,
  balance_yb: 0,
  dodge: 0,
  burn: 0,
  vivid: 0,
});

const EFFECT_NUMBERS: readonly AdjustNumber[] = [
  "brightness", "contrast", "saturation", "vibrance", "temperature", "tint", "shadows", "highlights",
  "clarity", "sharpen", "exposure", "gamma", "blacks", "whites", "hue", "balance_cr", "balance_mg",
  "balance_yb", "dodge", "burn", "vivid",
];
const EFFECT_FLAGS: readonly AdjustFlag[] = ["invert", "auto_contrast", "auto_level", "auto_color"];

/**
 * Whether the adjustment changes nothing. The two range values only shape
 * the shadows and highlights sliders, so they alone never make a change; HDR
 * counts only when it is on with some strength.
 */
export function isNeutralAdjust(value: AdjustValues): boolean {
  if (EFFECT_NUMBERS.some((k) => value[k] !== 0)) return false;
  if (EFFECT_FLAGS.some((k) => value[k])) return false;
  return !(value.hdr_enabled && (value.hdr !== 0 || value.hdr_vibrance !== 0));
}

/** The neutral values overlaid with the members of a stored record that have the right type. */
export function overlayNeutral(stored: unknown): AdjustValues {
  const out: AdjustValues = { ...neutralAdjust };
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return out;
  const record = stored as Record<string, unknown>;
  for (const key of Object.keys(neutralAdjust) as (keyof AdjustValues)[]) {
    const v = record[key];
    if (typeof neutralAdjust[key] === "number" && typeof v === "number" && Number.isFinite(v)) (out as Record<string, unknown>)[key] = v;
    if (typeof neutralAdjust[key] === "boolean" && typeof v === "boolean") (out as Record<string, unknown>)[key] = v;
  }
  return out;
}

export type SliderRow = {
  member: AdjustNumber;
  label: TranslationKey;
  min: number;
  max: number;
  reset: number;
  track?: "warmCold" | "tint" | "hue" | "cyanRed" | "magentaGreen" | "yellowBlue";
};

const row = (member: AdjustNumber, label: TranslationKey, min: number, track?: SliderRow["track"], reset = 0): SliderRow => ({
  member,
  label,
  min,
  max: 100,
  reset,
  ...(track ? { track } : {}),
});

export const HDR_SLIDERS: readonly SliderRow[] = [
  row("hdr", "editor.adjust.hdr", 0, undefined, 30),
  row("hdr_vibrance", "editor.adjust.hdrVibrance", 0, undefined, 30),
];

export const MAIN_SLIDERS: readonly SliderRow[] = [
  row("brightness", "editor.adjust.brightness", -100),
  row("contrast", "editor.adjust.contrast", -100),
  row("saturation", "editor.adjust.saturation", -100),
  row("vibrance", "editor.adjust.vibrance", -100),
  row("clarity", "editor.adjust.clarity", -100),
  row("shadows", "editor.adjust.shadows", -100),
  row("shadows_range", "editor.adjust.shadowsRange", 0, undefined, 50),
  row("highlights", "editor.adjust.highlights", -100),
  row("highlights_range", "editor.adjust.highlightsRange", 0, undefined, 50),
  row("temperature", "editor.adjust.temperature", -100, "warmCold"),
  row("tint", "editor.adjust.tint", -100, "tint"),
];

export const DETAIL_SLIDERS: readonly SliderRow[] = [
  row("exposure", "editor.adjust.exposure", -100),
  row("gamma", "editor.adjust.gamma", -100),
  row("blacks", "editor.adjust.blacks", -100),
  row("whites", "editor.adjust.whites", -100),
  row("hue", "editor.adjust.hue", -100, "hue"),
  row("balance_cr", "editor.adjust.balanceCr", -100, "cyanRed"),
  row("balance_mg", "editor.adjust.balanceMg", -100, "magentaGreen"),
  row("balance_yb", "editor.adjust.balanceYb", -100, "yellowBlue"),
  row("dodge", "editor.adjust.dodge", 0),
  row("burn", "editor.adjust.burn", 0),
  row("vivid", "editor.adjust.vivid", 0),
  row("sharpen", "editor.adjust.sharpen", 0),
];

/** Whether the closed detail section hides a slider that is away from its reset value. */
export function detailInUse(value: AdjustValues): boolean {
  return DETAIL_SLIDERS.some((s) => value[s.member] !== s.reset);
}

export type { AdjustPreset };

/** The last applied adjustment, or null when none is stored or it cannot be read. */
export const readLastAdjust = (host?: PrefsHost) => prefs.adjustLast.read(host);

/** Remembers an applied adjustment; a neutral one is not worth remembering. */
export function rememberLastAdjust(value: AdjustValues, host?: PrefsHost): void {
  if (!isNeutralAdjust(value)) prefs.adjustLast.write({ ...value }, host);
}

export const readPresets = (host?: PrefsHost) => prefs.adjustPresets.read(host);
export const writePresets = (list: AdjustPreset[], host?: PrefsHost) => prefs.adjustPresets.write(list, host);

/** The list after saving `value` under `name`: a same-named favourite is replaced and the new one goes last. */
export function addPreset(list: readonly AdjustPreset[], name: string, value: AdjustValues): AdjustPreset[] | null {
  const trimmed = name.trim();
  if (trimmed === "" || isNeutralAdjust(value)) return null;
  return [...list.filter((p) => p.name !== trimmed), { name: trimmed, params: { ...value } }];
}

export function deletePreset(list: readonly AdjustPreset[], name: string): AdjustPreset[] {
  return list.filter((p) => p.name !== name);
}

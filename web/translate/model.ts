// The Translate view's language lists, code mappings and counters. The
// codes are the back end's upper-case ones; the back end derives each
// service's codes from them.
import type { TranslationKey } from "../shell/i18n";

export const ENGINES: readonly { value: string; label: TranslationKey; keyOptional: boolean }[] = [
  { value: "deepl", label: "misc.engine.deepl", keyOptional: false },
  { value: "azure", label: "misc.engine.azure", keyOptional: false },
  { value: "google", label: "misc.engine.google", keyOptional: false },
  { value: "libre", label: "misc.engine.libre", keyOptional: true },
];

export const TARGET_LANGS: readonly { code: string; label: TranslationKey }[] = [
  { code: "JA", label: "misc.lang.ja" },
  { code: "EN-US", label: "misc.lang.enUs" },
  { code: "EN-GB", label: "misc.lang.enGb" },
  { code: "ZH", label: "misc.lang.zh" },
  { code: "ZH-HANT", label: "misc.lang.zhHant" },
  { code: "KO", label: "misc.lang.ko" },
  { code: "FR", label: "misc.lang.fr" },
  { code: "DE", label: "misc.lang.de" },
  { code: "ES", label: "misc.lang.es" },
  { code: "IT", label: "misc.lang.it" },
  { code: "PT-BR", label: "misc.lang.ptBr" },
  { code: "PT-PT", label: "misc.lang.ptPt" },
  { code: "RU", label: "misc.lang.ru" },
  { code: "NL", label: "misc.lang.nl" },
  { code: "PL", label: "misc.lang.pl" },
  { code: "ID", label: "misc.lang.id" },
  { code: "TR", label: "misc.lang.tr" },
  { code: "TH", label: "misc.lang.th" },
  { code: "VI", label: "misc.lang.vi" },
  { code: "UK", label: "misc.lang.uk" },
  { code: "AR", label: "misc.lang.ar" },
];

const SOURCE_CODES = ["EN", "JA", "ZH", "KO", "FR", "DE", "ES", "IT", "PT", "RU", "NL", "PL", "ID", "TR", "TH", "VI", "UK", "AR"] as const;

export const SOURCE_LANGS: readonly { code: string; label: TranslationKey }[] = [
  { code: "", label: "misc.srcLang.auto" },
  ...SOURCE_CODES.map((code) => ({ code, label: `misc.srcLang.${code.toLowerCase()}` as TranslationKey })),
];

/** A source code as a target: "EN" → "EN-US", "PT" → "PT-BR". */
export function sourceToTarget(code: string): string {
  const c = code.toUpperCase();
  if (c === "EN") return "EN-US";
  if (c === "PT") return "PT-BR";
  return c;
}

/** A target code as a source: any English or Portuguese to its bare code, "ZH-HANT" → "ZH". */
export function targetToSource(code: string): string {
  const c = code.toUpperCase();
  if (c.startsWith("EN")) return "EN";
  if (c.startsWith("PT")) return "PT";
  if (c === "ZH-HANT") return "ZH";
  return c;
}

export type SwapState = { source: string; target: string; detected: string | null; input: string; output: string };

/** The swap button: languages exchanged through the mappings, texts when a translation is shown. */
export function swapped(s: SwapState): SwapState {
  const sourceSide = s.source || s.detected || null;
  const next: SwapState = {
    source: targetToSource(s.target),
    target: sourceSide ? sourceToTarget(sourceSide) : s.target,
    detected: null,
    input: s.input,
    output: s.output,
  };
  if (s.output !== "") {
    next.input = s.output;
    next.output = s.input;
  }
  return next;
}

const WHITE_SPACE = /[\s\u0085\u180e]/u;

export type TextCounts = { chars: number; noSpace: number; words: number; lines: number };

export function countText(text: string): TextCounts {
  const points = [...text];
  const trimmed = text.trim();
  return {
    chars: points.length,
    noSpace: points.filter((c) => !WHITE_SPACE.test(c)).length,
    words: trimmed === "" ? 0 : trimmed.split(/\s+/u).length,
    lines: text === "" ? 0 : text.split("\n").length,
  };
}

// New names for the rename view: one rule of seven, applied to a row's stem
// and extension, and the preview that marks changes and collisions.
import type { FolderFileEntry } from "../../shell/commands";
import { RENAME_DEFAULTS } from "../../shell/prefs";
import { isImagePath } from "../../shell/filePaths";

export const RENAME_MODES = ["seq", "replace", "affix", "date", "convert", "trim", "ext"] as const;
export type RenameMode = (typeof RENAME_MODES)[number];
export const TRIM_KINDS = ["head", "tail", "rangeDelete", "rangeKeep"] as const;
export const CONV_KINDS = ["upper", "lower", "asciiHalf", "asciiFull", "kanaFull", "kanaHalf"] as const;

export type RenameRule = typeof RENAME_DEFAULTS;

/** Stored settings laid over the defaults; a field of the wrong type keeps its default. */
export function normalizeRule(stored: Record<string, unknown>): RenameRule {
  const rule = { ...RENAME_DEFAULTS } as Record<string, unknown>;
  for (const [key, fallback] of Object.entries(RENAME_DEFAULTS)) {
    if (typeof stored[key] === typeof fallback) rule[key] = stored[key];
  }
  const r = rule as RenameRule;
  if (!(RENAME_MODES as readonly string[]).includes(r.mode)) r.mode = "seq";
  if (r.datePos !== "suffix") r.datePos = "prefix";
  return r;
}

// Half-width katakana and their full-width forms, from the compatibility
// mapping of the half-width block, plus the letters a sound mark composes with.
type KanaTables = { toFull: Map<string, string>; toHalf: Map<string, string> };
let kanaTables: KanaTables | null = null;

function kana(): KanaTables {
  if (kanaTables) return kanaTables;
  const toFull = new Map<string, string>();
  const toHalf = new Map<string, string>();
  for (let code = 0xff61; code <= 0xff9d; code++) {
    const half = String.fromCharCode(code);
    const full = half.normalize("NFKC");
    toFull.set(half, full);
    toHalf.set(full, half);
    for (const mark of ["\uff9e", "\uff9f"]) {
      const composed = (half + mark).normalize("NFKC");
      if ([...composed].length === 1) {
        toFull.set(half + mark, composed);
        toHalf.set(composed, half + mark);
      }
    }
  }
  return (kanaTables = { toFull, toHalf });
}

function kanaToFull(text: string): string {
  const { toFull } = kana();
  const chars = [...text];
  let out = "";
  for (let i = 0; i < chars.length; i++) {
    const pair = chars[i] + (chars[i + 1] ?? "");
    const composed = toFull.get(pair);
    if (chars[i + 1] !== undefined && composed !== undefined) {
      out += composed;
      i++;
    } else out += toFull.get(chars[i]) ?? chars[i];
  }
  return out;
}

function kanaToHalf(text: string): string {
  const { toHalf } = kana();
  return [...text].map((c) => toHalf.get(c) ?? c).join("");
}

function asciiHalf(text: string): string {
  return [...text]
    .map((c) => {
      const code = c.codePointAt(0)!;
      if (code >= 0xff01 && code <= 0xff5e) return String.fromCharCode(code - 0xfee0);
      return code === 0x3000 ? " " : c;
    })
    .join("");
}

function asciiFull(text: string): string {
  return [...text]
    .map((c) => {
      const code = c.codePointAt(0)!;
      if (code >= 0x21 && code <= 0x7e) return String.fromCharCode(code + 0xfee0);
      return c === " " ? "\u3000" : c;
    })
    .join("");
}

function convert(stem: string, kind: string): string {
  switch (kind) {
    case "upper":
      return stem.toUpperCase();
    case "lower":
      return stem.toLowerCase();
    case "asciiHalf":
      return asciiHalf(stem);
    case "asciiFull":
      return asciiFull(stem);
    case "kanaFull":
      return kanaToFull(stem);
    case "kanaHalf":
      return kanaToHalf(stem);
    default:
      return stem;
  }
}

function trim(stem: string, kind: string, n: number, m: number): string {
  const chars = [...stem];
  const count = Math.max(0, Math.floor(n) || 0);
  const length = Math.max(0, Math.floor(m) || 0);
  const start = Math.max(1, count) - 1;
  switch (kind) {
    case "head":
      return chars.slice(count).join("");
    case "tail":
      return chars.slice(0, Math.max(0, chars.length - count)).join("");
    case "rangeDelete":
      return [...chars.slice(0, start), ...chars.slice(start + length)].join("");
    case "rangeKeep":
      return chars.slice(start, start + length).join("");
    default:
      return stem;
  }
}

/** The compiled find pattern, or null when the rule has none or it does not compile. */
export function compileFind(rule: RenameRule): RegExp | null {
  if (!rule.useRegex || rule.findText === "") return null;
  try {
    return new RegExp(rule.findText, "g");
  } catch {
    return null;
  }
}

/** Whether the rule's regular expression (when one is in use) fails to compile. */
export function regexBroken(rule: RenameRule): boolean {
  return rule.mode === "replace" && rule.useRegex && rule.findText !== "" && compileFind(rule) === null;
}

const two = (n: number) => String(n).padStart(2, "0");

function dateText(format: string, unixMs: number): string {
  const d = new Date(unixMs);
  return format
    .replaceAll("YYYY", String(d.getFullYear()).padStart(4, "0"))
    .replaceAll("MM", two(d.getMonth() + 1))
    .replaceAll("DD", two(d.getDate()))
    .replaceAll("HH", two(d.getHours()))
    .replaceAll("mm", two(d.getMinutes()))
    .replaceAll("ss", two(d.getSeconds()));
}

export type NameSource = Pick<FolderFileEntry, "stem" | "ext" | "modified_unix_ms">;

/** The new file name of a row at numbering position `position`; `nowMs` stands in for a missing file time. */
export function buildName(row: NameSource, position: number, rule: RenameRule, nowMs: number): string {
  let stem = row.stem;
  let ext = row.ext;
  switch (rule.mode) {
    case "seq": {
      const number = String(Math.max(0, Math.floor(rule.seqStart)) + position).padStart(
        Math.min(8, Math.max(1, Math.floor(rule.seqDigits))),
        "0",
      );
      stem = rule.seqTemplate.replaceAll("{n}", number).replaceAll("{name}", row.stem);
      break;
    }
    case "replace":
      if (rule.findText === "") break;
      if (!rule.useRegex) stem = stem.split(rule.findText).join(rule.replaceText);
      else {
        const pattern = compileFind(rule);
        if (pattern) stem = stem.replace(pattern, rule.replaceText);
      }
      break;
    case "affix":
      stem = rule.prefix + stem + rule.suffix;
      break;
    case "date": {
      const date = dateText(rule.dateFmt, row.modified_unix_ms || nowMs);
      stem = rule.datePos === "suffix" ? `${stem}_${date}` : `${date}_${stem}`;
      break;
    }
    case "convert":
      stem = convert(stem, rule.convKind);
      break;
    case "trim":
      stem = trim(stem, rule.trimKind, rule.trimN, rule.trimM);
      break;
    case "ext":
      ext = rule.extKind === "lower" ? ext.toLowerCase() : rule.extInput.trim().replace(/^\.+/, "");
      break;
  }
  return ext === "" ? stem : `${stem}.${ext}`;
}

export type PreviewRow = { newName: string; change: boolean; checked: boolean; collides: boolean };

export type Preview = {
  rows: PreviewRow[];
  /** The checked rows whose name changes: what an apply sends. */
  changes: number;
  collision: boolean;
};

/**
 * New names for every row in display order. With numbering and a checked
 * row, only checked rows take numbers; a name two changes share collides.
 */
export function preview(rows: readonly FolderFileEntry[], checked: ReadonlySet<string>, rule: RenameRule, nowMs: number): Preview {
  const numberChecked = rule.mode === "seq" && rows.some((r) => checked.has(r.path));
  let position = 0;
  const out: PreviewRow[] = rows.map((row, index) => {
    const isChecked = checked.has(row.path);
    let newName: string;
    if (numberChecked && !isChecked) newName = row.file_name;
    else newName = buildName(row, numberChecked ? position++ : index, rule, nowMs);
    return { newName, change: newName !== row.file_name, checked: isChecked, collides: false };
  });
  const uses = new Map<string, number>();
  for (const r of out) if (r.checked && r.change) uses.set(r.newName, (uses.get(r.newName) ?? 0) + 1);
  let collision = false;
  let changes = 0;
  for (const r of out) {
    if (!(r.checked && r.change)) continue;
    changes++;
    if ((uses.get(r.newName) ?? 0) > 1) r.collides = collision = true;
  }
  return { rows: out, changes, collision };
}

/** A row made from a path alone, as the board holds them. */
export function rowFromPath(path: string): FolderFileEntry {
  const file_name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = file_name.lastIndexOf(".");
  const split = dot > 0;
  return {
    path,
    file_name,
    stem: split ? file_name.slice(0, dot) : file_name,
    ext: split ? file_name.slice(dot + 1) : "",
    size_bytes: 0,
    modified_unix_ms: 0,
    is_image: isImagePath(path),
  };
}

// What the user does to the cards, as pure steps: clicks, the key table,
// the marquee, the drag order and the name editor's rules.
import { shortcutMatches } from "../shell/inappShortcuts";

export type Selection = { paths: ReadonlySet<string>; anchor: number | null };

export type ClickMods = { ctrl: boolean; shift: boolean };

/** The selection after a click on the card at `index` of `listed` (display order). */
export function clickSelection(current: Selection, listed: readonly string[], index: number, mods: ClickMods): Selection {
  const path = listed[index];
  if (mods.shift && current.anchor !== null) {
    const [from, to] = current.anchor <= index ? [current.anchor, index] : [index, current.anchor];
    const range = listed.slice(from, to + 1);
    const paths = new Set(mods.ctrl ? current.paths : []);
    for (const p of range) paths.add(p);
    return { paths, anchor: current.anchor };
  }
  if (mods.ctrl) {
    const paths = new Set(current.paths);
    if (paths.has(path)) paths.delete(path);
    else paths.add(path);
    return { paths, anchor: index };
  }
  return { paths: new Set([path]), anchor: index };
}

/**
 * Where a grid key moves the focus from `index` in a grid of `count` cards
 * laid out `columns` to a row: Left and Right by one card, Up and Down by a
 * row (Down onto the short last row lands on its last card; nothing past the
 * first or last row), Home and End to the first and last card; null for
 * other keys. With nothing focused yet any of them starts at the first card.
 */
export function gridKeyTarget(key: string, index: number | null, count: number, columns: number): number | null {
  if (count === 0 || !["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(key)) return null;
  const last = count - 1;
  if (key === "Home") return 0;
  if (key === "End") return last;
  if (index === null) return 0;
  const row = (i: number) => Math.floor(i / columns);
  switch (key) {
    case "ArrowLeft":
      return Math.max(0, index - 1);
    case "ArrowRight":
      return Math.min(last, index + 1);
    case "ArrowUp":
      return index - columns >= 0 ? index - columns : index;
    default:
      return row(index) < row(last) ? Math.min(last, index + columns) : index;
  }
}

export type LibraryKeyAction = "library.rename" | "library.selectAll" | "library.undoDelete" | "library.delete";

/** The grid's in-app shortcuts, in the order a key is tried against them. */
export const LIBRARY_KEYS: readonly LibraryKeyAction[] = ["library.rename", "library.selectAll", "library.undoDelete", "library.delete"];

/** The grid action of a key event, by the shortcuts' current accelerators (the user's, else the defaults). */
export function libraryKeyAction(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): LibraryKeyAction | null {
  return LIBRARY_KEYS.find((id) => shortcutMatches(event, id)) ?? null;
}

/**
 * The files a drag of `grabbed` carries, in the order the receiver sees
 * them: the grabbed one, those after it, then those before it nearest first.
 */
export function dragOrder(grabbed: string, selected: ReadonlySet<string>, listed: readonly string[]): string[] {
  if (!selected.has(grabbed) || selected.size < 2) return [grabbed];
  const shown = listed.filter((p) => selected.has(p));
  const gone = [...selected].filter((p) => !listed.includes(p));
  const ordered = [...shown, ...gone];
  const at = ordered.indexOf(grabbed);
  return [...ordered.slice(at), ...ordered.slice(0, at).reverse()];
}

export type Box = { left: number; top: number; right: number; bottom: number };

export function boxesIntersect(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** A marquee starts once the pointer has moved this far on either axis. */
export const MARQUEE_THRESHOLD_PX = 4;

// Characters a file name may not hold on any desktop the files travel to.
const FORBIDDEN = /[\\/:*?"<>|]/;

/** The editable part and the kept extension: the last dot splits, unless it leads the name. */
export function splitForRename(fileName: string): { base: string; ext: string } {
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return { base: fileName, ext: "" };
  return { base: fileName.slice(0, dot), ext: fileName.slice(dot) };
}

export function renameTextInvalid(text: string): boolean {
  const trimmed = text.trim();
  return trimmed === "" || renameTextForbidden(trimmed);
}

/** Whether the text holds a character no file name may hold. */
export function renameTextForbidden(text: string): boolean {
  return FORBIDDEN.test(text);
}

/** The name to send for an edit, or null when the edit changes nothing or is not a valid name. */
export function renameTarget(text: string, fileName: string): string | null {
  if (renameTextInvalid(text)) return null;
  const next = text.trim() + splitForRename(fileName).ext;
  return next === fileName ? null : next;
}

/** The folder of `path` (through its last separator of either kind) joined with `name`. */
export function siblingPath(path: string, name: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(0, cut + 1) + name;
}

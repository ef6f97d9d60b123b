import type { PopupRow } from "./popupRows";
import type { PopupList } from "./usePopupList";

export const ROW_KEYS = "1234567890abcdefghijklmnopqrstuvwxyz";

/** The row after an arrow key: one step, wrapping at both ends. */
export function movedSelection(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return (current - 1 + count) % count;
    default:
      return null;
  }
}

/** The row a physical key picks: Digit1..Digit9 rows 0..8, Digit0 row 9, KeyA..KeyZ rows 10..35. */
export function rowOfCode(code: string): number | null {
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1] === "0" ? 9 : Number(digit[1]) - 1;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return 10 + letter[1].charCodeAt(0) - 65;
  return null;
}

interface KeysInput {
  list: PopupList;
  /** A dialog in the panel takes the keys. */
  dialogOpen: boolean;
  menuOpen: boolean;
  closeMenu: () => void;
  /** Any key counts as the user still being there. */
  stillThere: () => void;
  /** A key moved the selection: the pointer's place no longer picks. */
  keyMoved: () => void;
  showTab: (step: number) => void;
  showFilter: () => void;
  choose: (row: PopupRow | undefined, invert: boolean, shift: boolean) => void;
  close: (reason: string) => void;
}

/**
 * The popup's keys: Tab and the side arrows switch tabs (the side arrows
 * only without the filter box), Esc steps back (filter text, filter box,
 * open group, popup), the up and down arrows move the selection (over every
 * snippet page), Page Up/Down turn the snippets' page, Enter or a row's key
 * picks, "/" opens the filter box. A key while the row menu is open closes it
 * first.
 */
export function popupKeyHandler(input: KeysInput) {
  const { list, dialogOpen } = input;
  const { tab, rows, selected, filterShown, filter, inGroup, pages } = list;
  return (e: KeyboardEvent) => {
    if (dialogOpen) return;
    input.stillThere();
    if (input.menuOpen) {
      input.closeMenu();
      if (e.key === "Escape") {
        e.preventDefault();
        return;
      }
    }
    if (e.key === "Tab" || (!filterShown && (e.key === "ArrowRight" || e.key === "ArrowLeft"))) {
      e.preventDefault();
      input.showTab(e.key === "ArrowLeft" ? -1 : 1);
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      if (filterShown && filter !== "") list.setFilter("");
      else if (filterShown) list.setFilterShown(false);
      else if (inGroup) list.backToGroups();
      else input.close("esc");
      return;
    }
    if (e.key === "Backspace" && !filterShown && inGroup) {
      e.preventDefault();
      list.backToGroups();
      return;
    }
    if (tab === "templates" && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      if (list.allRows.length === 0) return;
      e.preventDefault();
      list.moveAcrossPages(e.key === "ArrowDown");
      return;
    }
    const next = movedSelection(e.key, selected, rows.length);
    if (next !== null) {
      e.preventDefault();
      input.keyMoved();
      list.setSelected(next);
      return;
    }
    if (tab === "templates" && (e.key === "PageDown" || e.key === "PageUp")) {
      e.preventDefault();
      if (pages > 1) {
        list.turnPage(e.key === "PageDown");
        list.setSelected(0);
      }
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      input.choose(rows[selected], e.ctrlKey, e.shiftKey);
      return;
    }
    if (filterShown) return;
    if (e.key === "/") {
      e.preventDefault();
      input.showFilter();
      return;
    }
    const row = e.altKey || e.metaKey ? null : rowOfCode(e.code);
    if (row !== null && row < rows.length) {
      e.preventDefault();
      input.choose(rows[row], e.ctrlKey, e.shiftKey);
    }
  };
}

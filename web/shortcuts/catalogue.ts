// What the shortcut sheet lists besides the global hotkeys and double taps:
// the pages' own keys by where they act, and the region overlay's fixed keys.
// The pages' keys come from the in-app shortcut table, so a reassigned key
// shows as it now is.
import type { TranslationKey } from "../shell/i18n";
import { INAPP_SHORTCUTS, type InappShortcutId } from "../shell/inappShortcuts";

export type SheetGroup = "app" | "library" | "translate" | "editor";

/** The group each in-app shortcut shows under, from its id's first part. */
const GROUP_OF: Record<string, SheetGroup> = { app: "app", library: "library", batch: "translate", editor: "editor" };

export const GROUP_TITLES: Record<SheetGroup, TranslationKey> = {
  app: "misc.cheatsheet.app",
  library: "misc.cheatsheet.library",
  translate: "misc.cheatsheet.translate",
  editor: "misc.cheatsheet.editor",
};

export type InappRow = { id: InappShortcutId; group: SheetGroup; label: TranslationKey };

export const INAPP_ROWS: readonly InappRow[] = (Object.keys(INAPP_SHORTCUTS) as InappShortcutId[]).map((id) => ({
  id,
  group: GROUP_OF[id.split(".")[0]] ?? "app",
  label: `misc.shortcut.${id}` as TranslationKey,
}));

/** A fixed key: its text as printed on the keyboard, or a word in the page's language. */
export type FixedKey = { text: string } | { word: TranslationKey };
/** Keys the pages hold fixed: shown, never reassigned. */
export type FixedRow = { keys: readonly FixedKey[]; label: TranslationKey };

const wheel: FixedKey = { word: "misc.cheatsheet.wheel" };

export const FIXED_EDITOR_ROWS: readonly FixedRow[] = [
  { keys: [{ text: "Ctrl + +" }, { text: "Ctrl + −" }, { text: "Ctrl + 0" }], label: "misc.shortcut.editor.zoom" },
  { keys: [wheel], label: "misc.shortcut.editor.wheel" },
];

export const OVERLAY_ROWS: readonly FixedRow[] = [
  { keys: [{ text: "Enter" }], label: "misc.shortcut.overlay.confirm" },
  { keys: [{ text: "Esc" }, { word: "misc.cheatsheet.rightClick" }], label: "misc.shortcut.overlay.cancel" },
  { keys: [{ text: "↑" }, { text: "↓" }, wheel], label: "misc.shortcut.overlay.drill" },
  { keys: [{ text: "F" }], label: "misc.shortcut.overlay.fullScreen" },
  { keys: [{ word: "misc.cheatsheet.clampKey" }], label: "misc.shortcut.overlay.clamp" },
  { keys: [{ text: "Ctrl + Alt + Shift + Esc" }], label: "misc.shortcut.overlay.abort" },
];

// The in-app shortcuts: keys that act inside a page (not global hotkeys),
// each an id with its default accelerators. The user's reassignments live in
// the page storage under "ui.inappShortcuts" as an object from id to a list
// of accelerators; a stored list replaces the defaults (an empty one turns
// the shortcut off), and anything unreadable there counts as not stored.

export const INAPP_SHORTCUTS_KEY = "ui.inappShortcuts";
const PREFS_CHANGED_EVENT = "ui-prefs-changed";

export const INAPP_SHORTCUTS = {
  "app.cheatsheet": ["F1"],
  "library.rename": ["F2"],
  "library.selectAll": ["Ctrl+A"],
  "library.undoDelete": ["Ctrl+Z"],
  "library.delete": ["Delete", "Backspace"],
  "batch.translate": ["Ctrl+Enter"],
  "editor.undo": ["Ctrl+Z"],
  "editor.redo": ["Ctrl+Y", "Ctrl+Shift+Z"],
  "editor.save": ["Ctrl+S"],
  "editor.saveCopy": ["Ctrl+Shift+S"],
  "editor.prev": ["ArrowLeft", "PageUp"],
  "editor.next": ["ArrowRight", "PageDown"],
  "editor.delete": ["Delete"],
  "editor.close": ["Escape"],
} as const satisfies Record<string, readonly string[]>;

export type InappShortcutId = keyof typeof INAPP_SHORTCUTS;

type KeyLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readOverrides(): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(storage()?.getItem(INAPP_SHORTCUTS_KEY) ?? "null");
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** The accelerators of a shortcut now: the user's list when one is stored, else the defaults. */
export function shortcutAccels(id: InappShortcutId): readonly string[] {
  const stored = readOverrides()[id];
  if (Array.isArray(stored) && stored.every((a) => typeof a === "string")) return stored as string[];
  return INAPP_SHORTCUTS[id];
}

/**
 * Reassigns a shortcut (null puts its defaults back) and tells the open views.
 * Fails only when the storage refuses the write; the old assignment then stays.
 */
export function setShortcutAccels(id: InappShortcutId, accels: readonly string[] | null): void {
  const overrides = readOverrides();
  if (accels === null) delete overrides[id];
  else overrides[id] = [...accels];
  storage()?.setItem(INAPP_SHORTCUTS_KEY, JSON.stringify(overrides));
  globalThis.dispatchEvent?.(new Event(PREFS_CHANGED_EVENT));
}

/** Whether a key event is an accelerator such as "Ctrl+A" or "F2" (Cmd counts as Ctrl). */
export function matchesAccel(event: KeyLike, accel: string): boolean {
  const parts = accel.split("+");
  const key = parts.pop()!;
  const want = new Set(parts.map((p) => p.toLowerCase()));
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl !== want.has("ctrl") || event.altKey !== want.has("alt") || event.shiftKey !== want.has("shift")) return false;
  return event.key.toLowerCase() === key.toLowerCase();
}

export function shortcutMatches(event: KeyLike, id: InappShortcutId): boolean {
  return shortcutAccels(id).some((accel) => matchesAccel(event, accel));
}

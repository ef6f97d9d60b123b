// The hotkey actions and double-tap choices the hotkeys card edits, and the
// rules it shows its warnings by. Accelerators are compared as exact texts.
import type { Hotkeys } from "../shell/commands";
import type { TranslationKey } from "../shell/i18n";

export type HotkeyAction = keyof Hotkeys;

export const HOTKEY_ACTIONS: readonly { id: HotkeyAction; label: TranslationKey; recording: boolean }[] = [
  { id: "region", label: "misc.shortcut.global.region", recording: false },
  { id: "window", label: "misc.shortcut.global.window", recording: false },
  { id: "full_screen", label: "misc.shortcut.global.fullScreen", recording: false },
  { id: "last_region", label: "misc.shortcut.global.lastRegion", recording: false },
  { id: "ocr", label: "misc.shortcut.global.ocr", recording: false },
  { id: "translate", label: "misc.shortcut.global.translate", recording: false },
  { id: "scroll", label: "misc.shortcut.global.scroll", recording: false },
  { id: "timed", label: "misc.shortcut.global.timed", recording: false },
  { id: "video", label: "misc.shortcut.global.video", recording: true },
  { id: "video_full_screen", label: "misc.shortcut.global.videoFullScreen", recording: true },
  { id: "video_pause", label: "misc.shortcut.global.videoPause", recording: true },
  { id: "video_mute", label: "misc.shortcut.global.videoMute", recording: true },
  { id: "video_replay", label: "misc.shortcut.global.videoReplay", recording: true },
  { id: "video_replay_save", label: "misc.shortcut.global.videoReplaySave", recording: true },
  { id: "clipboard_popup", label: "misc.shortcut.global.clipboardPopup", recording: false },
  { id: "clipboard_templates_popup", label: "misc.shortcut.global.templatesPopup", recording: false },
  { id: "show_window", label: "misc.shortcut.global.showWindow", recording: false },
];

export const DOUBLE_TAP_CHOICES: readonly { value: string; label: TranslationKey; alternative: HotkeyAction | null }[] = [
  { value: "off", label: "misc.shortcut.dbl.off", alternative: null },
  { value: "clipboard", label: "misc.shortcut.dbl.clipboard", alternative: "clipboard_popup" },
  { value: "templates", label: "misc.shortcut.dbl.templates", alternative: "clipboard_templates_popup" },
  { value: "region", label: "misc.shortcut.dbl.region", alternative: "region" },
  { value: "fullscreen", label: "misc.shortcut.dbl.fullScreen", alternative: "full_screen" },
  { value: "last_region", label: "misc.shortcut.dbl.lastRegion", alternative: "last_region" },
  { value: "ocr", label: "misc.shortcut.dbl.ocr", alternative: "ocr" },
  { value: "translate", label: "misc.shortcut.dbl.translate", alternative: "translate" },
  { value: "scroll", label: "misc.shortcut.dbl.scroll", alternative: "scroll" },
  { value: "timer", label: "misc.shortcut.dbl.timer", alternative: "timed" },
  { value: "video_fullscreen", label: "misc.shortcut.dbl.videoFullScreen", alternative: "video_full_screen" },
  { value: "app", label: "misc.shortcut.dbl.app", alternative: "show_window" },
];

const ARROWS: Record<string, string> = { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→" };

/** How an accelerator reads on screen; null for the empty text (unassigned). */
export function displayAccelerator(accelerator: string): string | null {
  if (accelerator === "") return null;
  return accelerator
    .split("+")
    .map((part) => {
      if (/^Key[A-Z]$/.test(part)) return part.slice(3);
      if (/^Digit[0-9]$/.test(part)) return part.slice(5);
      if (/^Numpad[0-9]$/.test(part)) return `Num${part.slice(6)}`;
      if (part === "Control" || part === "Ctrl") return "Ctrl";
      if (part === "Meta" || part === "Super") return "Win";
      if (part === "PrintScreen") return "PrtSc";
      return ARROWS[part] ?? part;
    })
    .join(" + ");
}

const SAFE_ALONE = new Set(["PrintScreen", "Insert", "ScrollLock", "Pause", "NumLock", "ContextMenu"]);

/** A key with no modifier that fires wherever it is pressed. */
export function isBareKey(accelerator: string): boolean {
  if (accelerator === "" || accelerator.includes("+")) return false;
  return !/^F[0-9]{1,2}$/.test(accelerator) && !SAFE_ALONE.has(accelerator);
}

/** The actions whose accelerator another action of the whole catalogue also has. */
export function duplicateActions(hotkeys: Hotkeys): Set<HotkeyAction> {
  const byKey = new Map<string, HotkeyAction[]>();
  for (const { id } of HOTKEY_ACTIONS) {
    const key = hotkeys[id] ?? "";
    if (key === "") continue;
    byKey.set(key, [...(byKey.get(key) ?? []), id]);
  }
  return new Set([...byKey.values()].filter((ids) => ids.length > 1).flat());
}

/**
 * The accelerator the elevated-window note offers instead of a double tap:
 * the first double-tap choice (Ctrl, Shift, Alt) whose hotkey is assigned.
 */
export function alternativeAccelerator(
  choices: readonly string[],
  hotkeys: Hotkeys,
  clipboardPopupEnabled: boolean,
): string | null {
  for (const value of choices) {
    if (value === "off") continue;
    if (!clipboardPopupEnabled && (value === "clipboard" || value === "templates")) continue;
    const action = DOUBLE_TAP_CHOICES.find((c) => c.value === value)?.alternative;
    const accelerator = action ? hotkeys[action] : "";
    if (accelerator) return accelerator;
  }
  return null;
}

const MODIFIER_CODES = new Set([
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
]);

/**
 * The accelerator a key event gives: the held modifiers in the order Ctrl,
 * Alt, Shift, Win, then the key's physical code; null for a lone modifier.
 */
export function acceleratorOf(event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">) {
  if (!event.code || MODIFIER_CODES.has(event.code)) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Win");
  parts.push(event.code);
  return parts.join("+");
}

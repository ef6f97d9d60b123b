// The edge launcher's layout as the card edits it: up to three actions on the
// second ring and up to six on the third ring of each of them.
import type { TranslationKey } from "../shell/i18n";

export const INNER_SLOTS = 3;
export const OUTER_SLOTS = 6;

export const DEFAULT_INNER = ["region", "ocr"];
export const DEFAULT_OUTER: Record<string, string[]> = {
  region: ["full", "scroll", "last", "timer"],
  ocr: ["translate", "clip", "templates"],
};

export const LAUNCHER_POSITIONS: readonly { value: string; label: TranslationKey }[] = [
  { value: "top-center", label: "settings.launcher.posTopCenter" },
  { value: "bottom-center", label: "settings.launcher.posBottomCenter" },
  { value: "top-left", label: "settings.corner.topLeft" },
  { value: "top-right", label: "settings.corner.topRight" },
  { value: "bottom-left", label: "settings.corner.bottomLeft" },
  { value: "bottom-right", label: "settings.corner.bottomRight" },
];

type Group = { label: TranslationKey; actions: { key: string; label: TranslationKey }[] };

export const LAUNCHER_GROUPS: readonly Group[] = [
  {
    label: "misc.launcherGroup.capture",
    actions: [
      { key: "region", label: "misc.launcher.region" },
      { key: "ocr", label: "misc.launcher.ocr" },
      { key: "full", label: "misc.launcher.full" },
      { key: "scroll", label: "misc.launcher.scroll" },
      { key: "last", label: "misc.launcher.last" },
      { key: "timer", label: "misc.launcher.timer" },
      { key: "translate", label: "misc.launcher.translate" },
      { key: "video", label: "misc.launcher.video" },
      { key: "video_fullscreen", label: "misc.launcher.videoFullScreen" },
      { key: "video_replay", label: "misc.launcher.videoReplay" },
      { key: "video_replay_save", label: "misc.launcher.videoReplaySave" },
      { key: "video_timer", label: "misc.launcher.videoTimer" },
    ],
  },
  {
    label: "misc.launcherGroup.open",
    actions: [
      { key: "clip", label: "misc.launcher.clip" },
      { key: "templates", label: "misc.launcher.templates" },
      { key: "templates_edit", label: "misc.launcher.templatesEdit" },
      { key: "settings", label: "misc.launcher.settings" },
      { key: "open_folder", label: "misc.launcher.openFolder" },
      { key: "pick_folder", label: "misc.launcher.pickFolder" },
    ],
  },
  {
    label: "misc.launcherGroup.toggle",
    actions: [
      { key: "cycle_save_slot", label: "misc.launcher.cycleSaveSlot" },
      { key: "toggle_dock", label: "misc.launcher.toggleDock" },
      { key: "toggle_rename", label: "misc.launcher.toggleRename" },
      { key: "toggle_toast", label: "misc.launcher.toggleToast" },
      { key: "toggle_sync", label: "misc.launcher.toggleSync" },
    ],
  },
  {
    label: "misc.launcherGroup.format",
    actions: [
      { key: "format_jpg", label: "misc.launcher.formatJpg" },
      { key: "format_png", label: "misc.launcher.formatPng" },
      { key: "format_webp", label: "misc.launcher.formatWebp" },
      { key: "format_bmp", label: "misc.launcher.formatBmp" },
      { key: "format_gif", label: "misc.launcher.formatGif" },
      { key: "format_tiff", label: "misc.launcher.formatTiff" },
    ],
  },
];

export function actionLabel(key: string): TranslationKey | null {
  for (const group of LAUNCHER_GROUPS) {
    const found = group.actions.find((a) => a.key === key);
    if (found) return found.label;
  }
  return null;
}

export type LauncherLayout = { inner: string[]; outer: Record<string, string[]> };

/** The layout drawn and edited: the default wherever the record has none. */
export function effectiveLayout(inner: string[] | undefined, outer: Record<string, string[]> | undefined) {
  return {
    inner: inner && inner.length > 0 ? inner : DEFAULT_INNER,
    outer: outer ?? DEFAULT_OUTER,
  } satisfies LauncherLayout;
}

// Puts `choice` into a fixed-size list of slots, then drops the empty ones and
// every later repetition.
function placeInSlots(current: string[], size: number, slot: number, choice: string): string[] {
  const slots = Array.from({ length: size }, (_, i) => current[i] ?? "");
  slots[slot] = choice;
  const seen = new Set<string>();
  return slots.filter((key) => {
    if (key === "" || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function setInnerSlot(inner: string[], slot: number, choice: string): string[] {
  return placeInSlots(inner, INNER_SLOTS, slot, choice);
}

export function setOuterSlot(
  outer: Record<string, string[]>,
  action: string,
  slot: number,
  choice: string,
): Record<string, string[]> {
  return { ...outer, [action]: placeInSlots(outer[action] ?? [], OUTER_SLOTS, slot, choice) };
}

// The edge launcher's layout as the card edits it: up to three actions on the
// second ring and up to six on the third ring of each of them.
import { EdgeLauncherActions, LAUNCHER_INNER_SLOTS, LAUNCHER_OUTER_SLOTS, type EdgeLauncherAction } from "../shell/edgeLauncher";
import type { TranslationKey } from "../shell/i18n";

export const INNER_SLOTS = LAUNCHER_INNER_SLOTS;
export const OUTER_SLOTS = LAUNCHER_OUTER_SLOTS;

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

type Group = { label: TranslationKey; actions: readonly EdgeLauncherAction[] };

/** The choosable actions (all but the fixed centre) under their groups, in the launcher's order. */
export const LAUNCHER_GROUPS: readonly Group[] = EdgeLauncherActions.slice(1).reduce<Group[]>((groups, action) => {
  const group = groups.find((g) => g.label === action.group);
  if (group) (group.actions as EdgeLauncherAction[]).push(action);
  else groups.push({ label: action.group, actions: [action] });
  return groups;
}, []);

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

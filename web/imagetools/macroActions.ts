// The macro feature's actions over the editor: saving the current edits,
// replaying a macro with its placement, renaming, deleting and the shortcut
// map. The editor lends what it owns through `MacroEditorHost`.
import { invoke } from "../shell/bridge";
import type { MacroSummary } from "../shell/commands";
import { errorText } from "../shell/errorText";
import type { Translate } from "../shell/i18n";
import { placeAnnotations, placeOf, type Annotation, type Area, type MacroPlace } from "./macros";

/** What the image editor lends the macro feature. */
export type MacroEditorHost = {
  annotations(): Annotation[];
  /** Replaces the list as one step of the undo history. */
  setAnnotations(list: Annotation[]): void;
  canvas(): { angle: number; bg: string; keepSize: boolean };
  setCanvas(change: Partial<{ angle: number; bg: string; keepSize: boolean }>): void;
  zoom(): number;
  /** The part of the image in view, in image pixels; the whole image when there is no view. */
  visibleArea(): Area;
  select(id: string): void;
  clearAreaSelections(): void;
  adjustPanelOpen(): boolean;
  setTool(tool: string): void;
  prompt(title: string, initial: string): Promise<string | null>;
  confirm(message: string, ok: string, cancel: string, destructive: boolean): Promise<boolean>;
  status(message: string): void;
  messageBox(message: string): void;
};

export type MacroContent = {
  v: 2;
  annotations: Annotation[];
  canvasAngle: number;
  canvasBg: string;
  canvasKeepSize: boolean;
  place: MacroPlace | null;
};

let counter = 0;
const freshId = (type: unknown, now: number) => `${String(type)}-${now}-${++counter}`;

/** Saves the current edits; true when a macro was written. */
export async function saveCurrentEdits(host: MacroEditorHost, list: readonly MacroSummary[], t: Translate, now: () => number): Promise<boolean> {
  const annotations = host.annotations();
  if (annotations.length === 0) return false;
  const answer = await host.prompt(t("editor.macro.namePrompt"), "");
  if (answer === null) return false;
  const trimmed = answer.trim();
  const existing = trimmed === "" ? undefined : list.find((m) => m.name.trim() === trimmed);
  if (existing && !(await host.confirm(t("editor.macro.overwriteConfirm"), t("editor.macro.overwriteOk"), t("common.cancel"), false)))
    return false;
  const canvas = host.canvas();
  const content: MacroContent = {
    v: 2,
    annotations,
    canvasAngle: canvas.angle,
    canvasBg: canvas.bg,
    canvasKeepSize: canvas.keepSize,
    place: placeOf(annotations, host.visibleArea(), host.zoom()),
  };
  const at = now();
  try {
    await invoke("macro_save", { id: existing?.id ?? `macro-${at}`, name: answer, content: JSON.stringify(content), nowUnixMs: at });
  } catch (e) {
    host.messageBox(t("editor.msg.macroSaveFailed", { err: errorText(e) }));
    return false;
  }
  const name = trimmed === "" ? t("editor.macro.untitled") : trimmed;
  host.status(t(existing ? "editor.macro.overwritten" : "editor.macro.saved", { name }));
  return true;
}

/** Replays a macro on the open image; the image is left unchanged on any failure. */
export async function replayMacro(host: MacroEditorHost, id: string, t: Translate, now: () => number): Promise<void> {
  let content: Partial<MacroContent>;
  try {
    const parsed: unknown = JSON.parse(await invoke("macro_load", { id }));
    if (typeof parsed !== "object" || parsed === null) throw new Error("not a macro");
    content = parsed as Partial<MacroContent>;
  } catch (e) {
    host.messageBox(t("editor.msg.macroApplyFailed", { err: errorText(e) }));
    return;
  }
  const at = now();
  const records = (Array.isArray(content.annotations) ? content.annotations : [])
    .filter((a): a is Annotation => typeof a === "object" && a !== null)
    .map((a) => ({ ...a, id: freshId(a.type, at) }));
  if (records.length > 0) {
    const placed = placeAnnotations(records, content.place ?? null, host.visibleArea(), host.zoom());
    host.setAnnotations([...host.annotations(), ...placed]);
  }
  const change: Partial<{ angle: number; bg: string; keepSize: boolean }> = {};
  if (typeof content.canvasAngle === "number") change.angle = content.canvasAngle;
  if (typeof content.canvasBg === "string" && content.canvasBg !== "") change.bg = content.canvasBg;
  if (typeof content.canvasKeepSize === "boolean") change.keepSize = content.canvasKeepSize;
  if (Object.keys(change).length > 0) host.setCanvas(change);
  host.clearAreaSelections();
  if (records.length > 0) host.select(String(records[records.length - 1].id));
  if (!host.adjustPanelOpen()) host.setTool("select");
}

/** Renames through the prompt; true when the list should be reloaded. */
export async function renameMacro(host: MacroEditorHost, macro: MacroSummary, t: Translate): Promise<boolean> {
  const answer = await host.prompt(t("editor.macro.renamePrompt"), macro.name);
  const trimmed = answer?.trim() ?? "";
  if (trimmed === "" || trimmed === macro.name) return false;
  return invoke("macro_rename", { id: macro.id, name: trimmed }).then(() => true, () => false);
}

/** Deletes after confirmation; true when the macro is gone. */
export async function deleteMacro(host: MacroEditorHost, macro: MacroSummary, t: Translate): Promise<boolean> {
  if (!(await host.confirm(t("editor.macro.deleteConfirm"), t("common.delete"), t("common.cancel"), true))) return false;
  return invoke("macro_delete", { id: macro.id }).then(() => true, () => false);
}

export const OLD_SHORTCUTS_KEY = "ov.editor.macroShortcuts";

/** The shortcut map from the settings, moving the older page-storage map over once. */
export async function loadShortcuts(): Promise<Record<string, string>> {
  const fromSettings = await invoke("get_editor_macro_shortcuts").catch(() => ({}) as Record<string, string>);
  if (Object.keys(fromSettings).length > 0) {
    localStorage.removeItem(OLD_SHORTCUTS_KEY);
    return fromSettings;
  }
  let old: Record<string, string> = {};
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(OLD_SHORTCUTS_KEY) ?? "{}");
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed))
      old = Object.fromEntries(Object.entries(parsed).filter((e): e is [string, string] => typeof e[1] === "string"));
  } catch {
    // An unreadable old map counts as empty.
  }
  if (Object.keys(old).length === 0) return {};
  await invoke("set_editor_macro_shortcuts", { shortcuts: old })
    .then(() => localStorage.removeItem(OLD_SHORTCUTS_KEY))
    .catch(() => {});
  return old;
}

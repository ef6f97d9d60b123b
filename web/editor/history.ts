// The edits of one open image as a line of steps. Each step is the whole
// picture as the back end hands pictures out (a PNG data URL and its size),
// the annotation records lying over it and the angle the canvas was turned by
// since the file was opened. Undo and redo walk the line; the saved mark names
// the step the file on disk holds, so "unsaved" is a comparison, never a flag
// that could drift.
import type { Annotation } from "../imagetools/macros";

export type Picture = { url: string; width: number; height: number };
export type Step = { id: number; picture: Picture; annotations: Annotation[]; angle: number };
export type Change = Partial<Omit<Step, "id">>;
export type History = { steps: readonly Step[]; at: number; savedId: number; nextId: number };

/** Steps kept behind the current one; older ones go (a 4K picture is megabytes a step). */
export const HISTORY_LIMIT = 30;

export function startHistory(picture: Picture, annotations: Annotation[] = [], angle = 0): History {
  return { steps: [{ id: 0, picture, annotations, angle }], at: 0, savedId: 0, nextId: 1 };
}

export const currentStep = (h: History): Step => h.steps[h.at];
export const canUndo = (h: History) => h.at > 0;
export const canRedo = (h: History) => h.at < h.steps.length - 1;
export const unsaved = (h: History) => currentStep(h).id !== h.savedId;

/** A new step after the current one; the steps that redo would have reached are dropped. */
export function pushStep(h: History, change: Change): History {
  const step: Step = { ...currentStep(h), ...change, id: h.nextId };
  const kept = [...h.steps.slice(0, h.at + 1), step].slice(-(HISTORY_LIMIT + 1));
  return { ...h, steps: kept, at: kept.length - 1, nextId: h.nextId + 1 };
}

export const undoStep = (h: History): History => (canUndo(h) ? { ...h, at: h.at - 1 } : h);
export const redoStep = (h: History): History => (canRedo(h) ? { ...h, at: h.at + 1 } : h);

/** The file now holds the current step. */
export const markSaved = (h: History): History => ({ ...h, savedId: currentStep(h).id });

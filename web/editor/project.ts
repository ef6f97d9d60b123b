// The editor's own document kept beside a saved image (the back end stores it
// as opaque text with the picture it lies over): the annotation records, the
// canvas angle and the picture's size. Reopening the file resumes from it
// while the file is unchanged.
import type { Annotation } from "../imagetools/macros";
import type { Step } from "./history";

type ProjectDocument = { v: 1; width: number; height: number; annotations: Annotation[]; angle: number };

export const projectText = (step: Step): string =>
  JSON.stringify({
    v: 1,
    width: step.picture.width,
    height: step.picture.height,
    annotations: step.annotations,
    angle: step.angle,
  } satisfies ProjectDocument);

export type Resumed = { annotations: Annotation[]; angle: number; width: number | null; height: number | null };

/** What a stored document gives back; null when it is not one of ours. */
export function readProject(text: string): Resumed | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const doc = parsed as Partial<Record<keyof ProjectDocument, unknown>>;
  const size = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : null);
  return {
    annotations: Array.isArray(doc.annotations)
      ? doc.annotations.filter((a): a is Annotation => typeof a === "object" && a !== null && !Array.isArray(a))
      : [],
    angle: typeof doc.angle === "number" && Number.isFinite(doc.angle) ? doc.angle : 0,
    width: size(doc.width),
    height: size(doc.height),
  };
}

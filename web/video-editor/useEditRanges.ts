import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  emptyHistory,
  keptSegments,
  mergeRange,
  moveHandle,
  record,
  removedGaps,
  selectionRange,
  step,
  type Handle,
  type History,
  type Range,
  type Snapshot,
} from "./model";

/**
 * What the timeline edits: the selection and its active handle, the kept and
 * cut ranges with what they leave of the video, and the undo history, which
 * records each settled change. While a handle is held (dragged or nudged)
 * changes wait for `release` to settle.
 */
export function useEditRanges(duration: number, ready: boolean) {
  const [sel, setSel] = useState<Range>({ start: 0, end: 0 });
  const [active, setActive] = useState<Handle>("start");
  const [keeps, setKeeps] = useState<Range[]>([]);
  const [cuts, setCuts] = useState<Range[]>([]);
  const history = useRef<History>(emptyHistory());
  const holding = useRef(false); // a handle dragged or nudged: settles on release

  const edited = keeps.length > 0 || cuts.length > 0;
  const kept = useMemo(() => (edited ? keptSegments(keeps, cuts, duration) : []), [edited, keeps, cuts, duration]);
  const gaps = useMemo(() => (edited ? removedGaps(kept, duration) : []), [edited, kept, duration]);

  // Undo history follows every settled change.
  const settle = useCallback(() => {
    if (!ready || holding.current) return;
    history.current = record(history.current, { keeps, cuts, start: sel.start, end: sel.end });
  }, [ready, keeps, cuts, sel]);
  useEffect(settle, [settle]);

  /** A freshly opened file of `length` ms: all of it selected, nothing to undo. */
  const begin = (length: number) => {
    setSel({ start: 0, end: length });
    history.current = record(emptyHistory(), { keeps: [], cuts: [], start: 0, end: length });
  };
  const restore = (s: Snapshot) => {
    setKeeps(s.keeps);
    setCuts(s.cuts);
    setSel({ start: s.start, end: s.end });
  };
  const undoRedo = (back: boolean) => {
    if (!ready || holding.current) return;
    const moved = step(history.current, { keeps, cuts, start: sel.start, end: sel.end }, back);
    if (!moved) return;
    history.current = moved.history;
    restore(moved.restore);
  };
  /** Moves a handle within the video and makes it the active one; answers the new selection. */
  const place = (handle: Handle, to: number): Range => {
    const next = moveHandle(sel, handle, to, duration);
    setSel(next);
    setActive(handle);
    return next;
  };
  const hold = () => {
    holding.current = true;
  };
  /** A held handle let go: its change settles now. */
  const release = () => {
    holding.current = false;
    settle();
  };
  const addRange = (which: "keep" | "cut") => {
    const range = selectionRange(sel);
    if (!range) return;
    if (which === "keep") setKeeps((list) => mergeRange(list, range));
    else setCuts((list) => mergeRange(list, range));
    setSel({ start: 0, end: duration });
    setActive("start");
  };
  const reset = () => {
    setKeeps([]);
    setCuts([]);
    setSel({ start: 0, end: duration });
  };
  const removeKeep = (i: number) => setKeeps((list) => list.filter((_, k) => k !== i));
  const removeCut = (i: number) => setCuts((list) => list.filter((_, k) => k !== i));

  return {
    sel,
    active,
    keeps,
    cuts,
    edited,
    kept,
    gaps,
    holding,
    begin,
    undoRedo,
    place,
    hold,
    release,
    addRange,
    reset,
    removeKeep,
    removeCut,
  };
}

export type EditRanges = ReturnType<typeof useEditRanges>;

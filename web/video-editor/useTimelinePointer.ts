import { useRef, type RefObject } from "react";
import { hitHandle, timeAt, type Handle } from "./model";
import type { EditRanges } from "./useEditRanges";
import type { Preview } from "./usePreview";

export type HandleRefs = { start: RefObject<HTMLButtonElement | null>; end: RefObject<HTMLButtonElement | null> };

interface PointerInput {
  edits: EditRanges;
  preview: Preview;
  duration: number;
  busy: boolean;
  card: RefObject<HTMLDivElement | null>;
  handleRefs: HandleRefs;
}

/**
 * A press on the timeline takes the handle under it, or else seeks and drags
 * the playhead (pausing a play, which resumes on release if there is room
 * left to play). A moved handle shows its place while paused.
 */
export function useTimelinePointer({ edits, preview, duration, busy, card, handleRefs }: PointerInput) {
  const dragging = useRef<{ kind: Handle | "seek"; wasPlaying: boolean } | null>(null);
  const { sel } = edits;

  const moveTo = (handle: Handle, to: number) => {
    const next = edits.place(handle, to);
    if (!preview.playing && !preview.fallback) preview.seek(handle === "start" ? next.start : next.end);
  };
  const press = (x: number, width: number) => {
    const startX = (sel.start / Math.max(1, duration)) * width;
    const endX = (sel.end / Math.max(1, duration)) * width;
    const hit = hitHandle(x, startX, endX);
    const time = timeAt(x, 0, width, duration);
    if (hit === "seek") {
      dragging.current = { kind: "seek", wasPlaying: preview.playing };
      preview.pause();
      preview.seek(time);
      card.current?.focus();
    } else {
      dragging.current = { kind: hit, wasPlaying: false };
      edits.hold();
      handleRefs[hit].current?.focus();
      moveTo(hit, time);
    }
  };
  const drag = (x: number, width: number) => {
    const held = dragging.current;
    if (!held) return;
    const time = timeAt(x, 0, width, duration);
    if (held.kind === "seek") preview.seek(time);
    else moveTo(held.kind, time);
  };
  const release = () => {
    const held = dragging.current;
    dragging.current = null;
    if (held && held.kind !== "seek") edits.release();
    if (held?.kind === "seek" && held.wasPlaying && !busy && !preview.fallback && preview.position < Math.min(sel.end, duration) - 30) preview.play();
  };
  return { dragging, moveTo, press, drag, release };
}

import type { KeyboardEvent } from "react";
import { markers, nextMarker, type Handle } from "./model";
import type { EditRanges } from "./useEditRanges";
import type { Preview } from "./usePreview";
import type { HandleRefs } from "./useTimelinePointer";

const TEXT_INPUTS = new Set(["text", "number", "search", "url", "email", "tel", "password"]);
function typingInto(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

interface KeysInput {
  busy: boolean;
  ready: boolean;
  duration: number;
  frameStep: number;
  edits: EditRanges;
  preview: Preview;
  handleRefs: HandleRefs;
  /** A timeline drag under way: its release, not a key's, settles the handle. */
  dragging: { current: unknown };
  moveTo: (handle: Handle, to: number) => void;
  undoRedo: (back: boolean) => void;
  cut: () => void;
  save: () => void;
  close: () => void;
}

/**
 * The card's keys: Ctrl+Z / Ctrl+Y undo and redo, Esc closes, Enter saves the
 * MP4, Space plays, the arrows nudge the focused handle or the playhead
 * (Shift: by a second) and go from marker to marker, Delete cuts the
 * selection. Keys typed into a field stay the field's.
 */
export function editorKeys(input: KeysInput) {
  const { busy, ready, duration, frameStep, edits, preview, handleRefs } = input;
  const onKeyDown = (event: KeyboardEvent) => {
    const focus = document.activeElement;
    const inInput = typingInto(focus);
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (ctrl && !event.altKey && (key === "z" || key === "y")) {
      if (inInput || event.repeat) return;
      if (key === "y" && event.shiftKey) return;
      event.preventDefault();
      input.undoRedo(key === "z" && !event.shiftKey);
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      input.close();
      return;
    }
    if (inInput) return;
    if (event.key === "Enter" && !event.shiftKey) {
      if (focus instanceof HTMLButtonElement) return;
      event.preventDefault();
      input.save();
    } else if (event.key === " ") {
      if (focus instanceof HTMLButtonElement || focus instanceof HTMLInputElement) return;
      event.preventDefault();
      preview.togglePlay();
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      if (busy || !ready) return;
      event.preventDefault();
      const delta = (event.key === "ArrowLeft" ? -1 : 1) * (event.shiftKey ? 1000 : frameStep);
      const focused: Handle | null =
        focus === handleRefs.start.current ? "start" : focus === handleRefs.end.current ? "end" : null;
      if (focused) {
        preview.pause();
        edits.hold();
        input.moveTo(focused, (focused === "start" ? edits.sel.start : edits.sel.end) + delta);
      } else {
        if (!event.shiftKey) preview.pause();
        preview.seek(Math.min(Math.max(0, preview.position + delta), duration));
      }
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      if (busy || !ready) return;
      event.preventDefault();
      const to = nextMarker(markers(edits.keeps, edits.cuts, edits.sel, duration), preview.position, frameStep, event.key === "ArrowDown");
      if (to !== null) preview.seek(to);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      input.cut();
    }
  };
  const onKeyUp = (event: KeyboardEvent) => {
    if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && edits.holding.current && !input.dragging.current) edits.release();
  };
  return { onKeyDown, onKeyUp };
}

// What a region session tells the page (the `frozen-image-ready` payload,
// read loosely: a missing or malformed key takes its default), which mode a
// commit goes to, and how a key or back-end key event is routed.
import type { Point, Rect, Size, WindowRect } from "./geometry";

export type ClampModifier = "shift" | "ctrl" | "alt" | "none";

export type SessionData = {
  windows: WindowRect[];
  monitors: Rect[];
  workAreas: Rect[];
  ocr: boolean;
  translate: boolean;
  scroll: boolean;
  video: boolean;
  freeze: boolean;
  locatorRing: boolean;
  locatorPulse: boolean;
  loupe: boolean;
  elementFocus: boolean;
  clampModifier: ClampModifier;
};

function rectList(value: unknown): Rect[] {
  if (!Array.isArray(value)) return [];
  const out: Rect[] = [];
  for (const item of value) {
    if (!Array.isArray(item) || item.length < 4) continue;
    const [x, y, w, h] = item as unknown[];
    if ([x, y, w, h].every((v) => typeof v === "number" && Number.isFinite(v)))
      out.push({ x: x as number, y: y as number, w: w as number, h: h as number });
  }
  return out;
}

export function parseSession(payload: unknown): SessionData {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const off = (key: string) => p[key] === true;
  const on = (key: string) => p[key] !== false;
  const hwnds = Array.isArray(p.hwnds) ? p.hwnds : [];
  const rects = Array.isArray(p.rects) ? p.rects : [];
  const windows: WindowRect[] = [];
  rects.forEach((item, i) => {
    const [r] = rectList([item]);
    if (r) windows.push({ ...r, hwnd: typeof hwnds[i] === "number" ? (hwnds[i] as number) : 0 });
  });
  const modifier = p.clampModifier === undefined || p.clampModifier === null ? "shift" : p.clampModifier;
  return {
    windows,
    monitors: rectList(p.monitors),
    workAreas: rectList(p.workAreas),
    ocr: off("ocr"),
    translate: off("translate"),
    scroll: off("scroll"),
    video: off("video"),
    freeze: off("freeze"),
    locatorRing: on("locatorRing"),
    locatorPulse: on("locatorPulse"),
    loupe: on("loupe"),
    elementFocus: on("elementFocus"),
    clampModifier: modifier === "shift" || modifier === "ctrl" || modifier === "alt" ? modifier : "none",
  };
}

export type CommitMode = "video" | "translate" | "ocr" | "scroll" | "plain";

/** Where a committed rectangle goes; the first flag that is set wins. */
export function commitMode(s: Pick<SessionData, "video" | "translate" | "ocr" | "scroll">): CommitMode {
  if (s.video) return "video";
  if (s.translate) return "translate";
  if (s.ocr) return "ocr";
  if (s.scroll) return "scroll";
  return "plain";
}

/** Whether the clamp modifier is held, from a key or pointer event's modifier state. */
export function modifierHeld(
  modifier: ClampModifier,
  e: { shiftKey: boolean; ctrlKey: boolean; altKey: boolean },
): boolean {
  switch (modifier) {
    case "shift":
      return e.shiftKey;
    case "ctrl":
      return e.ctrlKey;
    case "alt":
      return e.altKey;
    case "none":
      return false;
  }
}

/** The page state the routing of keys and key events looks at. */
export type RouteState = {
  live: boolean;
  busy: boolean;
  resultShown: boolean;
  dragging: boolean;
  /** The drag box is at least 5 × 5. */
  dragBig: boolean;
  scrollAdjusting: boolean;
  video: boolean;
  elementCount: number;
};

export type Input =
  | { kind: "key"; key: string }
  | { kind: "confirm" }
  | { kind: "drill"; delta: 1 | -1 }
  | { kind: "wheel"; deltaY: number }
  | { kind: "fullscreen" };

export type Routed =
  | { action: "cancel"; reason: string }
  | { action: "clamp" }
  | { action: "confirm-scroll" }
  | { action: "confirm-drag" }
  | { action: "confirm-target" }
  | { action: "level"; delta: 1 | -1 }
  | { action: "fullscreen" }
  | { action: "none" };

/**
 * What one key of the page, or one key event the session's global keys send
 * (Enter → confirm, ↓/↑ → drill, the full-screen key), does in a state.
 */
export function route(s: RouteState, input: Input): Routed {
  switch (input.kind) {
    case "key":
      // Escape always ends the session, also over the result panel or while busy.
      if (input.key === "Escape") return { action: "cancel", reason: "esc-webview" };
      // Every other key re-reads the clamp modifier's state, outside a drag.
      return s.dragging ? { action: "none" } : { action: "clamp" };
    case "confirm":
      if (s.resultShown || s.busy || !s.live) return { action: "none" };
      if (s.scrollAdjusting) return { action: "confirm-scroll" };
      if (s.dragging && s.dragBig) return { action: "confirm-drag" };
      return { action: "confirm-target" };
    case "drill":
      if (s.resultShown || s.elementCount <= 1) return { action: "none" };
      return { action: "level", delta: input.delta };
    case "wheel":
      if (s.resultShown || s.dragging || s.elementCount <= 1) return { action: "none" };
      return { action: "level", delta: input.deltaY > 0 ? 1 : -1 };
    case "fullscreen":
      if (!s.video || s.resultShown || s.busy || !s.live) return { action: "none" };
      return { action: "fullscreen" };
  }
}

export type VideoSizeEntry = { key: string; size: Size | null; label: string };

/** The recording sizes of the video menu: free, the fixed list, each monitor and, with several, the desktop. */
export function videoSizeEntries(
  monitors: readonly Rect[],
  desktop: Size,
  texts: { free: string; monitor: (n: number) => string; desktop: string },
): VideoSizeEntry[] {
  const fixed: [number, number, string][] = [
    [640, 480, ""],
    [800, 600, ""],
    [1024, 768, ""],
    [1280, 720, "   (HD)"],
    [1920, 1080, "   (Full HD)"],
  ];
  const entries: VideoSizeEntry[] = [{ key: "free", size: null, label: texts.free }];
  for (const [w, h, tail] of fixed) entries.push({ key: `${w}x${h}`, size: { w, h }, label: `${w} × ${h}${tail}` });
  monitors.forEach((m, i) =>
    entries.push({ key: `monitor-${i}`, size: { w: m.w, h: m.h }, label: `${m.w} × ${m.h}   ${texts.monitor(i + 1)}` }),
  );
  if (monitors.length > 1)
    entries.push({
      key: "desktop",
      size: { ...desktop },
      label: `${desktop.w} × ${desktop.h}   ${texts.desktop}`,
    });
  return entries;
}

/** A point {x, y} of a back-end event payload, or null. */
export function payloadPoint(payload: unknown): Point | null {
  if (!payload || typeof payload !== "object") return null;
  const { x, y } = payload as Record<string, unknown>;
  return typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

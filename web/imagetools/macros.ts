// Editor macros on the page: the geometry that places a replayed set of
// annotations, the user's order of macros and the accelerator texts of their
// shortcuts. Annotations are the editor's own records, read loosely here.

export type Annotation = Record<string, unknown> & { type?: unknown; id?: unknown };
export type Box = { x: number; y: number; width: number; height: number };
export type Area = { x: number; y: number; w: number; h: number };
export type MacroPlace = { rx: number; ry: number; scale: number };

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function annotationBounds(a: Annotation): Box {
  if (a.type === "number" && num(a.x) && num(a.y)) {
    const half = num(a.size) ? a.size : 16;
    return { x: a.x - half, y: a.y - half, width: half * 2, height: half * 2 };
  }
  if (a.type === "text" && num(a.x) && num(a.y)) {
    const font = num(a.fontSize) ? a.fontSize : 24;
    const lines = String(a.text ?? "").split(/\r?\n/);
    const widest = Math.max(
      0,
      ...lines.map((line) => [...line].reduce((w, ch) => w + (ch.codePointAt(0)! > 255 ? font : font * 0.6), 0)),
    );
    return { x: a.x, y: a.y, width: Math.max(font, widest), height: Math.max(1, lines.length) * font * 1.2 };
  }
  if (num(a.x) && num(a.y) && num(a.width)) return { x: a.x, y: a.y, width: a.width, height: num(a.height) ? a.height : 0 };
  if (Array.isArray(a.points)) {
    const pts = a.points.filter(num);
    if (pts.length >= 2) {
      const xs = pts.filter((_, i) => i % 2 === 0);
      const ys = pts.filter((_, i) => i % 2 === 1);
      const x = Math.min(...xs);
      const y = Math.min(...ys);
      return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
    }
  }
  return { x: num(a.x) ? a.x : 0, y: num(a.y) ? a.y : 0, width: 0, height: 0 };
}

export function groupBounds(list: readonly Annotation[]): Box {
  if (list.length === 0) return { x: 0, y: 0, width: 0, height: 0 };
  const boxes = list.map(annotationBounds);
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  return { x, y, width: right - x, height: bottom - y };
}

const SIZE_FIELDS = ["width", "height", "strokeWidth", "fontSize", "cornerRadius", "blurRadius", "pixelSize", "feather", "bend", "outlineWidth"];

const movePoints = (points: unknown, fx: (v: number) => number, fy: (v: number) => number) =>
  Array.isArray(points) ? points.map((v, i) => (num(v) ? (i % 2 === 0 ? fx(v) : fy(v)) : v)) : points;

/** The sub-parts of a record with their positions mapped; `more` changes a part's other fields. */
function mapParts(parts: unknown[], fx: (v: number) => number, fy: (v: number) => number, more?: (part: Record<string, unknown>) => void) {
  return parts.map((p) => {
    if (typeof p !== "object" || p === null) return p;
    const part = { ...(p as Record<string, unknown>) };
    if (num(part.x)) part.x = fx(part.x);
    if (num(part.y)) part.y = fy(part.y);
    if ("points" in part) part.points = movePoints(part.points, fx, fy);
    more?.(part);
    return part;
  });
}

export function scaleAnnotation(a: Annotation, cx: number, cy: number, f: number): Annotation {
  if (!Number.isFinite(f) || f <= 0 || Math.abs(f - 1) < 1e-6) return a;
  const sx = (v: number) => cx + (v - cx) * f;
  const sy = (v: number) => cy + (v - cy) * f;
  const out: Annotation = { ...a };
  if (num(a.x)) out.x = sx(a.x);
  if (num(a.y)) out.y = sy(a.y);
  if ("points" in a) out.points = movePoints(a.points, sx, sy);
  for (const k of SIZE_FIELDS) if (num(a[k])) out[k] = (a[k] as number) * f;
  if (a.type === "number") out.size = (num(a.size) ? a.size : 16) * f;
  if (Array.isArray(a.parts))
    out.parts = mapParts(a.parts, sx, sy, (part) => {
      if (num(part.width)) part.width = part.width * f;
      if (num(part.height)) part.height = part.height * f;
    });
  return out;
}

export function translateAnnotation(a: Annotation, dx: number, dy: number): Annotation {
  if (dx === 0 && dy === 0) return a;
  const mx = (v: number) => v + dx;
  const my = (v: number) => v + dy;
  const out: Annotation = { ...a };
  if (num(a.x)) out.x = mx(a.x);
  if (num(a.y)) out.y = my(a.y);
  if ("points" in a) out.points = movePoints(a.points, mx, my);
  if (Array.isArray(a.parts)) out.parts = mapParts(a.parts, mx, my);
  return out;
}

/**
 * The centre along one axis that keeps at least 32 screen pixels of a group
 * of size `s` (or half of it, when smaller) inside the visible span [a, a + l].
 * A group at least as large as the span is centred on it: clamping alone
 * would let it sit with only a sliver showing.
 */
export function clampCentre(c: number, s: number, a: number, l: number, zoom: number): number {
  const m = Math.min(s / 2, 32 / (zoom > 0 ? zoom : 1));
  const lo = a - s / 2 + m;
  const hi = a + l + s / 2 - m;
  if (lo > hi || s >= l) return a + l / 2;
  return Math.min(hi, Math.max(lo, c));
}

/** Where the annotations sat, relative to the visible area, and the zoom they were made at. */
export function placeOf(list: readonly Annotation[], area: Area, zoom: number): MacroPlace | null {
  if (list.length === 0 || !(zoom > 0)) return null;
  const b = groupBounds(list);
  return { rx: (b.x + b.width / 2 - area.x) / area.w, ry: (b.y + b.height / 2 - area.y) / area.h, scale: zoom };
}

const centreOf = (b: Box) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

/** Places replayed annotations: as they sat on screen when there is a place, else fitted into view. */
export function placeAnnotations(list: readonly Annotation[], place: MacroPlace | null, area: Area, zoom: number): Annotation[] {
  if (list.length === 0) return [];
  let out = [...list];
  if (place) {
    const f = place.scale > 0 && zoom > 0 ? place.scale / zoom : 1;
    const c0 = centreOf(groupBounds(out));
    out = out.map((a) => scaleAnnotation(a, c0.x, c0.y, f));
    const b = groupBounds(out);
    const c = centreOf(b);
    const rx = Number.isFinite(place.rx) ? place.rx : 0.5;
    const ry = Number.isFinite(place.ry) ? place.ry : 0.5;
    const wantX = clampCentre(area.x + rx * area.w, b.width, area.x, area.w, zoom);
    const wantY = clampCentre(area.y + ry * area.h, b.height, area.y, area.h, zoom);
    return out.map((a) => translateAnnotation(a, wantX - c.x, wantY - c.y));
  }
  let b = groupBounds(out);
  const shrink = Math.min(1, (0.9 * area.w) / Math.max(1, b.width), (0.9 * area.h) / Math.max(1, b.height));
  if (shrink < 1) {
    const c0 = centreOf(b);
    out = out.map((a) => scaleAnnotation(a, c0.x, c0.y, shrink));
    b = groupBounds(out);
  }
  const c = centreOf(b);
  const dx = clampCentre(c.x, b.width, area.x, area.w, zoom) - c.x;
  const dy = clampCentre(c.y, b.height, area.y, area.h, zoom) - c.y;
  if (Math.abs(dx) < 1e-6 && Math.abs(dy) < 1e-6) return out;
  return out.map((a) => translateAnnotation(a, dx, dy));
}

export type MacroEntry = { id: string; name: string; createdUnixMs: number };

/** New macros (not in the user's order) first, in list order; then the ordered ones by their place. */
export function displayOrder<T extends { id: string }>(list: readonly T[], order: readonly string[]): T[] {
  const rank = new Map(order.map((id, i) => [id, i] as const));
  const unordered = list.filter((m) => !rank.has(m.id));
  const ordered = list.filter((m) => rank.has(m.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!);
  return [...unordered, ...ordered];
}

/** The user's order after dragging the item at `from` to `to` in the display order. */
export function reorderedIds(display: readonly { id: string }[], from: number, to: number): string[] {
  const ids = display.map((m) => m.id);
  if (from < 0 || from >= ids.length) return ids;
  const [moved] = ids.splice(from, 1);
  ids.splice(Math.min(Math.max(0, to), ids.length), 0, moved);
  return ids;
}

export type Rect = { left: number; top: number; right: number; bottom: number };

/** The drop target under the pointer: the nearest item whose rectangle, grown by 24 px, holds it; else the last target. */
export function dropTarget(rects: readonly Rect[], px: number, py: number, last: number): number {
  let best = last;
  let bestDistance = Infinity;
  rects.forEach((r, i) => {
    if (px < r.left - 24 || px > r.right + 24 || py < r.top - 24 || py > r.bottom + 24) return;
    const d = Math.hypot(px - (r.left + r.right) / 2, py - (r.top + r.bottom) / 2);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  });
  return best;
}

export type AccelParts = { ctrl: boolean; alt: boolean; shift: boolean; key: string };

/** The stored accelerator: the set modifiers in the order Ctrl, Alt, Shift, then the key. */
export function buildAccel(p: AccelParts): string {
  if (p.key === "") return "";
  const key = [...p.key].length === 1 ? p.key.toUpperCase() : p.key;
  return [p.ctrl && "Ctrl", p.alt && "Alt", p.shift && "Shift", key].filter(Boolean).join("+");
}

export function splitAccel(accel: string): AccelParts {
  const parts = accel.split("+");
  const out: AccelParts = { ctrl: false, alt: false, shift: false, key: "" };
  for (const part of parts) {
    if (part === "Ctrl") out.ctrl = true;
    else if (part === "Alt") out.alt = true;
    else if (part === "Shift") out.shift = true;
    else if (part !== "") out.key = part;
  }
  return out;
}

/** The normalised form the back end reports pressed accelerators in; "" for a text without a key. */
export function normalizeAccel(text: string): string {
  let ctrl = false;
  let alt = false;
  let shift = false;
  let meta = false;
  let key = "";
  for (const raw of text.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const lower = part.toLowerCase();
    if (lower === "ctrl" || lower === "control") ctrl = true;
    else if (lower === "alt" || lower === "option") alt = true;
    else if (lower === "shift") shift = true;
    else if (["win", "super", "meta", "cmd", "command"].includes(lower)) meta = true;
    else key = part;
  }
  if (key === "") return "";
  const lower = key.toLowerCase();
  let k: string;
  if (lower === "space" || lower === "spacebar") k = "space";
  else if (/^Digit[0-9]$/.test(key)) k = key.slice(5);
  else if (/^Key[A-Za-z]$/.test(key)) k = key.slice(3).toLowerCase();
  else if (key.startsWith("Numpad")) k = "numpad" + key.slice(6).toLowerCase();
  else k = lower;
  return [ctrl && "ctrl", alt && "alt", shift && "shift", meta && "meta", k].filter(Boolean).join("+");
}

/** The map after giving `id` the accelerator (or none): an accelerator belongs to one macro only. */
export function assignShortcut(map: Readonly<Record<string, string>>, id: string, accel: string | null): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [other, a] of Object.entries(map)) if (other !== id && a !== accel) out[other] = a;
  if (accel) out[id] = accel;
  return out;
}

export function macroForAccel(map: Readonly<Record<string, string>>, pressed: string): string | null {
  const wanted = normalizeAccel(pressed);
  if (wanted === "") return null;
  return Object.entries(map).find(([, a]) => normalizeAccel(a) === wanted)?.[0] ?? null;
}

/** Whether focus in this element means the user is typing (sliders, boxes and buttons are not typing). */
export function isTypingField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea") return true;
  if (tag !== "input") return false;
  const type = ((el as HTMLInputElement).type || "text").toLowerCase();
  return !["range", "checkbox", "radio", "button", "submit", "reset", "color", "file", "image"].includes(type);
}

/** Ignores a second request for the same macro within 350 ms. */
export function createReplayGuard(windowMs = 350) {
  let last: { id: string; at: number } | null = null;
  return (id: string, now: number): boolean => {
    if (last && last.id === id && now - last.at < windowMs) return false;
    last = { id, at: now };
    return true;
  };
}

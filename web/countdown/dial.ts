// The countdown dial's pure rules: what an event says, and what a frame shows.

export const RING_RADIUS = 84;
export const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

export type CountdownKind = "shot" | "video";

/** `countdown-start` carries a bare number of seconds or {total, kind}. */
export function readStart(payload: unknown): { total: number; kind: CountdownKind } {
  if (typeof payload === "number") return { total: payload, kind: "shot" };
  const p = (payload ?? {}) as { total?: unknown; kind?: unknown };
  return { total: Number(p.total) || 0, kind: p.kind === "video" ? "video" : "shot" };
}

export function readTick(payload: unknown): { total: number; remaining: number; kind: CountdownKind } {
  const p = (payload ?? {}) as { total?: unknown; remaining?: unknown; kind?: unknown };
  return { total: Number(p.total) || 0, remaining: Number(p.remaining) || 0, kind: p.kind === "video" ? "video" : "shot" };
}

/** Remaining seconds kept within 0..total, the whole seconds shown and the ring's dash offset. */
export function dialFrame(endMs: number, nowMs: number, total: number): { remaining: number; shown: number; offset: number } {
  const remaining = Math.min(Math.max((endMs - nowMs) / 1000, 0), Math.max(total, 0));
  const fraction = total > 0 ? remaining / total : 0;
  return { remaining, shown: Math.max(0, Math.ceil(remaining)), offset: RING_LENGTH * (1 - fraction) };
}

import { describe, expect, test } from "vitest";
import { dirtyRects, mergeRects, subtractRect, type FrameMarks } from "./draw";
import type { Rect } from "./geometry";

const CANVAS = { w: 3840, h: 2160 };

function covered(rects: Rect[], p: { x: number; y: number }): boolean {
  return rects.some((r) => p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h);
}

function areaOf(rects: Rect[]): number {
  return rects.reduce((sum, r) => sum + r.w * r.h, 0);
}

/** A drag from (40, 40) to `end`, as the overlay marks it: hole, each guide line through the end, size label. */
function drag(end: { x: number; y: number }, dpr = 1, edge = "#38bdf8"): FrameMarks {
  return {
    dpr,
    hole: { x: 40, y: 40, w: end.x - 40, h: end.y - 40 },
    edge,
    parts: [
      { key: `row ${end.y}`, boxes: [{ x: 0, y: end.y - 0.5, w: 3840 / dpr, h: 2 }] },
      { key: `column ${end.x}`, boxes: [{ x: end.x - 0.5, y: 0, w: 2, h: 2160 / dpr }] },
      { key: `size ${end.x - 40} ${end.y - 40}`, boxes: [{ x: 40, y: 12, w: 100, h: 26 }] },
    ],
  };
}

describe("dirtyRects", () => {
  test("a drag step repaints the edges that moved, the crosshair and the label, not the box", () => {
    const rects = dirtyRects(drag({ x: 2000, y: 1100 }), drag({ x: 2020, y: 1111 }), CANVAS)!;
    expect(rects).not.toBeNull();
    expect(rects.length).toBeLessThanOrEqual(8);
    const shouldCover = [
      { x: 2010, y: 500 }, // the strip the box grew into on the right
      { x: 1000, y: 1105 }, // and at the bottom
      { x: 2000, y: 600 }, // the old right border
      { x: 1000, y: 1100 }, // the old bottom border
      { x: 3000, y: 1100 }, // the old horizontal line, beyond the box
      { x: 2020, y: 1800 }, // the new vertical line, below the box
      { x: 60, y: 20 }, // the label
    ];
    for (const p of shouldCover) expect(covered(rects, p), JSON.stringify(p)).toBe(true);
    for (const p of [{ x: 1000, y: 600 }, { x: 3000, y: 600 }, { x: 41, y: 600 }])
      expect(covered(rects, p), JSON.stringify(p)).toBe(false);
    expect(areaOf(rects)).toBeLessThan(CANVAS.w * CANVAS.h * 0.03);
  });

  // A page-long guide line that stays put is not repainted: WebKit copies out
  // the bounds of a frame's damage, so a row and a column together cost the whole screen.
  test.each<[string, { x: number; y: number }, { x: number; y: number }[], { x: number; y: number }[]]>([
    ["a move across", { x: 2020, y: 1100 }, [{ x: 2020, y: 1800 }, { x: 2000, y: 100 }], [{ x: 3000, y: 1100 }, { x: 20, y: 1100 }]],
    ["a move down", { x: 2000, y: 1111 }, [{ x: 3000, y: 1111 }, { x: 20, y: 1100 }], [{ x: 2000, y: 1800 }, { x: 2000, y: 20 }]],
  ])("%s repaints only the guide line that moved", (_, end, repainted, kept) => {
    const rects = dirtyRects(drag({ x: 2000, y: 1100 }), drag(end), CANVAS)!;
    for (const p of repainted) expect(covered(rects, p), JSON.stringify(p)).toBe(true);
    for (const p of kept) expect(covered(rects, p), JSON.stringify(p)).toBe(false);
  });

  test.each<[string, FrameMarks, FrameMarks, "none" | "all"]>([
    ["the same frame again", drag({ x: 900, y: 700 }), drag({ x: 900, y: 700 }), "none"],
    ["the dimming comes", { dpr: 1, hole: null, edge: "", parts: [] }, drag({ x: 900, y: 700 }), "all"],
    ["the dimming goes", drag({ x: 900, y: 700 }), { dpr: 1, hole: null, edge: "", parts: [] }, "all"],
    ["the scale changes", drag({ x: 900, y: 700 }), drag({ x: 900, y: 700 }, 1.5), "all"],
    ["the box jumps across most of the screen", drag({ x: 300, y: 300 }), drag({ x: 3800, y: 2100 }), "all"],
  ])("%s", (_, before, after, expected) => {
    const rects = dirtyRects(before, after, CANVAS);
    if (expected === "all") expect(rects).toBeNull();
    else expect(rects).toEqual([]);
  });

  test("a new border colour repaints the border all round and leaves the inside", () => {
    const rects = dirtyRects(drag({ x: 900, y: 700 }), drag({ x: 900, y: 700 }, 1, "#fbbf24"), CANVAS)!;
    for (const p of [{ x: 41, y: 300 }, { x: 898, y: 300 }, { x: 500, y: 41 }, { x: 500, y: 698 }])
      expect(covered(rects, p), JSON.stringify(p)).toBe(true);
    expect(covered(rects, { x: 500, y: 300 })).toBe(false);
  });

  test("places are in whole device pixels at 150 %, inside the canvas", () => {
    const canvas = { w: 3840, h: 2160 };
    const rects = dirtyRects(drag({ x: 900.4, y: 700.2 }, 1.5), drag({ x: 910.6, y: 705.8 }, 1.5), canvas)!;
    for (const r of rects) {
      for (const v of [r.x, r.y, r.w, r.h]) expect(Number.isInteger(v)).toBe(true);
      expect(r.x >= 0 && r.y >= 0 && r.x + r.w <= canvas.w && r.y + r.h <= canvas.h).toBe(true);
    }
    // The new right edge at 910.6 page pixels is device pixel 1365.9.
    expect(covered(rects, { x: 1366, y: 800 })).toBe(true);
  });
});

describe("mergeRects", () => {
  test.each<[string, Rect[], number]>([
    ["two overlapping strips of one line become one", [{ x: 0, y: 10, w: 3840, h: 3 }, { x: 0, y: 12, w: 3840, h: 3 }], 1],
    ["an L of two long strips stays two", [{ x: 2000, y: 40, w: 20, h: 1900 }, { x: 40, y: 1920, w: 1980, h: 20 }], 2],
    ["empty rectangles are dropped", [{ x: 5, y: 5, w: 0, h: 10 }, { x: 5, y: 5, w: 10, h: 0 }], 0],
    ["many scattered boxes are gathered to a few", Array.from({ length: 20 }, (_, i) => ({ x: (i % 5) * 700, y: Math.floor(i / 5) * 500, w: 200, h: 200 })), 8],
  ])("%s", (_, rects, count) => {
    const merged = mergeRects(rects);
    expect(merged).toHaveLength(count);
    // Every pixel that was asked for is still covered.
    for (const r of rects) if (r.w > 0 && r.h > 0) expect(covered(merged, { x: r.x, y: r.y })).toBe(true);
  });
});

describe("subtractRect", () => {
  const a = { x: 0, y: 0, w: 100, h: 100 };
  test.each<[string, Rect, number]>([
    ["apart", { x: 200, y: 200, w: 10, h: 10 }, 100 * 100],
    ["covering all", { x: -10, y: -10, w: 200, h: 200 }, 0],
    ["a hole in the middle", { x: 25, y: 25, w: 50, h: 50 }, 100 * 100 - 50 * 50],
    ["over one corner", { x: 50, y: 50, w: 100, h: 100 }, 100 * 100 - 50 * 50],
  ])("%s", (_, b, left) => {
    const pieces = subtractRect(a, b);
    expect(areaOf(pieces)).toBe(left);
    for (const piece of pieces) expect(subtractRect(piece, b)).toEqual([piece]);
  });
});

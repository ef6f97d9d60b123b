import {
  annotationBounds,
  assignShortcut,
  buildAccel,
  clampCentre,
  createReplayGuard,
  displayOrder,
  dropTarget,
  groupBounds,
  macroForAccel,
  normalizeAccel,
  placeAnnotations,
  placeOf,
  reorderedIds,
  scaleAnnotation,
  splitAccel,
  type Annotation,
} from "./macros";

describe("annotation bounds", () => {
  test.each<[string, Annotation, [number, number, number, number]]>([
    ["number badge, default size", { type: "number", x: 50, y: 40 }, [34, 24, 32, 32]],
    ["number badge, own size", { type: "number", x: 50, y: 40, size: 10 }, [40, 30, 20, 20]],
    ["text, latin line narrower than the font", { type: "text", x: 0, y: 0, text: "a" }, [0, 0, 24, 28.8]],
    ["text, wide characters count one font size", { type: "text", x: 0, y: 0, fontSize: 10, text: "日本語\nab" }, [0, 0, 30, 24]],
    ["rectangle without height", { type: "rect", x: 5, y: 6, width: 7 }, [5, 6, 7, 0]],
    ["points", { type: "pen", points: [10, 20, 30, 5, 15, 40] }, [10, 5, 20, 35]],
    ["nothing usable", { type: "odd", x: 3 }, [3, 0, 0, 0]],
  ])("%s", (_, a, [x, y, width, height]) => {
    const b = annotationBounds(a);
    expect([b.x, b.y, b.width, b.height].map((v) => +v.toFixed(6))).toEqual([x, y, width, height]);
  });

  test("a group is the union; an empty group is a zero box at the origin", () => {
    expect(groupBounds([{ type: "rect", x: 0, y: 0, width: 10, height: 10 }, { type: "number", x: 100, y: 100 }])).toEqual({
      x: 0, y: 0, width: 116, height: 116,
    });
    expect(groupBounds([])).toEqual({ x: 0, y: 0, width: 0, height: 0 });
  });
});

test("scaling moves positions about the centre and multiplies sizes, leaving absent fields absent", () => {
  const a: Annotation = { type: "rect", id: "r", x: 10, y: 10, width: 20, height: 4, strokeWidth: 2, parts: [{ x: 0, y: 10, width: 1 }] };
  const s = scaleAnnotation(a, 0, 0, 2);
  expect(s).toEqual({ type: "rect", id: "r", x: 20, y: 20, width: 40, height: 8, strokeWidth: 4, parts: [{ x: 0, y: 20, width: 2 }] });
  expect("fontSize" in s).toBe(false);
  expect(scaleAnnotation({ type: "number", x: 10, y: 10 }, 10, 10, 3).size).toBe(48);
  for (const f of [0, -1, NaN, 1.0000001]) expect(scaleAnnotation(a, 0, 0, f)).toBe(a);
});

describe("keeping a group on screen", () => {
  test.each([
    // c, s, a, l, zoom -> centre
    ["inside stays", 50, 10, 0, 100, 1, 50],
    ["far right is pulled in so 32 screen px stay visible", 500, 100, 0, 200, 1, 200 + 50 - 32],
    ["at zoom 2 the margin is 16 image px", 500, 100, 0, 200, 2, 200 + 50 - 16],
    ["a small group keeps half of itself inside", -100, 20, 0, 200, 1, 0],
    ["a group larger than the span is centred", 0, 400, 0, 100, 1, 50],
  ])("%s", (_, c, s, a, l, zoom, want) => expect(clampCentre(c, s, a, l, zoom)).toBeCloseTo(want, 9));
});

describe("placing a replayed macro", () => {
  const area = { x: 0, y: 0, w: 400, h: 300 };
  const box = (x: number, y: number, w: number, h: number): Annotation => ({ type: "rect", x, y, width: w, height: h });

  test("saved at zoom 2, replayed at zoom 1: twice the size in image pixels, centred where it sat", () => {
    const saved = [box(90, 90, 20, 20)];
    const out = placeAnnotations(saved, { rx: 0.5, ry: 0.5, scale: 2 }, area, 1);
    expect(annotationBounds(out[0])).toEqual({ x: 180, y: 130, width: 40, height: 40 });
  });

  test("near the right edge, replayed on a smaller view: 32 screen pixels stay visible", () => {
    const out = placeAnnotations([box(0, 0, 100, 20)], { rx: 1.4, ry: 0.5, scale: 1 }, { x: 0, y: 0, w: 200, h: 100 }, 1);
    const b = annotationBounds(out[0]);
    expect(b.x).toBeCloseTo(200 - 32, 9);
  });

  test("a group larger than the view is centred on it", () => {
    const out = placeAnnotations([box(0, 0, 1000, 20)], { rx: 0.9, ry: 0.5, scale: 1 }, { x: 0, y: 0, w: 50, h: 100 }, 0.01);
    const b = annotationBounds(out[0]);
    expect(b.x + b.width / 2).toBeCloseTo(25, 9);
  });

  test("an unusable rx counts as the middle", () => {
    const out = placeAnnotations([box(0, 0, 10, 10)], { rx: NaN, ry: 0.5, scale: 1 }, area, 1);
    expect(annotationBounds(out[0]).x).toBe(195);
  });

  test("without a place, a group larger than the view is shrunk to 90 % and kept on screen", () => {
    const out = placeAnnotations([box(1000, 0, 800, 100)], null, area, 1);
    const b = annotationBounds(out[0]);
    expect(b.width).toBeCloseTo(360, 6);
    expect(b.x + b.width).toBeGreaterThanOrEqual(32 - 1e-9);
    expect(b.x).toBeLessThanOrEqual(400 - 32 + 1e-9);
  });

  test("without a place, a group inside the view is left where it is", () => {
    const a = [box(10, 10, 50, 50)];
    expect(placeAnnotations(a, null, area, 1)).toEqual(a);
  });

  test("the place of a saved set, and none without annotations or zoom", () => {
    expect(placeOf([box(90, 40, 20, 20)], { x: 0, y: 0, w: 200, h: 100 }, 1.5)).toEqual({ rx: 0.5, ry: 0.5, scale: 1.5 });
    expect(placeOf([], area, 1)).toBeNull();
    expect(placeOf([box(0, 0, 1, 1)], area, 0)).toBeNull();
  });
});

describe("order of macros", () => {
  const m = (id: string) => ({ id, name: id, createdUnixMs: 0 });
  test("new macros first in list order, then the user's order; unknown ids ignored", () => {
    expect(displayOrder([m("new2"), m("new1"), m("a"), m("b")], ["b", "gone", "a"]).map((x) => x.id)).toEqual(["new2", "new1", "b", "a"]);
  });
  test("a drag makes the whole display order the user's order", () => {
    expect(reorderedIds([m("a"), m("b"), m("c")], 0, 2)).toEqual(["b", "c", "a"]);
    expect(reorderedIds([m("a"), m("b"), m("c")], 2, 0)).toEqual(["c", "a", "b"]);
  });
  test("drop target: the nearest item whose grown rectangle holds the pointer, else the last one", () => {
    const rects = [0, 1, 2].map((i) => ({ left: 0, right: 100, top: i * 30, bottom: i * 30 + 28 }));
    expect(dropTarget(rects, 50, 70, 0)).toBe(2);
    expect(dropTarget(rects, 50, 14, 2)).toBe(0);
    expect(dropTarget(rects, 500, 14, 1)).toBe(1);
  });
});

describe("shortcuts", () => {
  test.each([
    ["Ctrl+Shift+KeyM", "ctrl+shift+m"],
    ["ctrl + alt + Digit5", "ctrl+alt+5"],
    ["Control+Option+Spacebar", "ctrl+alt+space"],
    ["Shift+Ctrl+Numpad7", "ctrl+shift+numpad7"],
    ["Cmd+F5", "meta+f5"],
    ["Ctrl+", ""],
    ["Ctrl+Shift", ""],
  ])("%s normalises to %j", (text, want) => expect(normalizeAccel(text)).toBe(want));

  test("built in the order Ctrl, Alt, Shift, key; split back into the same parts", () => {
    expect(buildAccel({ ctrl: true, alt: false, shift: true, key: "m" })).toBe("Ctrl+Shift+M");
    expect(buildAccel({ ctrl: false, alt: true, shift: false, key: "F5" })).toBe("Alt+F5");
    expect(buildAccel({ ctrl: true, alt: false, shift: false, key: "" })).toBe("");
    expect(splitAccel("Ctrl+Alt+F5")).toEqual({ ctrl: true, alt: true, shift: false, key: "F5" });
  });

  test("an accelerator moves from the macro that had it; none removes the entry", () => {
    const first = assignShortcut({}, "m1", "Ctrl+1");
    const second = assignShortcut(first, "m2", "Ctrl+1");
    expect(second).toEqual({ m2: "Ctrl+1" });
    expect(assignShortcut({ m1: "Ctrl+1", m2: "Ctrl+2" }, "m1", null)).toEqual({ m2: "Ctrl+2" });
  });

  test("a pressed accelerator finds its macro whatever its spelling", () => {
    expect(macroForAccel({ a: "Ctrl+Shift+M", b: "Alt+1" }, "ctrl+shift+m")).toBe("a");
    expect(macroForAccel({ a: "Ctrl+Shift+M" }, "ctrl+m")).toBeNull();
    expect(macroForAccel({ a: "Ctrl" }, "ctrl")).toBeNull();
  });

  test("the same macro twice within 350 ms is replayed once", () => {
    const accept = createReplayGuard();
    expect([accept("a", 0), accept("a", 200), accept("b", 250), accept("a", 600)]).toEqual([true, false, true, true]);
  });
});

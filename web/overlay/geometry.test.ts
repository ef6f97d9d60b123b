import {
  clampEdgesAt,
  clampLevel,
  clampPoint,
  commitRect,
  cornerFromCursor,
  dragCorner,
  fitToContent,
  fixedFrame,
  geometryRight,
  loupeLayout,
  monitorAt,
  pageScale,
  resultPanelLayout,
  scrollPanelPosition,
  sizeLabelPosition,
  windowAt,
  withDraggedEdge,
  withTypedWidth,
  type Rect,
} from "./geometry";

const one = [{ x: 0, y: 0, w: 1920, h: 1080 }];
// Two monitors side by side, the left one taller, as the back end reports them
// (relative to the union's top-left corner).
const two = [
  { x: 0, y: 0, w: 1920, h: 1200 },
  { x: 1920, y: 0, w: 2560, h: 1440 },
];

describe("scale and the geometry gate", () => {
  const cases: [string, Rect[], number, number, number, boolean][] = [
    // name, monitors, inner width, dpr, scale, gate open
    ["100 %", one, 1920, 1, 1, true],
    ["125 %: the page is 1536 wide", one, 1536, 1.25, 1.25, true],
    ["150 %", one, 1280, 1.5, 1.5, true],
    ["150 % with a rounded inner width", one, 1281, 1.5, 1920 / 1281, true],
    ["the window is not yet as wide as the union", two, 1920, 1, 4480 / 1920, false],
    ["within 2 device pixels", one, 1918, 1, 1920 / 1918, true],
    ["3 pixels off", one, 1917, 1, 1920 / 1917, false],
    ["no monitors: the device pixel ratio", [], 1000, 1.25, 1.25, true],
    ["no monitors and no ratio", [], 1000, 0, 1, true],
    ["a zero inner width", one, 0, 1.5, 1.5, false],
  ];
  test.each(cases)("%s", (_, monitors, innerWidth, dpr, scale, open) => {
    expect(pageScale(monitors, innerWidth, dpr)).toBeCloseTo(scale, 10);
    expect(geometryRight(monitors, innerWidth, dpr)).toBe(open);
  });
});

describe("commit rectangle: rounding and the page edges", () => {
  const page = { w: 1536, h: 864 }; // 1920 × 1080 at 125 %
  const cases: [string, Rect, Rect][] = [
    ["inside: rounded", { x: 10.4, y: 20.6, w: 100.2, h: 50.5 }, { x: 10, y: 21, w: 101, h: 50 }],
    ["past the right and bottom edges", { x: 1800, y: 1000, w: 400, h: 400 }, { x: 1800, y: 1000, w: 120, h: 80 }],
    ["left of and above the page", { x: -50, y: -20, w: 100, h: 100 }, { x: 0, y: 0, w: 50, h: 80 }],
    ["wholly outside to the right keeps one pixel", { x: 2500, y: 10, w: 40, h: 40 }, { x: 1919, y: 10, w: 1, h: 40 }],
    ["a zero box is one pixel", { x: 5, y: 5, w: 0, h: 0 }, { x: 5, y: 5, w: 1, h: 1 }],
  ];
  test.each(cases)("%s", (_, r, expected) => {
    expect(commitRect(r, page, 1.25)).toEqual(expected);
  });
});

describe("targets under the pointer", () => {
  const windows = [
    { x: 100, y: 100, w: 800, h: 600, hwnd: 11 },
    { x: 0, y: 0, w: 1920, h: 1080, hwnd: 22 },
  ];
  const page = { w: 1920, h: 1080 };
  test.each([
    ["the topmost window holding the point", { x: 200, y: 200 }, 11],
    ["the window below it elsewhere", { x: 1000, y: 900 }, 22],
    ["none within 12 pixels of the left edge", { x: 11, y: 500 }, null],
    ["none within 12 pixels of the bottom edge", { x: 500, y: 1069 }, null],
    ["12 pixels in is no longer the edge", { x: 12, y: 500 }, 22],
  ] as const)("%s", (_, p, hwnd) => {
    expect(windowAt(windows, p, 1, page)?.hwnd ?? null).toBe(hwnd);
  });

  test("the point is scaled before the test", () => {
    // Page point (100, 100) at 150 % is physical (150, 150): inside the first window.
    expect(windowAt(windows, { x: 100, y: 100 }, 1.5, { w: 1280, h: 720 })?.hwnd).toBe(11);
    expect(windowAt(windows, { x: 60, y: 60 }, 1.5, { w: 1280, h: 720 })?.hwnd).toBe(22);
  });

  test.each([
    ["inside the second monitor", { x: 2000, y: 50 }, 1],
    ["below the shorter monitor: the nearest one", { x: 1000, y: 1300 }, 0],
    ["right of the union", { x: 5000, y: 100 }, 1],
  ] as const)("monitor %s", (_, q, index) => {
    expect(monitorAt(two, q)).toBe(two[index]);
  });
});

describe("clamp rectangle at the monitor edges and the union's edges", () => {
  const windows = [{ x: 1800, y: 100, w: 400, h: 300, hwnd: 5 }]; // across the seam
  const page = { w: 4480, h: 1440 };
  test("the window under the point, also at the page edge", () => {
    expect(clampEdgesAt(windows, two, { x: 1900, y: 200 }, 1, page)).toEqual({
      left: 1800,
      top: 100,
      right: 2200,
      bottom: 400,
    });
  });
  test("else the monitor holding the point, in page pixels", () => {
    expect(clampEdgesAt([], two, { x: 1000, y: 20 }, 2, { w: 2240, h: 720 })).toEqual({
      left: 960,
      top: 0,
      right: 2240,
      bottom: 720,
    });
  });
  test("below the shorter monitor there is nothing to hold the drag in", () => {
    expect(clampEdgesAt([], two, { x: 100, y: 1300 }, 1, page)).toBeNull();
  });
  test.each([
    ["past the union's right edge", { x: 9000, y: 50 }, { x: 4480, y: 50 }],
    ["past the seam into the other monitor", { x: 2500, y: 1300 }, { x: 2500, y: 1300 }],
    ["above and left of the union", { x: -40, y: -40 }, { x: 1920, y: 0 }],
  ] as const)("a point %s is held inside", (_, p, held) => {
    const edges = clampEdgesAt([], two, { x: 3000, y: 100 }, 1, page)!;
    expect(clampPoint(p, edges)).toEqual(held);
  });
});

describe("element level", () => {
  test.each([
    [0, 3, 0],
    [2, 3, 2],
    [3, 3, 2],
    [-1, 3, 0],
    [1, 0, 0],
  ])("level %i of %i entries is %i", (level, count, expected) => {
    expect(clampLevel(level, count)).toBe(expected);
  });
});

describe("corners", () => {
  test.each([
    [{ x: 10, y: 10 }, { x: 50, y: 50 }, "br"],
    [{ x: 10, y: 10 }, { x: 10, y: 10 }, "br"],
    [{ x: 50, y: 50 }, { x: 10, y: 10 }, "tl"],
    [{ x: 10, y: 50 }, { x: 50, y: 10 }, "tr"],
    [{ x: 50, y: 10 }, { x: 10, y: 50 }, "bl"],
  ] as const)("a drag from %o to %o grows from %s", (start, end, corner) => {
    expect(dragCorner(start, end)).toBe(corner);
  });
  test("from the cursor against the rectangle's centre, br without one", () => {
    const r = { x: 100, y: 100, w: 200, h: 200 };
    expect(cornerFromCursor(r, { x: 100, y: 250 }, 2)).toBe("br");
    expect(cornerFromCursor(r, { x: 60, y: 60 }, 2)).toBe("tl");
    expect(cornerFromCursor(r, null, 2)).toBe("br");
  });
});

describe("fixed video frame", () => {
  const monitor = { x: 1920, y: 0, w: 2560, h: 1440 };
  test.each([
    ["centred on the point", { x: 3000, y: 700 }, { x: 2360, y: 340, w: 1280, h: 720 }],
    ["flush with the right edge 100 pixels from it", { x: 4380, y: 700 }, { x: 3200, y: 340, w: 1280, h: 720 }],
    ["flush with the monitor's left edge", { x: 1930, y: 10 }, { x: 1920, y: 0, w: 1280, h: 720 }],
  ] as const)("%s", (_, q, frame) => {
    expect(fixedFrame({ w: 1280, h: 720 }, q, monitor)).toEqual(frame);
  });
  test("cut to a smaller monitor", () => {
    expect(fixedFrame({ w: 1920, h: 1080 }, { x: 400, y: 300 }, { x: 0, y: 0, w: 1280, h: 720 })).toEqual({
      x: 0,
      y: 0,
      w: 1280,
      h: 720,
    });
  });
});

describe("scroll width editor", () => {
  const r = { x: 100, y: 100, w: 400, h: 300, corner: "br" as const };
  test.each([
    ["9 changes nothing", "9", 1, null],
    ["not a whole number", "12.5", 1, null],
    ["200 at scale 1 around the centre", "200", 1, { x: 200, w: 200 }],
    ["1200 at 1.5 is 800 page pixels, shifted into the page", "1200", 1.5, { x: 0, w: 800 }],
    ["wider than the page is the page", "5000", 1, { x: 0, w: 1000 }],
  ] as const)("typing %s", (_, text, scale, expected) => {
    const next = withTypedWidth(r, text, scale, 1000);
    expect(next === null ? null : { x: next.x, w: next.w }).toEqual(expected);
  });
  test.each([
    ["left edge to the pointer", "left", 50, { x: 50, w: 450 }],
    ["left edge at most 10 left of the right edge", "left", 600, { x: 490, w: 10 }],
    ["left edge not below 0", "left", -30, { x: 0, w: 500 }],
    ["right edge to the pointer", "right", 700, { x: 100, w: 600 }],
    ["right edge keeps 10 pixels", "right", 20, { x: 100, w: 10 }],
    ["right edge held by the page", "right", 5000, { x: 100, w: 900 }],
  ] as const)("%s", (_, side, x, expected) => {
    const next = withDraggedEdge(r, side, x, 1000);
    expect({ x: next.x, w: next.w }).toEqual(expected);
  });
  test.each([
    ["cut to the content horizontally, its full height", [150, 40, 300, 900], { x: 150, y: 40, w: 300, h: 900 }],
    ["content wider than the selection keeps the width", [0, 0, 2000, 900], { x: 100, y: 0, w: 400, h: 900 }],
    ["an empty answer keeps the selection", [], { x: 100, y: 100, w: 400, h: 300 }],
  ] as const)("%s", (_, content, expected) => {
    expect(fitToContent({ x: 100, y: 100, w: 400, h: 300 }, content)).toEqual(expected);
  });
});

describe("panel placement", () => {
  const monitor = { x: 0, y: 0, w: 1920, h: 1080 };
  test.each([
    ["below for a bottom corner", { x: 100, y: 100, w: 400, h: 300 }, "br", { x: 232, y: 408 }],
    ["above for a top corner", { x: 100, y: 100, w: 400, h: 300 }, "tl", { x: 100, y: 48 }],
    ["above when below does not fit", { x: 100, y: 700, w: 400, h: 350 }, "bl", { x: 100, y: 648 }],
    ["at the monitor's top when a top corner fits nowhere", { x: 100, y: 20, w: 400, h: 1040 }, "tl", { x: 100, y: 8 }],
    ["kept 8 pixels inside", { x: 0, y: 100, w: 100, h: 300 }, "bl", { x: 8, y: 408 }],
  ] as const)("scroll panel %s", (_, r, corner, at) => {
    expect(scrollPanelPosition(r, corner, monitor)).toEqual(at);
  });
  test.each([
    ["bottom right of the area", { x: 100, y: 100 }, { d: 200, x: 1698, y: 812 }],
    ["moves left while the pointer is in its corner", { x: 1800, y: 1000 }, { d: 200, x: 22, y: 812 }],
  ] as const)("loupe %s", (_, pointer, layout) => {
    expect(loupeLayout(monitor, pointer)).toEqual(layout);
  });
  test("the loupe grows with a large area, up to 360", () => {
    expect(loupeLayout({ x: 0, y: 0, w: 3840, h: 2160 }, { x: 0, y: 0 }).d).toBe(324);
    expect(loupeLayout({ x: 0, y: 0, w: 7680, h: 4320 }, { x: 0, y: 0 }).d).toBe(360);
  });
  test("the result panel is centred, then moved and kept inside", () => {
    expect(resultPanelLayout(monitor, { x: 0, y: 0 }, 400)).toEqual({ x: 680, y: 340, w: 560, maxH: 620 });
    expect(resultPanelLayout(monitor, { x: 5000, y: -5000 }, 400)).toEqual({ x: 1360, y: 0, w: 560, maxH: 620 });
  });
  test.each([
    ["rightwards and down: above the left end", { x: 100, y: 100 }, { x: 300, y: 300 }, { x: 100, y: 72 }],
    ["leftwards: right-aligned", { x: 300, y: 100 }, { x: 100, y: 300 }, { x: 200, y: 72 }],
    ["upwards: below the box", { x: 100, y: 300 }, { x: 300, y: 100 }, { x: 100, y: 306 }],
    ["at the page corner: 4 pixels inside", { x: 0, y: 0 }, { x: 50, y: 50 }, { x: 4, y: 4 }],
  ] as const)("size label %s", (_, start, end, at) => {
    const box = { x: Math.min(start.x, end.x), y: Math.min(start.y, end.y), w: 200, h: 200 };
    expect(sizeLabelPosition(start, end, box, { w: 1920, h: 1080 })).toEqual(at);
  });
});

import { dockRequest, dropOutcome, normalizeCorner, shownCardRects } from "./dockLayout";

test.each([
  // 40 cards on a 1080-high available area stop at 85 % of it and scroll.
  { screen: { availHeight: 1080, height: 1080 }, content: 40 * 170, height: 918, y: 1080 - 918 - 16 },
  { screen: { availHeight: 1080, height: 1080 }, content: 12.2, height: 60, y: 1080 - 60 - 16 },
  { screen: { availHeight: 1080, height: 1080 }, content: 300.2, height: 301, y: 1080 - 301 - 16 },
  // Neither height above 400: 1040 stands in.
  { screen: { availHeight: 300, height: 350 }, content: 2000, height: 884, y: 1040 - 884 - 16 },
  { screen: { availHeight: 300, height: 800 }, content: 2000, height: 680, y: 800 - 680 - 16 },
  // A panel at the top moves the fallback down; a tiny screen keeps at least 220.
  { screen: { availHeight: 1040, height: 1080, availTop: 40, availLeft: 10 }, content: 100, height: 100, y: 40 + 1040 - 100 - 16, x: 26 },
])("a stack $content px high on $screen asks for $height px", ({ screen, content, height, y, x }) => {
  const request = dockRequest(screen, content);
  expect(request).toEqual({ width: 220, height, x: x ?? 16, y });
});

test("a corner that is none of the four is the bottom-left one", () => {
  expect(normalizeCorner("top-right")).toBe("top-right");
  expect(normalizeCorner("middle")).toBe("bottom-left");
  expect(normalizeCorner(null)).toBe("bottom-left");
});

test.each([
  { spot: "outside", kept: false, outcome: "consume" },
  { spot: "main", kept: false, outcome: "consume" },
  { spot: "outside", kept: true, outcome: "refresh" },
  { spot: "tray", kept: false, outcome: "stay" },
  { spot: "own", kept: false, outcome: "stay" },
  { spot: "unknown", kept: false, outcome: "stay" },
])("a drop on $spot (kept $kept) does $outcome", ({ spot, kept, outcome }) => {
  expect(dropOutcome(spot, kept)).toBe(outcome);
});

test("the window takes the pointer only on the parts of the cards it shows", () => {
  const cards = [
    { x: 4, y: -100, width: 212, height: 90 }, // scrolled out above
    { x: 4, y: -40, width: 212, height: 90 }, // half out above
    { x: 4, y: 60, width: 212, height: 90 },
    { x: 4, y: 160, width: 212, height: 90 }, // half out below a 200-high window
    { x: 4, y: 260, width: 212, height: 90 }, // out below
  ];
  expect(shownCardRects(cards, 220, 200)).toEqual([
    { x: 4, y: 0, width: 212, height: 50 },
    { x: 4, y: 60, width: 212, height: 90 },
    { x: 4, y: 160, width: 212, height: 40 },
  ]);
  expect(shownCardRects([], 220, 200)).toEqual([]);
});

import { anchors, holdCloseMs, menuPlace, safetyCloseMs, thumbBox } from "./layout";

test.each([
  [1.6, 230, 144],
  [10, 230, 23],
  [0.1, 18, 180],
  [0, 230, 144],
  [-2, 230, 144],
  [Number.NaN, 230, 144],
  [1, 180, 180],
])("aspect %s gives a %s x %s thumbnail box", (aspect, width, height) => {
  expect(thumbBox(aspect)).toEqual({ width, height });
});

test.each([
  ["bottom-right", true, true],
  ["bottom-left", false, true],
  ["top-right", true, false],
  ["top-left", false, false],
  [undefined, true, true],
])("corner %s anchors right=%s bottom=%s", (corner, right, bottom) => {
  expect(anchors(corner)).toEqual({ right, bottom });
});

test.each([
  [undefined, 2060, 8000],
  [1000, 1360, 8000],
  [9000, 9360, 13680],
])("hold %s closes at %s ms, and at the latest at %s ms", (hold, close, safety) => {
  expect(holdCloseMs(hold)).toBe(close);
  expect(safetyCloseMs(hold)).toBe(safety);
});

test("the menu stays 4 px inside the window", () => {
  expect(menuPlace(290, 230, 300, 240)).toEqual({ left: 120, top: 138 });
  expect(menuPlace(-10, 0, 300, 240)).toEqual({ left: 4, top: 4 });
  expect(menuPlace(50, 60, 300, 240)).toEqual({ left: 50, top: 60 });
});

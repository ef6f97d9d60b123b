import { healFeather, healMargin, healRect, strokeBox } from "./heal";

test("the stroke's box holds the brush's reach around every point", () => {
  expect(strokeBox([{ x: 10, y: 20 }, { x: 30, y: 25 }], 5)).toEqual({ x: 5, y: 15, width: 30, height: 15 });
});

test.each([
  { name: "a dot gets 48 px of context", side: 10, margin: 48 },
  { name: "0.8 of the longer side", side: 200, margin: 160 },
  { name: "rounded", side: 101, margin: 81 },
  { name: "at most 512 px", side: 2000, margin: 512 },
])("the margin: $name", ({ side, margin }) => {
  expect(healMargin({ x: 0, y: 0, width: side, height: side / 2 })).toBe(margin);
});

test("the rectangle sent is whole pixels inside the picture, and none for a stroke beside it", () => {
  expect(healRect({ x: 100.4, y: 80.6, width: 20, height: 10 }, 1000, 800)).toEqual({ x: 52, y: 32, width: 117, height: 107 });
  expect(healRect({ x: 10, y: 10, width: 20, height: 20 }, 60, 50)).toEqual({ x: 0, y: 0, width: 60, height: 50 });
  expect(healRect({ x: 1200, y: 10, width: 20, height: 20 }, 1000, 800)).toBeNull();
  expect(healRect({ x: -40, y: -40, width: 20, height: 20 }, 1000, 800)).toBeNull();
});

test("the feather is the tool's, rounded and never negative; 0 leaves it to the mode", () => {
  expect([healFeather(2.6), healFeather(-3), healFeather(Number.NaN), healFeather(0)]).toEqual([3, 0, 0, 0]);
});

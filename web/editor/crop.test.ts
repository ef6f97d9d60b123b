import { cropOpts, marginsOf, moveRect, rectOfMargins, resizeRect, spanRect } from "./crop";

const W = 100;
const H = 80;

test("a drag spans whole pixels inside the picture in either direction, never less than one pixel", () => {
  expect(spanRect({ x: 70.6, y: 60 }, { x: 10.2, y: -5 }, W, H)).toEqual({ x: 10, y: 0, width: 61, height: 60 });
  expect(spanRect({ x: 30, y: 30 }, { x: 30.2, y: 30.1 }, W, H)).toEqual({ x: 30, y: 30, width: 1, height: 1 });
  expect(spanRect({ x: 150, y: 90 }, { x: 140, y: 100 }, W, H)).toEqual({ x: 99, y: 79, width: 1, height: 1 });
});

test("moving stops at the edges; a handle moves only its own sides and cannot cross the others", () => {
  const r = { x: 20, y: 20, width: 30, height: 20 };
  expect(moveRect(r, 100, -100, W, H)).toEqual({ x: 70, y: 0, width: 30, height: 20 });
  expect(resizeRect(r, "se", { x: 90, y: 200 }, W, H)).toEqual({ x: 20, y: 20, width: 70, height: 60 });
  expect(resizeRect(r, "w", { x: 70, y: 5 }, W, H)).toEqual({ x: 49, y: 20, width: 1, height: 20 });
  expect(resizeRect(r, "n", { x: 0, y: 10 }, W, H)).toEqual({ x: 20, y: 10, width: 30, height: 30 });
});

test("margins and rectangles turn into each other, and the crop record is off for the whole picture", () => {
  const r = { x: 10, y: 5, width: 60, height: 50 };
  expect(marginsOf(r, W, H)).toEqual({ left: 10, top: 5, right: 30, bottom: 25 });
  expect(rectOfMargins({ left: 10, top: 5, right: 30, bottom: 25 }, W, H)).toEqual(r);
  // Typed margins that leave nothing keep one pixel; bad numbers count as 0.
  expect(rectOfMargins({ left: 80, top: Number.NaN, right: 80, bottom: -4 }, W, H)).toEqual({ x: 80, y: 0, width: 1, height: 80 });
  expect(cropOpts(r, W, H)).toEqual({ enabled: true, left: 10, top: 5, right: 30, bottom: 25 });
  expect(cropOpts({ x: 0, y: 0, width: W, height: H }, W, H).enabled).toBe(false);
});

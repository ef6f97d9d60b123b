import { clampPan, fitScale, keepView, keyAction, wheelFactor, zoomAt, ZOOM_STEP } from "./pinView";

const image = { width: 400, height: 200 };
const box = { width: 200, height: 200 };

test("the fit scale shows the whole image, and is unknown until both sizes are", () => {
  expect(fitScale(image, box)).toBe(0.5);
  expect(fitScale({ width: 50, height: 50 }, box)).toBe(4); // enlarged to fit
  expect(fitScale(null, box)).toBe(0);
  expect(fitScale(image, { width: 0, height: 0 })).toBe(0);
});

test("zoom stays between the fit and 8 times the natural size (or the fit when larger)", () => {
  const fitted = { scale: 0.5, panX: 0, panY: 0 };
  // Zooming out of a fitted view changes nothing.
  expect(zoomAt(fitted, 1 / ZOOM_STEP, 0, 0, image, box)).toBe(fitted);
  let view = fitted;
  for (let i = 0; i < 100; i += 1) view = zoomAt(view, ZOOM_STEP, 0, 0, image, box);
  expect(view.scale).toBe(8);
  // A tiny image whose fit is above 8 cannot zoom beyond its fit.
  const tiny = { width: 10, height: 10 };
  const tinyFit = { scale: 20, panX: 0, panY: 0 };
  expect(zoomAt(tinyFit, ZOOM_STEP, 0, 0, tiny, box)).toBe(tinyFit);
});

test("zooming around a point keeps that point under the pointer, within the pan limits", () => {
  const fitted = { scale: 1, panX: 0, panY: 0 };
  const big = { width: 200, height: 200 };
  // At scale 2 the image is 400 wide: the pan may reach ±100.
  const zoomed = zoomAt(fitted, 2, 50, 0, big, box);
  expect(zoomed).toEqual({ scale: 2, panX: -50, panY: 0 });
  const clamped = zoomAt(fitted, 2, -90, -90, big, box);
  expect(clamped.panX).toBe(90);
  expect(clampPan({ scale: 2, panX: 500, panY: -500 }, big, box)).toEqual({ scale: 2, panX: 100, panY: -100 });
});

test("a resize keeps a fitted view fitted and a zoomed one zoomed, capped and re-clamped", () => {
  expect(keepView({ scale: 0.5, panX: 0, panY: 0 }, image, { width: 400, height: 400 })).toEqual({ scale: 1, panX: 0, panY: 0 });
  const zoomed = keepView({ scale: 4, panX: 700, panY: 0 }, image, { width: 200, height: 200 });
  expect(zoomed.scale).toBe(4);
  expect(zoomed.panX).toBe((400 * 4 - 200) / 2);
});

test.each([
  { deltaY: 100, ctrl: false, factor: ZOOM_STEP },
  { deltaY: -100, ctrl: false, factor: 1 / ZOOM_STEP },
  { deltaY: -100, ctrl: true, factor: ZOOM_STEP },
  { deltaY: 100, ctrl: true, factor: 1 / ZOOM_STEP },
  { deltaY: 0, ctrl: false, factor: 1 / ZOOM_STEP }, // purely horizontal
])("wheel $deltaY with ctrl=$ctrl zooms by $factor", ({ deltaY, ctrl, factor }) => {
  expect(wheelFactor(deltaY, ctrl)).toBe(factor);
});

const key = (k: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; code: string }> = {}) => ({
  key: k,
  code: mods.code,
  ctrlKey: mods.ctrlKey ?? false,
  metaKey: false,
  shiftKey: mods.shiftKey ?? false,
});

test.each([
  { event: key("Escape"), zoomed: false, action: { kind: "close" } },
  { event: key("w", { ctrlKey: true }), zoomed: false, action: { kind: "close" } },
  { event: key("c", { ctrlKey: true }), zoomed: false, action: { kind: "copy" } },
  { event: key("0", { ctrlKey: true }), zoomed: true, action: { kind: "fit" } },
  { event: key(";", { ctrlKey: true }), zoomed: false, action: { kind: "zoom", factor: ZOOM_STEP } },
  { event: key("+", { ctrlKey: true, code: "NumpadAdd" }), zoomed: false, action: { kind: "zoom", factor: ZOOM_STEP } },
  { event: key("-", { ctrlKey: true }), zoomed: false, action: { kind: "zoom", factor: 1 / ZOOM_STEP } },
  { event: key("x", { ctrlKey: true }), zoomed: false, action: { kind: "none" } },
  { event: key("ArrowLeft"), zoomed: false, action: { kind: "none" } },
  { event: key("ArrowLeft"), zoomed: true, action: { kind: "pan", dx: 15, dy: 0 } },
  { event: key("ArrowDown", { shiftKey: true }), zoomed: true, action: { kind: "pan", dx: 0, dy: -75 } },
])("key $event.key (ctrl $event.ctrlKey, zoomed $zoomed)", ({ event, zoomed, action }) => {
  expect(keyAction(event, zoomed, 300)).toEqual(action);
});

import { applyHighlight, previewGeometry } from "./pointerPreview";
import { dbToGain, gainToDb, normalizePointerColor } from "./recordingValues";

// A 150 × 90 card of mid grey, the size the style picker draws.
const W = 150;
const H = 90;
const grey = () => new Uint8ClampedArray(W * H * 4).fill(200);
const pixel = (data: Uint8ClampedArray, x: number, y: number) => [...data.slice((y * W + x) * 4, (y * W + x) * 4 + 4)];
const draw = (style: string, size = 22, color = "#ff0000") => {
  const data = grey();
  applyHighlight(data, { width: W, height: H, style, color, size });
  return data;
};
const { cx, cy } = previewGeometry(W, H, 22);

test.each([
  ["size 200 is limited to 120, then to the canvas", 200, 37.8],
  ["size 0 counts as 28", 0, 28],
  ["size 4 is raised to 8", 4, 8],
])("%s", (_, size, radius) => {
  expect(previewGeometry(W, H, size).radius).toBeCloseTo(radius, 5);
});

describe("the styles over a grey page", () => {
  const centre = [cx, cy] as const;
  const edge = [cx + 22, cy] as const;
  const far = [2, 2] as const;
  test.each([
    ["classic tints the disc and draws its outline", "classic", centre, [212, 156, 156, 200]],
    ["classic leaves the outside", "classic", far, [200, 200, 200, 200]],
    ["soft has no outline", "soft", edge, [200, 200, 200, 200]],
    ["glow is strongest in the centre", "glow", centre, [221, 124, 124, 200]],
    ["spotlight keeps the inside", "spotlight", centre, [200, 200, 200, 200]],
    ["spotlight darkens the outside by 35 %", "spotlight", far, [130, 130, 130, 200]],
    ["an unknown style draws the classic disc", "laser", centre, [212, 156, 156, 200]],
  ])("%s", (_, style, [x, y], rgba) => {
    expect(pixel(draw(style), x, y)).toEqual(rgba);
  });

  test("ring draws its line on the radius and nothing in the centre", () => {
    const data = draw("ring");
    expect(pixel(data, cx, cy)).toEqual([200, 200, 200, 200]);
    expect(pixel(data, cx + 22, cy)[1]).toBeLessThan(60);
  });
});

test.each([
  [200, 6],
  [100, 0],
  [undefined, 0],
  [0, -40],
  [25, -12],
])("a gain of %s %% shows %s dB", (gain, db) => {
  expect(gainToDb(gain)).toBe(db);
});

test.each([
  [6, 200],
  [-12, 25],
  [20, 1000],
  [-40, 25],
  [40, 1000],
])("%s dB stores %s %%", (db, gain) => {
  expect(dbToGain(db)).toBe(gain);
});

test.each([
  ["#FACC15", "#facc15"],
  ["#3B82F6", "#3b82f6"],
  ["red", "#facc15"],
  ["#abc", "#facc15"],
  ["", "#facc15"],
])("the colour %j is recorded as %j", (value, color) => {
  expect(normalizePointerColor(value)).toBe(color);
});

import { meterFraction } from "./audioMeter";

test.each([
  [0, 0],
  [-0.5, 0],
  [Number.NaN, 0],
  [1e-4, 0], // -80 dB is below the scale
  [0.001, 0], // -60 dB, the bottom
  [0.01, 1 / 3],
  [0.1, 2 / 3],
  [1, 1],
  [4, 1], // clipping stays full
])("level %d shows %d", (level, fraction) => {
  expect(meterFraction(level)).toBeCloseTo(fraction, 12);
});

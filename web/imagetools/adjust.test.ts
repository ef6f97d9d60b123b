import {
  addPreset,
  deletePreset,
  detailInUse,
  isNeutralAdjust,
  neutralAdjust,
  overlayNeutral,
  readLastAdjust,
  rememberLastAdjust,
  type AdjustValues,
} from "./adjust";

const with_ = (patch: Partial<AdjustValues>): AdjustValues => ({ ...neutralAdjust, ...patch });

describe("the neutral test", () => {
  test.each<[string, Partial<AdjustValues>, boolean]>([
    ["the page's neutral values", {}, true],
    ["only the shadows range moved", { shadows_range: 70 }, true],
    ["only the highlights range moved", { highlights_range: 0 }, true],
    ["HDR on with both strengths 0", { hdr_enabled: true, hdr: 0, hdr_vibrance: 0 }, true],
    ["HDR off with strengths", { hdr_enabled: false, hdr: 80 }, true],
    ["HDR on at the page's 30", { hdr_enabled: true }, false],
    ["HDR on with vibrance only", { hdr_enabled: true, hdr: 0, hdr_vibrance: 5 }, false],
    ["brightness", { brightness: -1 }, false],
    ["a detail slider", { sharpen: 10 }, false],
    ["the last detail slider", { vivid: 1 }, false],
    ["negative", { invert: true }, false],
    ["auto colour", { auto_color: true }, false],
  ])("%s → %s", (_, patch, neutral) => expect(isNeutralAdjust(with_(patch))).toBe(neutral));
});

test("the detail badge shows while a detail slider is away from its reset", () => {
  expect(detailInUse(with_({ sharpen: 10 }))).toBe(true);
  expect(detailInUse(with_({ brightness: 10 }))).toBe(false);
});

test("a stored record fills what it lacks from the neutral values and drops members of the wrong type", () => {
  expect(overlayNeutral({ brightness: 20, invert: "yes", hdr: null })).toEqual(with_({ brightness: 20 }));
  expect(overlayNeutral(["x"])).toEqual(neutralAdjust);
});

describe("favourites", () => {
  const bright = with_({ brightness: 10 });
  test("a name already used replaces that favourite and moves it to the end", () => {
    const list = addPreset(addPreset(addPreset([], "a", bright)!, "b", bright)!, " a ", with_({ contrast: 5 }))!;
    expect(list.map((p) => p.name)).toEqual(["b", "a"]);
    expect(list[1].params.contrast).toBe(5);
  });
  test("a blank name or a neutral value adds nothing", () => {
    expect(addPreset([], "   ", bright)).toBeNull();
    expect(addPreset([], "x", with_({ shadows_range: 70 }))).toBeNull();
  });
  test("deleting removes every entry of that name", () => {
    expect(deletePreset([{ name: "a", params: {} }, { name: "b", params: {} }, { name: "a", params: {} }], "a")).toEqual([
      { name: "b", params: {} },
    ]);
  });
});

test("the last adjustment: a neutral one is not remembered", () => {
  localStorage.clear();
  rememberLastAdjust(with_({ shadows_range: 80 }));
  expect(readLastAdjust()).toBeNull();
  rememberLastAdjust(with_({ gamma: 3 }));
  expect(readLastAdjust()?.gamma).toBe(3);
  localStorage.clear();
});

import {
  combineOpts,
  defaultCombineSettings,
  entryAtLeast,
  readCombineSettings,
  parseUsed,
  raiseUsed,
  selectAllInOrder,
  stripBox,
  toggleInOrder,
  usedCount,
  withGap,
} from "./combine";

test("clicks build the combine order: A, B, C then B gives A, C; B again gives A, C, B", () => {
  let order: string[] = [];
  for (const p of ["A", "B", "C", "B"]) order = toggleInOrder(order, p);
  expect(order).toEqual(["A", "C"]);
  expect(toggleInOrder(order, "B")).toEqual(["A", "C", "B"]);
});

test("select all keeps the chosen order first, then the rest in strip order, dropping unlisted paths", () => {
  expect(selectAllInOrder(["C", "gone", "A"], ["A", "B", "C", "D"])).toEqual(["C", "A", "B", "D"]);
});

test("spacing and overlap reset each other", () => {
  const spaced = withGap({ ...defaultCombineSettings, overlap: 40 }, "spacing", 10);
  expect([spaced.spacing, spaced.overlap]).toEqual([10, 0]);
  const overlapped = withGap(spaced, "overlap", 5);
  expect([overlapped.spacing, overlapped.overlap]).toEqual([0, 5]);
  expect(withGap(overlapped, "spacing", 0).overlap).toBe(5);
});

describe("stored options", () => {
  test.each<[string, string | null, Partial<typeof defaultCombineSettings>]>([
    ["missing", null, {}],
    ["broken JSON", "{", {}],
    ["stored keys override", JSON.stringify({ direction: "tile", margin: 12, bg: "#ff0000" }), { direction: "tile", margin: 12, bg: "#ff0000" }],
    ["an unknown overlap order reads as later", JSON.stringify({ overlapTop: "top" }), { overlapTop: "later" }],
    ["both stays both", JSON.stringify({ overlapTop: "both" }), { overlapTop: "both" }],
    ["an unknown format reads as keep", JSON.stringify({ format: "gif" }), { format: "keep" }],
    ["a negative number keeps the default", JSON.stringify({ target: -4 }), {}],
  ])("%s", (_, text, patch) => {
    if (text === null) localStorage.removeItem("ui.combineSettings");
    else localStorage.setItem("ui.combineSettings", text);
    expect(readCombineSettings()).toEqual({ ...defaultCombineSettings, ...patch });
  });

  test("the options record carries the snake_case keys in the back end's order", () => {
    expect(Object.keys(combineOpts(defaultCombineSettings))).toEqual([
      "direction", "size_match", "target", "margin", "spacing", "overlap", "overlap_top", "roundness", "bg", "bg_opacity", "tile_cols",
    ]);
  });
});

test("number entries: at least the minimum, an empty or invalid entry gives the minimum", () => {
  expect([entryAtLeast("", 1), entryAtLeast("x", 1), entryAtLeast("0", 1), entryAtLeast("250.4", 1), entryAtLeast("3", 0)]).toEqual([
    1, 1, 1, 250, 3,
  ]);
});

describe("used marks", () => {
  test("saving twice marks twice; editing the file afterwards clears its mark", () => {
    let used = parseUsed(null);
    const sigs: Record<string, string> = { "/a": "100:5", "/b": "200:6" };
    used = raiseUsed(used, ["/a", "/b"], (p) => sigs[p]);
    used = raiseUsed(used, ["/a", "/b"], (p) => sigs[p]);
    expect(usedCount(used, "/a", "100:5")).toBe(2);
    expect(usedCount(used, "/a", "101:5")).toBe(0);
    // Used again after the edit, the count starts over.
    used = raiseUsed(used, ["/a"], () => "101:5");
    expect(usedCount(used, "/a", "101:5")).toBe(1);
  });
  test("an unlisted path keeps its stored signature", () => {
    const used = raiseUsed({ "/x": { n: 1, sig: "1:1" } }, ["/x"], () => null);
    expect(used["/x"]).toEqual({ n: 2, sig: "1:1" });
  });
  test("a bare number reads with an empty signature; broken JSON reads as none", () => {
    expect(parseUsed(JSON.stringify({ "/a": 3, "/b": { n: 1, sig: "s" } }))).toEqual({ "/a": { n: 3, sig: "" }, "/b": { n: 1, sig: "s" } });
    expect(parseUsed("[")).toEqual({});
  });
});

test("strip boxes follow the strip height and never go below 48 px of picture", () => {
  expect(stripBox(150)).toEqual({ width: Math.round((116 * 16) / 9) + 2, height: 118 });
  expect(stripBox(60)).toEqual({ width: Math.round((48 * 16) / 9) + 2, height: 50 });
});

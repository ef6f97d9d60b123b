import { DEFAULT_INNER, DEFAULT_OUTER, effectiveLayout, setInnerSlot, setOuterSlot } from "./launcher";

test.each([
  ["a choice fills its slot", ["region", "ocr"], 2, "full", ["region", "ocr", "full"]],
  ["emptying slot 1 moves the others up", ["region", "ocr", "full"], 0, "", ["ocr", "full"]],
  ["a repetition of an earlier slot is dropped", ["region", "ocr"], 1, "region", ["region"]],
  ["a later slot behind an empty one closes the gap", ["region"], 2, "timer", ["region", "timer"]],
])("setInnerSlot: %s", (_, inner, slot, choice, expected) => {
  expect(setInnerSlot(inner, slot, choice)).toEqual(expected);
});

test("setOuterSlot changes one action's ring and keeps the others; an action may stand on two rings", () => {
  const outer = { region: ["full", "scroll"], ocr: ["translate"] };
  expect(setOuterSlot(outer, "ocr", 5, "full")).toEqual({ region: ["full", "scroll"], ocr: ["translate", "full"] });
  expect(setOuterSlot(outer, "region", 1, "full")).toEqual({ region: ["full"], ocr: ["translate"] });
  expect(setOuterSlot(outer, "last", 0, "timer")).toEqual({ ...outer, last: ["timer"] });
});

test("an empty inner list draws and edits the default, and the first edit writes it with the edit", () => {
  const { inner, outer } = effectiveLayout([], DEFAULT_OUTER);
  expect(inner).toEqual(DEFAULT_INNER);
  expect(setInnerSlot(inner, 2, "video")).toEqual(["region", "ocr", "video"]);
  expect(effectiveLayout(["scroll"], undefined).outer).toBe(DEFAULT_OUTER);
  expect(outer).toBe(DEFAULT_OUTER);
});

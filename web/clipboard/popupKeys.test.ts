import { movedSelection, rowOfCode } from "./popupKeys";

describe("the popup's keys", () => {
  it.each([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["ArrowUp", 2, 3, 1],
    ["a", 1, 3, null],
    ["ArrowDown", 0, 0, null],
  ])("%s from %i of %i wraps", (key, current, count, expected) => {
    expect(movedSelection(key, current, count)).toBe(expected);
  });

  it.each([
    ["Digit1", 0],
    ["Digit9", 8],
    ["Digit0", 9],
    ["KeyA", 10],
    ["KeyZ", 35],
    ["Slash", null],
    ["Numpad1", null],
  ])("key code %s picks row %s", (code, row) => {
    expect(rowOfCode(code)).toBe(row);
  });
});

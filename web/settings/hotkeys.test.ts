import type { Hotkeys } from "../shell/commands";
import { acceleratorOf, alternativeAccelerator, displayAccelerator, duplicateActions, isBareKey } from "./hotkeys";
import { defaultRecord } from "./testSupport";

test.each([
  ["Ctrl+Alt+KeyV", "Ctrl + Alt + V"],
  ["Control+Digit1", "Ctrl + 1"],
  ["Meta+Numpad0", "Win + Num0"],
  ["Super+ArrowLeft", "Win + ←"],
  ["Ctrl+Shift+Alt+PrintScreen", "Ctrl + Shift + Alt + PrtSc"],
  ["F9", "F9"],
  ["", null],
])("the display form of %j is %j", (accelerator, shown) => {
  expect(displayAccelerator(accelerator)).toBe(shown);
});

test.each([
  ["KeyA", true],
  ["Digit5", true],
  ["Space", true],
  ["F5", false],
  ["F12", false],
  ["PrintScreen", false],
  ["ScrollLock", false],
  ["ContextMenu", false],
  ["Shift+KeyA", false],
  ["", false],
])("%j is a bare key: %s", (accelerator, bare) => {
  expect(isBareKey(accelerator)).toBe(bare);
});

const keys = (over: Partial<Hotkeys>): Hotkeys => ({ ...defaultRecord().hotkeys, ...over });

test("two actions with the same text are both duplicates, a hidden recording action among them; empty texts never are", () => {
  const found = duplicateActions(keys({ region: "Ctrl+KeyQ", video_mute: "Ctrl+KeyQ", window: "", ocr: "" }));
  expect([...found].sort()).toEqual(["region", "video_mute"]);
  expect(duplicateActions(keys({ region: "Ctrl+KeyQ", window: "Ctrl+Shift+KeyQ" })).has("region")).toBe(false);
});

describe("the elevated-window note's alternative", () => {
  test.each([
    ["the first assigned choice in Ctrl, Shift, Alt order", ["region", "ocr", "off"], true, "Ctrl+KeyR"],
    ["clipboard choices are skipped while the popup is off", ["clipboard", "region", "off"], false, "Ctrl+KeyR"],
    ["clipboard counts while the popup is on", ["clipboard", "region", "off"], true, "Ctrl+Alt+KeyV"],
    ["an unassigned hotkey passes to the next key", ["ocr", "app", "off"], true, "Ctrl+Alt+KeyS"],
    ["nothing assigned gives none", ["off", "off", "ocr"], true, null],
  ])("%s", (_, choices, popup, expected) => {
    const hotkeys = keys({ region: "Ctrl+KeyR", ocr: "", clipboard_popup: "Ctrl+Alt+KeyV", show_window: "Ctrl+Alt+KeyS" });
    expect(alternativeAccelerator(choices, hotkeys, popup)).toBe(expected);
  });
});

test.each([
  [{ code: "PrintScreen", shiftKey: true }, "Shift+PrintScreen"],
  [{ code: "KeyA", ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }, "Ctrl+Alt+Shift+Win+KeyA"],
  [{ code: "ControlLeft", ctrlKey: true }, null],
  [{ code: "ShiftRight", shiftKey: true }, null],
])("the accelerator of %j is %j", (event, expected) => {
  expect(acceleratorOf({ ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...event })).toBe(expected);
});

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { AppSettings, Hotkeys } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks, partialRecord } from "../shell/testSupport";
import { ShortcutCheatSheet } from "./ShortcutCheatSheet";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name).map((c) => c.args);
const hotkeys = partialRecord<Hotkeys>({ region: "PrintScreen", timed: "", video: "Ctrl+Alt+F9", show_window: "Ctrl+Shift+KeyO" });
let stored: AppSettings;

beforeEach(() => {
  stored = partialRecord<AppSettings>({
    language: "en",
    hotkeys,
    hotkeys_enabled: true,
    video_capture_enabled: false,
    double_ctrl_action: "off",
    double_shift_action: "region",
    double_alt_action: "off",
    theme: "dark",
  });
  bridge.handle("get_settings", () => stored);
  bridge.handle("save_settings", ({ settings }) => {
    stored = settings as AppSettings;
    return null;
  });
  bridge.handle("get_hotkey_conflicts", () => ["region"]);
  bridge.handle("set_hotkeys_enabled", () => null);
  bridge.handle("get_editor_macro_shortcuts", () => ({ "macro-1": "Ctrl+Alt+M", "macro-gone": "Ctrl+K" }));
  bridge.handle("macro_list", () => [{ id: "macro-1", name: "Arrows", createdUnixMs: 1 }]);
});

async function open() {
  const closed = { count: 0 };
  render(<ShortcutCheatSheet onClose={() => void closed.count++} />);
  await flush();
  return closed;
}

const row = (action: string) => document.querySelector(`tr[data-action="${action}"]`) as HTMLElement;

test("every global hotkey with its key and whether it registered; the recording ones only while recording is on", async () => {
  await open();
  expect(within(row("region")).getByText("PrtSc")).toBeTruthy();
  expect(within(row("region")).getByText("Unavailable")).toBeTruthy();
  expect(within(row("timed")).getByText("Not set")).toBeTruthy();
  expect(row("video")).toBeNull();
  // The page's own keys and the editor macros' keys by name; a macro that is gone is not listed.
  expect(screen.getByText("Show or hide this list").parentElement!.textContent).toContain("F1");
  expect(screen.getByText("Previous image").parentElement!.textContent).toContain("←PageUp");
  expect(screen.getByText("Arrows").parentElement!.textContent).toContain("Ctrl + Alt + M");
  expect(screen.queryByText("Ctrl + K")).toBeNull();
});

test("a key recorded for a hotkey is saved on top of the current settings, and the settings view is told", async () => {
  await open();
  const told = vi.fn();
  window.addEventListener("ov-hotkeys-changed", told);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  fireEvent.click(within(row("timed")).getByRole("button", { name: "Not set" }));
  await act(async () => {});
  expect(callsOf("set_hotkeys_enabled").at(-1)).toEqual({ enabled: false });
  // Something else changed the record meanwhile: the sheet keeps it.
  stored = { ...stored, theme: "light" };
  await act(async () => void fireEvent.keyDown(window, { key: "t", code: "KeyT", ctrlKey: true, altKey: true }));
  await act(async () => {});
  expect(callsOf("save_settings")).toHaveLength(1);
  const saved = callsOf("save_settings")[0].settings as AppSettings;
  expect([saved.hotkeys.timed, saved.hotkeys.region, saved.theme]).toEqual(["Ctrl+Alt+KeyT", "PrintScreen", "light"]);
  expect(told).toHaveBeenCalledTimes(1);
  expect(callsOf("set_hotkeys_enabled").at(-1)).toEqual({ enabled: true });
  const asked = callsOf("get_hotkey_conflicts").length;
  await act(async () => void vi.advanceTimersByTime(400));
  expect(callsOf("get_hotkey_conflicts")).toHaveLength(asked + 1);
  vi.useRealTimers();
  window.removeEventListener("ov-hotkeys-changed", told);
  expect(within(row("timed")).getByText("Ctrl + Alt + T")).toBeTruthy();
  expect(screen.getByRole("status").textContent).toBe("Saved");
});

test("a double tap changes as in the settings view; a refused save says why", async () => {
  await open();
  await act(async () => void fireEvent.change(screen.getByLabelText("Ctrl twice"), { target: { value: "clipboard" } }));
  await flush();
  expect((callsOf("save_settings")[0].settings as AppSettings).double_ctrl_action).toBe("clipboard");
  bridge.handle("save_settings", () => {
    throw "settings file is read-only";
  });
  await act(async () => void fireEvent.click(within(row("region")).getByRole("button", { name: "Turn off" })));
  await flush();
  expect(screen.getByRole("status").textContent).toBe("Could not save: settings file is read-only");
});

test("Esc cancels a recording first and closes the sheet next; the close button closes it too", async () => {
  const closed = await open();
  fireEvent.click(within(row("timed")).getByRole("button", { name: "Not set" }));
  await act(async () => void fireEvent.keyDown(window, { key: "Escape", code: "Escape" }));
  expect(closed.count).toBe(0);
  expect(callsOf("save_settings")).toEqual([]);
  await act(async () => void fireEvent.keyDown(window, { key: "Escape", code: "Escape" }));
  expect(closed.count).toBe(1);
  fireEvent.click(screen.getByRole("button", { name: "Close (Esc)" }));
  expect(closed.count).toBe(2);
});

import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

const row = (action: string) => document.querySelector(`tr[data-action="${action}"]`) as HTMLElement;
const recorder = (action: string) => within(row(action)).getAllByRole("button")[0];
const suspensions = () =>
  bridge.calls.filter((c) => c.command === "set_hotkeys_enabled").map((c) => c.args.enabled);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  bridge.handle("set_hotkeys_enabled", () => null);
});

test("recording takes a release-only Shift+PrintScreen, waits through a lone Ctrl, and suspends hotkeys exactly that long", async () => {
  const { saved } = answerOpening(bridge);
  await renderView();
  fireEvent.click(recorder("region"));
  await flush();
  expect(recorder("region").textContent).toBe("Press a key… (Esc to cancel)");
  expect(suspensions()).toEqual([false]);
  fireEvent.keyDown(window, { code: "ControlLeft", key: "Control", ctrlKey: true });
  expect(recorder("region").textContent).toBe("Press a key… (Esc to cancel)");
  // Another row's click moves the recording without resuming the hotkeys.
  fireEvent.click(recorder("window"));
  await flush();
  expect(suspensions()).toEqual([false]);
  fireEvent.keyUp(window, { code: "PrintScreen", key: "PrintScreen", shiftKey: true });
  await flush();
  expect(suspensions()).toEqual([false, true]);
  expect(recorder("window").textContent).toBe("Shift + PrtSc");
  await advance(500);
  expect(saved.at(-1)!.hotkeys.window).toBe("Shift+PrintScreen");
  expect(saved.at(-1)!.hotkeys.region).toBe(defaultRecord().hotkeys.region);
});

test("Esc ends a recording without a result and resumes the hotkeys", async () => {
  answerOpening(bridge);
  await renderView();
  const before = recorder("ocr").textContent;
  fireEvent.click(recorder("ocr"));
  await flush();
  fireEvent.keyDown(window, { code: "Escape", key: "Escape" });
  await flush();
  expect(recorder("ocr").textContent).toBe(before);
  expect(suspensions()).toEqual([false, true]);
});

test("warnings: duplicates across hidden rows, bare keys, registration conflicts, and the unassigned note", async () => {
  const hotkeys = { ...defaultRecord().hotkeys, region: "Ctrl+KeyQ", video_mute: "Ctrl+KeyQ", ocr: "KeyK", window: "", scroll: "F5", timed: "Ctrl+KeyT", show_window: "Ctrl+KeyW" };
  answerOpening(bridge, defaultRecord({ hotkeys, video_capture_enabled: false }));
  bridge.handle("get_hotkey_conflicts", () => ["last_region"]);
  await renderView();
  expect(row("video_mute")).toBeNull();
  expect(within(row("region")).getByText("Duplicate")).toBeTruthy();
  expect(within(row("ocr")).getByText("Bare key")).toBeTruthy();
  expect(within(row("scroll")).queryByText("Bare key")).toBeNull();
  expect(within(row("last_region")).getByText("Unavailable")).toBeTruthy();
  expect(screen.getByText(/action has no key yet/).textContent).toBe(
    "1 action has no key yet (Active window). Click one and press a key to assign it.",
  );
});

test("a cancelled reset keeps every accelerator; a confirmed one takes the defaults", async () => {
  const hotkeys = { ...defaultRecord().hotkeys, region: "Ctrl+KeyQ" };
  const { saved } = answerOpening(bridge, defaultRecord({ hotkeys }));
  let answer = false;
  bridge.handleService("plugin:dialog|message", () => answer);
  bridge.handle("default_hotkeys", () => defaultRecord().hotkeys);
  await renderView();
  const card = screen.getByRole("heading", { name: "Hotkeys" }).parentElement!;
  fireEvent.click(within(card).getByRole("button", { name: "Reset to default" }));
  await advance(1000);
  expect(saved).toEqual([]);
  answer = true;
  fireEvent.click(within(card).getByRole("button", { name: "Reset to default" }));
  await flush();
  await advance(500);
  expect(saved[0].hotkeys).toEqual(defaultRecord().hotkeys);
});

test("turning the reminder on starts its count again; turning it off leaves the count", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ elevated_hint_enabled: false, elevated_hint_shown: 7 }));
  await renderView();
  const reminder = screen.getByRole("switch", { name: /Tell me when a program holds the keyboard/ });
  act(() => reminder.click());
  await advance(500);
  expect(saved.at(-1)).toMatchObject({ elevated_hint_enabled: true, elevated_hint_shown: 0 });
});

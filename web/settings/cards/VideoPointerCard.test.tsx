import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import type { AppSettings } from "../../shell/commands";
import { advance, answerOpening, defaultRecord, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  localStorage.setItem("ui.settingsTab", "video");
});

const card = () => screen.getByRole("heading", { name: "Pointer and keys" }).parentElement!;
const styles = () => within(card()).queryAllByRole("radio");
const checkedStyle = () => styles().find((r) => r.getAttribute("aria-checked") === "true")?.textContent;
const swatch = (name: string) => within(card()).getByRole("button", { name });
const reset = () => within(card()).getByRole("button", { name: "Reset to default" }) as HTMLButtonElement;

async function open(keys: Partial<AppSettings>) {
  const opened = answerOpening(bridge, defaultRecord(keys));
  await renderView();
  return opened;
}

test.each([
  ["an unknown style selects Classic", { video_pointer_style: "neon" }, "Classic", "A translucent circle with a thin outline."],
  ["a stored style is selected", { video_pointer_style: "glow" }, "Glow", "A glow that fades outward."],
])("%s", async (_, keys, label, description) => {
  await open({ video_pointer_halo: true, ...keys });
  expect(styles().map((r) => r.textContent)).toEqual(["Classic", "Soft", "Ring", "Glow", "Spotlight"]);
  expect(checkedStyle()).toBe(label);
  expect(within(card()).getByText(description)).toBeTruthy();
  // Only the selected card is in the tab order.
  expect(styles().filter((r) => r.tabIndex === 0).map((r) => r.textContent)).toEqual([label]);
});

test.each([
  ["#FFF falls back to amber", "#FFF", "Amber (default)", true],
  ["a named colour falls back to amber", "red", "Amber (default)", true],
  ["upper-case digits match their preset", "#22C55E", "Green", false],
])("%s", async (_, stored, pressed, resetDisabled) => {
  await open({ video_click_ripple: true, video_pointer_color: stored });
  const group = within(card()).getByRole("group", { name: "Highlight color presets" });
  const on = within(group)
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.getAttribute("aria-label"));
  expect(on).toEqual([pressed]);
  expect(reset().disabled).toBe(resetDisabled);
});

test("arrow keys move the selection round the styles, store each and take the focus", async () => {
  const { saved } = await open({ video_pointer_halo: true, video_pointer_style: "classic" });
  fireEvent.keyDown(styles()[0], { key: "ArrowLeft" });
  expect(checkedStyle()).toBe("Spotlight");
  expect(document.activeElement?.textContent).toBe("Spotlight");
  fireEvent.keyDown(styles()[4], { key: "ArrowDown" });
  expect(checkedStyle()).toBe("Classic");
  fireEvent.keyDown(styles()[0], { key: "ArrowRight" });
  await advance(500);
  expect(saved.at(-1)!.video_pointer_style).toBe("soft");
});

test("the colour and size show only with the highlight or the ripples, the styles only with the highlight", async () => {
  await open({ video_pointer_halo: false, video_click_ripple: false });
  expect(within(card()).queryByRole("spinbutton")).toBeNull();
  expect(within(card()).queryByRole("group", { name: "Highlight color presets" })).toBeNull();
  act(() => within(card()).getByRole("switch", { name: /Show clicks as ripples/ }).click());
  expect(within(card()).getByRole("spinbutton")).toBeTruthy();
  expect(within(card()).getByRole("group", { name: "Highlight color presets" })).toBeTruthy();
  expect(styles()).toEqual([]);
});

test.each([
  ["200", 120],
  ["3", 8],
  ["", 28],
  ["64", 64],
])("a size of %j is stored as %d", async (typed, stored) => {
  const { saved } = await open({ video_pointer_halo: true, video_pointer_size: 40 });
  fireEvent.change(within(card()).getByRole("spinbutton"), { target: { value: typed } });
  await advance(500);
  expect(saved.at(-1)!.video_pointer_size).toBe(stored);
});

test("a preset, a custom colour, the reset and the key modes are stored as given", async () => {
  const { saved } = await open({ video_pointer_halo: true, video_keystroke_mode: "off" });
  act(() => swatch("Purple").click());
  await advance(500);
  expect(saved.at(-1)!.video_pointer_color).toBe("#a855f7");
  fireEvent.change(within(card()).getByLabelText("Pick any color"), { target: { value: "#123456" } });
  await advance(500);
  expect(saved.at(-1)!.video_pointer_color).toBe("#123456");
  act(() => reset().click());
  await advance(500);
  expect(saved.at(-1)!.video_pointer_color).toBe("#facc15");
  const keys = within(card()).getByRole("group", { name: "Keystroke display" });
  act(() => within(keys).getByRole("button", { name: "Every key" }).click());
  await advance(500);
  expect(saved.at(-1)!.video_keystroke_mode).toBe("all");
  expect(within(keys).getByRole("button", { name: "Every key" }).className).toContain("active");
});

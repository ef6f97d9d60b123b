import { act, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  localStorage.setItem("ui.settingsTab", "video");
});

const card = () => screen.getByRole("heading", { name: "Quality and audio" }).parentElement!;
const options = (name: string) =>
  Array.from(within(card()).getByRole("combobox", { name }).querySelectorAll("option")).map((o) => o.textContent);
const LEVELS = { sys: 0.5, mic: 0.5, has_sys: true, has_mic: true, sys_muted: false, mic_muted: false, recording: false };
const LIST = {
  render: [{ id: "spk", name: "Speakers", hands_free: false }],
  capture: [
    { id: "usb", name: "USB mic", hands_free: false },
    { id: "bt", name: "Headset", hands_free: true },
  ],
  default_render: "spk",
  default_capture: "usb",
};

test("the device lists name hands-free devices as for calls, and Refresh reads the devices again", async () => {
  answerOpening(bridge, defaultRecord({ video_capture_audio: "system_mic" }));
  bridge.handle("video_audio_levels", () => LEVELS);
  bridge.handle("video_audio_devices", () => LIST);
  await renderView();
  expect(options("Microphone device")).toEqual(["Default device", "USB mic", "Headset (for calls)"]);
  expect(options("System audio device")).toEqual(["Default device", "Speakers"]);
  bridge.handle("video_audio_devices", () => ({ ...LIST, render: [...LIST.render, { id: "hdmi", name: "HDMI", hands_free: false }] }));
  act(() => within(card()).getByRole("button", { name: "Refresh" }).click());
  await flush();
  expect(options("System audio device")).toEqual(["Default device", "Speakers", "HDMI"]);
});

test("a refused device list shows the back end's text until a refresh gets the list", async () => {
  answerOpening(bridge, defaultRecord({ video_capture_audio: "mic" }));
  bridge.handle("video_audio_levels", () => LEVELS);
  bridge.handle("video_audio_devices", () => Promise.reject("the sound server is not running"));
  await renderView();
  expect(within(card()).getByText("Could not load: the sound server is not running")).toBeTruthy();
  bridge.handle("video_audio_devices", () => LIST);
  act(() => within(card()).getByRole("button", { name: "Refresh" }).click());
  await flush();
  expect(options("Microphone device")).toEqual(["Default device", "USB mic", "Headset (for calls)"]);
  expect(within(card()).queryByText(/Could not load/)).toBeNull();
});

test("changing the automatic level makes the meters reopen the devices once", async () => {
  answerOpening(bridge, defaultRecord({ video_capture_audio: "system", video_audio_auto_level: false }));
  bridge.handle("video_audio_levels", () => LEVELS);
  bridge.handle("video_audio_devices", () => LIST);
  await renderView();
  await advance(100);
  act(() => within(card()).getByRole("switch", { name: /Raise quiet audio automatically/ }).click());
  await flush();
  await advance(100);
  await advance(100);
  const resets = bridge.calls.filter((c) => c.command === "video_audio_levels").map((c) => c.args.reset);
  expect(resets).toEqual([true, false, true, false]);
});

test("no audio: no device list, no meters, no level requests", async () => {
  answerOpening(bridge, defaultRecord({ video_capture_audio: "none" }));
  bridge.handle("video_audio_devices", () => LIST);
  await renderView();
  await advance(300);
  expect(within(card()).queryByRole("meter")).toBeNull();
  expect(bridge.calls.filter((c) => c.command === "video_audio_levels" || c.command === "video_audio_devices")).toEqual([]);
});

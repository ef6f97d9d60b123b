import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { fieldNumber } from "../controls";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});

test.each([
  ["the timer's 0 takes its fallback", "0", 1, 60, 1, 1],
  ["an empty field takes the fallback", "", 1, 60, 1, 1],
  ["above the range is limited", "99", 1, 60, 1, 60],
  ["free space may be 0", "0", 0, 102400, 0, 0],
  ["below the range is limited", "-5", 8, 120, 28, 8],
  ["an empty port is 8080", "", 1, 65535, 8080, 8080],
])("number fields: %s", (_, typed, min, max, fallback, stored) => {
  expect(fieldNumber(typed, min, max, fallback)).toBe(stored);
});

const card = (title: string) => screen.getByRole("heading", { name: title }).parentElement!;

test("the thumbnail time shows seconds and stores milliseconds", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ toast_duration_ms: 1700, feedback_thumbnail: true }));
  await renderView();
  const slider = within(card("After a capture (Quick Tray / thumbnail)")).getByRole("slider");
  expect((slider as HTMLInputElement).value).toBe("1.7");
  fireEvent.change(slider, { target: { value: "2.3" } });
  await advance(500);
  expect(saved.at(-1)!.toast_duration_ms).toBe(2300);
});

test("GIF greys out frame rate and quality and keeps their values; the window switch locks stop-on-close", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ video_format: "mp4", video_fps: 24, video_bitrate: 12_000_000 }));
  await renderView();
  act(() => screen.getByRole("tab", { name: "Video" }).click());
  const quality = () => card("Quality and audio");
  expect((within(quality()).getByRole("spinbutton", { name: "Quality" }) as HTMLInputElement).value).toBe("12");
  fireEvent.change(within(quality()).getByRole("combobox", { name: "Recording file format" }), { target: { value: "gif" } });
  await flush();
  expect((within(quality()).getByRole("spinbutton", { name: "Frame rate" }) as HTMLInputElement).disabled).toBe(true);
  const start = card("Starting a recording");
  act(() => within(start).getByRole("switch", { name: /Record only the window you click/ }).click());
  const stopOnClose = within(start).getByRole("switch", { name: /Stop recording when the window closes/ }) as HTMLButtonElement;
  expect(stopOnClose.disabled).toBe(true);
  await advance(500);
  expect(saved.at(-1)).toMatchObject({
    video_format: "gif",
    video_fps: 24,
    video_bitrate: 12_000_000,
    video_follow_window: false,
    video_stop_on_window_close: defaultRecord().video_stop_on_window_close,
  });
});

test("a VLC set-up shows its answer and the generated password without saving it back", async () => {
  const record = defaultRecord({ smart_rename_enabled: true, vlc_http_password: "" });
  answerOpening(bridge, record);
  bridge.handle("enable_vlc_http", () => {
    record.vlc_http_password = "generated-pw";
    return "VLC configured";
  });
  bridge.handle("smart_rename_status", () => ({ mpc: "", mpv: "not_configured", vlc: "configured" }));
  await renderView();
  act(() => screen.getByRole("tab", { name: "Integrations & tools" }).click());
  const rename = card("Media-player-linked rename (beta)");
  expect(within(rename).getAllByText("—")).toHaveLength(3);
  const vlcRow = rename.querySelector('[data-player="vlc"]') as HTMLElement;
  act(() => within(vlcRow).getByRole("button", { name: "Configure automatically" }).click());
  await flush();
  await flush();
  expect(within(rename).getByText("VLC configured")).toBeTruthy();
  expect(within(vlcRow).getByText("✓ Configured (waiting for the app)")).toBeTruthy();
  expect((within(rename).getByLabelText("VLC HTTP password") as HTMLInputElement).value).toBe("generated-pw");
  await advance(1000);
  expect(bridge.calls.filter((c) => c.command === "save_settings")).toEqual([]);
});

test("a failed MPV set-up shows the back end's text and still refreshes the statuses", async () => {
  answerOpening(bridge, defaultRecord({ smart_rename_enabled: true }));
  bridge.handle("enable_mpv_ipc", () => {
    throw new Error("mpv.conf is read-only");
  });
  bridge.handle("smart_rename_status", () => ({ mpc: "x", mpv: "ok", vlc: "" }));
  await renderView();
  const rename = card("Media-player-linked rename (beta)");
  const mpvRow = rename.querySelector('[data-player="mpv"]') as HTMLElement;
  act(() => within(mpvRow).getByRole("button", { name: "Configure automatically" }).click());
  await flush();
  await flush();
  expect(within(rename).getByText("Could not configure MPV: mpv.conf is read-only")).toBeTruthy();
  expect(within(mpvRow).getByText("✓ Connected")).toBeTruthy();
  expect(within(rename.querySelector('[data-player="mpc"]') as HTMLElement).getByText("Test while it is playing (setup is manual)")).toBeTruthy();
});

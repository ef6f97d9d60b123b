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
  let stored = false;
  bridge.handle("has_vlc_password", () => stored);
  bridge.handle("enable_vlc_http", () => {
    stored = true;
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
  // The generated password stays in the secret store: the field says one is kept, never what it is.
  const field = within(rename).getByLabelText("VLC HTTP password") as HTMLInputElement;
  expect(field.value).toBe("");
  expect(field.placeholder).toBe("Saved — type here only to change it");
  await advance(1000);
  expect(bridge.calls.filter((c) => c.command === "save_settings")).toEqual([]);
});

test("a typed VLC password reaches set_vlc_password and nothing else; a refusal keeps it in the field", async () => {
  const PASSWORD = "vlc-pw-5e1b-DO-NOT-LEAK";
  const logs: unknown[][] = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logs.push(args));
  }
  const { saved } = answerOpening(bridge, defaultRecord({ smart_rename_enabled: true }));
  let stored: string | null = null;
  let refuse = true;
  bridge.handle("has_vlc_password", () => stored !== null);
  bridge.handle("set_vlc_password", ({ password }) => {
    if (refuse) throw new Error("Could not reach the secret store for the VLC password: none on this desktop");
    stored = password === "" ? null : password;
    return null;
  });
  bridge.handle("smart_rename_status", () => ({ mpc: "", mpv: "", vlc: stored ? "ok" : "no_password" }));
  await renderView();
  act(() => screen.getByRole("tab", { name: "Integrations & tools" }).click());
  const rename = card("Media-player-linked rename (beta)");
  const field = () => within(rename).getByLabelText("VLC HTTP password") as HTMLInputElement;
  const button = (name: string) => within(rename).getByRole("button", { name }) as HTMLButtonElement;
  expect(button("Delete").disabled).toBe(true);
  fireEvent.change(field(), { target: { value: PASSWORD } });
  act(() => button("Save").click());
  await flush();
  expect(within(rename).getByText(/Could not save the password: Could not reach the secret store/)).toBeTruthy();
  expect(field().value).toBe(PASSWORD);

  refuse = false;
  fireEvent.keyDown(field(), { key: "Enter" });
  await flush();
  await flush();
  expect(stored).toBe(PASSWORD);
  expect(within(rename).getByText("✓ Password saved")).toBeTruthy();
  expect(field().value).toBe("");
  expect(field().placeholder).toBe("Saved — type here only to change it");
  // The statuses are read again with the new password.
  expect(within(rename.querySelector('[data-player="vlc"]') as HTMLElement).getByText("✓ Connected")).toBeTruthy();

  act(() => button("Delete").click());
  await flush();
  await flush();
  expect(stored).toBeNull();
  expect(within(rename).getByText("✓ Password deleted")).toBeTruthy();
  await advance(1000);

  const passwordCalls = bridge.calls.filter((c) => JSON.stringify(c.args ?? null).includes(PASSWORD));
  expect(passwordCalls.map((c) => c.command)).toEqual(["set_vlc_password", "set_vlc_password"]);
  expect(JSON.stringify(saved)).not.toContain(PASSWORD);
  expect(document.body.textContent).not.toContain(PASSWORD);
  expect(JSON.stringify(logs)).not.toContain(PASSWORD);
  expect(JSON.stringify({ ...localStorage })).not.toContain(PASSWORD);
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

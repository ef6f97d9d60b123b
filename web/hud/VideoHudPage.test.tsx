import { act, fireEvent, render, screen } from "@testing-library/react";
import type { RecordingStatus } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { controlVisibility } from "../shell/testSupport";
import { VideoHudPage } from "./VideoHudPage";

let bridge: FakeBridge;
let status: RecordingStatus;

const idle: RecordingStatus = {
  recording: false,
  standby: false,
  countdown: false,
  countdown_ms: 0,
  paused: false,
  path: null,
  elapsed_ms: 0,
  replay: false,
  saving: false,
  following: false,
  window: false,
  notice: null,
  has_sys: false,
  has_mic: false,
  sys_muted: false,
  mic_muted: false,
  level_sys: 0,
  level_mic: 0,
  bytes: 0,
  free_mb: null,
};

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  status = { ...idle, recording: true, path: "/v/OV_Video_1.mp4", elapsed_ms: 65_000 };
  bridge.handle("video_status", () => status);
  for (const command of ["video_stop", "video_replay_save", "video_hud_fit", "video_standby_start"] as const)
    bridge.handle(command, () => null as never);
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

const called = (command: string) => bridge.calls.filter((c) => c.command === command);
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const poll = () => act(async () => void (await vi.advanceTimersByTimeAsync(150)));

test("a double click on stop sends one video_stop and reads Saving… until the status ends", async () => {
  // The stop's answer comes only when the file is placed.
  let finish = () => {};
  bridge.handle("video_stop", () => new Promise<string>((resolve) => (finish = () => resolve("/v/OV_Video_1.mp4"))));
  render(<VideoHudPage />);
  await settle();
  expect(screen.getByText("01:05")).toBeTruthy();
  fireEvent.click(screen.getByTestId("hud-stop"));
  fireEvent.click(screen.getByTestId("hud-stop"));
  await settle();
  expect(called("video_stop")).toHaveLength(1);
  expect(screen.getByTestId("hud-stop").textContent).toBe("Saving…");
  await poll();
  expect(screen.getByTestId("hud-stop").textContent).toBe("Saving…");
  status = { ...idle };
  finish();
  await poll();
  expect(screen.getByTestId("hud-stop").textContent).toBe("Stop");
});

test("a refused stop lets the button send again", async () => {
  bridge.handle("video_stop", () => {
    throw new Error("録画していません");
  });
  render(<VideoHudPage />);
  await settle();
  fireEvent.click(screen.getByTestId("hud-stop"));
  await settle();
  fireEvent.click(screen.getByTestId("hud-stop"));
  await settle();
  expect(called("video_stop")).toHaveLength(2);
});

test("the replay buffer shows its label, the save button instead of pause, and the replay stop hint", async () => {
  status = { ...idle, recording: true, replay: true };
  render(<VideoHudPage />);
  await settle();
  expect(screen.getByText("REPLAY")).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Pause" })).toBeNull();
  expect(screen.getByTestId("hud-stop").title).toBe("Stop replay");
  fireEvent.click(screen.getByText("Save"));
  fireEvent.click(screen.getByText("Saving…"));
  await settle();
  expect(called("video_replay_save")).toHaveLength(1);
});

test("the size warns of low disk space, and the countdown and standby have their own views", async () => {
  status = { ...idle, recording: true, bytes: 52_428_800, free_mb: 1536, path: "/v/a.GIF" };
  render(<VideoHudPage />);
  await settle();
  expect(screen.getByText("50.0 MB · 1.5 GB free")).toBeTruthy();
  expect(screen.getByText("GIF")).toBeTruthy();
  status = { ...idle, recording: true, countdown: true, countdown_ms: 2300 };
  await poll();
  expect(screen.getByText("3")).toBeTruthy();
  status = { ...idle, standby: true };
  await poll();
  fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
  fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
  await settle();
  expect(called("video_standby_start")).toHaveLength(1);
});

test("after the standby's Start the standby stays, its Start busy, until the recording stands", async () => {
  status = { ...idle, standby: true };
  render(<VideoHudPage />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
  // The recorder left the standby and opens its sound, encoder and screen.
  status = idle;
  await poll();
  await poll();
  expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
  expect(screen.queryByText("REC")).toBeNull();
  status = { ...idle, recording: true, path: "/v/OV_Video_2.mp4", elapsed_ms: 200 };
  await poll();
  expect(screen.getByText("REC")).toBeTruthy();
  expect(screen.getByText("00:00")).toBeTruthy();
});

test("overflowing content asks once for its width plus 20 px, then not again within 300 ms", async () => {
  const scroll = vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(500);
  const client = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(424);
  try {
    render(<VideoHudPage />);
    await settle();
    status = { ...status, elapsed_ms: 66_000 };
    await poll();
    expect(called("video_hud_fit").map((c) => c.args)).toEqual([{ width: 520 }]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    status = { ...status, elapsed_ms: 67_000 };
    await poll();
    expect(called("video_hud_fit")).toHaveLength(2);
  } finally {
    scroll.mockRestore();
    client.mockRestore();
  }
});

test("pause, the two mutes and stop each draw an icon of their own, not a font's glyph", async () => {
  status = { ...idle, recording: true, has_sys: true, has_mic: true, sys_muted: false, mic_muted: true };
  render(<VideoHudPage />);
  await settle();
  const buttons = [
    screen.getByRole("button", { name: /^Pause/ }),
    ...screen.getAllByRole("button", { name: /mute/i }),
    screen.getByTestId("hud-stop"),
  ];
  expect(buttons).toHaveLength(4);
  const drawings = buttons.map((b) => b.querySelector("svg")?.innerHTML);
  expect(drawings.every((d) => d !== undefined && d.length > 0)).toBe(true);
  expect(new Set(drawings).size).toBe(4);
  expect(buttons.slice(0, 3).map((b) => b.textContent)).toEqual(["", "", ""]);
});

test("a hidden HUD asks nothing, and shown again shows the recording's state at once", async () => {
  const { become, restore } = controlVisibility();
  try {
    status = { ...idle };
    render(<VideoHudPage />);
    await settle();
    become("hidden");
    const before = called("video_status").length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    expect(called("video_status")).toHaveLength(before);
    status = { ...idle, recording: true, path: "/v/OV_Video_3.mp4", elapsed_ms: 3_000 };
    become("visible");
    await settle();
    expect(screen.getByText("00:03")).toBeTruthy();
    await poll();
    expect(called("video_status")).toHaveLength(before + 2);
  } finally {
    restore();
  }
});

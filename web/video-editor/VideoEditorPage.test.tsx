import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { VideoProbe } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { stubMatchMedia } from "../shell/testSupport";
import { VideoEditorPage } from "./VideoEditorPage";

let bridge: FakeBridge;
const probe: VideoProbe = { width: 1280, height: 720, duration_ms: 10_000, fps: 30, audio_tracks: 2 };

class NoResizeObserver {
  observe() {}
  disconnect() {}
}

const calls = (command: string) => bridge.calls.filter((c) => c.command === command);
const flush = () => act(async () => {});

beforeEach(async () => {
  vi.stubGlobal("ResizeObserver", NoResizeObserver);
  stubMatchMedia();
  URL.revokeObjectURL = () => {};
  await setLang("en");
  bridge = installFakeBridge();
  bridge.handle("app_theme", () => "dark");
  bridge.handle("video_editor_target", () => ({ path: "/rec/clip.mp4", mode: "after-record" }));
  bridge.handle("video_probe", () => probe);
  bridge.handle("get_thumbnail", () => "data:image/jpeg;base64,AA==");
  bridge.handle("video_filmstrip", () => []);
  bridge.handle("log_diag", () => null);
  bridge.handle("close_video_editor", () => null);
  bridge.handle("video_export_cancel", () => null);
});

async function openEditor() {
  render(<VideoEditorPage />);
  await flush();
  await flush();
  return screen.getByText("Recording saved").closest(".ve-card") as HTMLElement;
}

const button = (name: string) => screen.getByRole("button", { name });

/** Selects `from`..`to` (whole seconds) by the playhead and the range buttons, and cuts it. */
function cutRange(card: HTMLElement, from: number, to: number) {
  for (const [at, name] of [
    [to, "End here"],
    [from, "Start here"],
  ] as const) {
    fireEvent.click(button("To start"));
    for (let s = 0; s < at / 1000; s++) fireEvent.keyDown(card, { key: "ArrowRight", shiftKey: true });
    fireEvent.click(button(name));
  }
  fireEvent.click(button("Cut this range"));
}

describe("the video editor page", () => {
  test("loads its target: title, size line, both audio tracks on, and sizes its filmstrip", async () => {
    await openEditor();
    expect(screen.getByText("clip.mp4")).toBeTruthy();
    expect(screen.getByText("1280×720 / 0:10.0 / 30 fps")).toBeTruthy();
    expect(screen.getByLabelText(/System sound/)).toHaveProperty("checked", true);
    expect(screen.getByLabelText(/Microphone/)).toHaveProperty("checked", true);
    expect(screen.getByText("Both are mixed into one track (video stays lossless; only the audio is re-encoded)")).toBeTruthy();
  });

  test("an untouched video saves the whole selection as a trim", async () => {
    bridge.handle("video_trim", () => ({
      path: "/rec/clip_cut.mp4",
      durationMs: 10_000,
      transcoded: false,
      audioDropped: false,
      audioPartlyDropped: false,
      rebuilt: false,
      actualStartMs: 0,
    }));
    await openEditor();
    fireEvent.click(button("Save as MP4"));
    await flush();
    expect(calls("video_trim").map((c) => c.args)).toEqual([{ src: "/rec/clip.mp4", startMs: 0, endMs: 10_000, audioTracks: [0, 1] }]);
    expect(screen.getByText("✓ MP4 saved: clip_cut.mp4")).toBeTruthy();
  });

  test("a cut out of the middle sends the two kept pieces; Ctrl+Z takes the cut back", async () => {
    bridge.handle("video_cut", () => ({
      path: "/rec/clip_cut.mp4",
      durationMs: 8_000,
      transcoded: false,
      audioDropped: false,
      audioPartlyDropped: false,
      rebuilt: false,
      segmentActualStartsMs: [0, 5_000],
    }));
    const card = await openEditor();
    cutRange(card, 3_000, 5_000);
    expect(screen.getByText("8.0 s (edited video)")).toBeTruthy();
    fireEvent.keyDown(card, { key: "z", ctrlKey: true });
    expect(screen.queryByText("8.0 s (edited video)")).toBeNull();
    fireEvent.keyDown(card, { key: "y", ctrlKey: true });
    expect(screen.getByText("8.0 s (edited video)")).toBeTruthy();
    fireEvent.keyDown(card, { key: "Enter" });
    await flush();
    expect(calls("video_cut")[0].args).toMatchObject({
      segments: [
        { startMs: 0, endMs: 3_000 },
        { startMs: 5_000, endMs: 10_000 },
      ],
    });
    expect(screen.getByText("✓ MP4 saved: clip_cut.mp4")).toBeTruthy();
  });

  test("cuts that leave too little say so and send nothing", async () => {
    const card = await openEditor();
    cutRange(card, 0, 10_000);
    fireEvent.click(button("Save as GIF"));
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("Too little would remain (remove some cuts)");
    expect(calls("video_export_gif")).toHaveLength(0);
  });

  test("an export's progress drives the bar; Esc cancels it before the window closes", async () => {
    let finish: (value: string) => void = () => {};
    bridge.handle("video_export_gif", () => new Promise<string>((resolve) => (finish = resolve)));
    const card = await openEditor();
    const [fps] = screen.getAllByRole("textbox") as HTMLInputElement[];
    fireEvent.change(fps, { target: { value: "１５" } });
    fireEvent.click(button("Save as GIF"));
    await flush();
    expect(calls("video_export_gif")[0].args).toEqual({ src: "/rec/clip.mp4", startMs: 0, endMs: 10_000, fps: 15, maxWidth: 720 });
    act(() => bridge.emit("video-export-progress", { done_ms: 2_500, total_ms: 10_000 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
    fireEvent.keyDown(card, { key: "Escape" });
    expect(calls("video_export_cancel")).toHaveLength(1);
    expect(calls("close_video_editor")).toHaveLength(1);
    finish("/rec/clip.gif");
    await flush();
  });

  test("a GIF's result row has no tooltip over it, its own or the save buttons' right under it", async () => {
    bridge.handle("video_export_gif", () => "/rec/clip.gif");
    const card = await openEditor();
    const saves = ["Save as GIF", "Save as WebP", "Save as MP4"];
    for (const name of saves) expect(button(name).title).not.toBe("");
    fireEvent.click(button("Save as GIF"));
    await flush();
    const row = screen.getByText("✓ GIF exported: clip.gif").closest(".ve-done") as HTMLElement;
    const titled = (root: Element) => [root, ...root.querySelectorAll("*")].filter((e) => e.getAttribute("title"));
    expect(titled(row.closest(".ve-status") as HTMLElement)).toEqual([]);
    expect(titled(card.querySelector(".ve-footer") as HTMLElement)).toEqual([]);
    fireEvent.click(within(row).getByRole("button", { name: "×" }));
    for (const name of saves) expect(button(name).title).not.toBe("");
  });

  test("a cancelled save shows nothing; a failed one its text", async () => {
    bridge.handle("video_export_webp", () => {
      throw "[canceled]";
    });
    await openEditor();
    fireEvent.click(button("Save as WebP"));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    bridge.handle("video_export_webp", () => {
      throw "Couldn't save. Please try again";
    });
    fireEvent.click(button("Save as WebP"));
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("Couldn't save. Please try again");
  });

  test("a probe that fails shows its text and keeps the saves off", async () => {
    bridge.handle("video_probe", () => {
      throw "This video format can't be opened on this computer.";
    });
    bridge.handle("video_frame_at", () => "data:image/jpeg;base64,AA==");
    const card = await openEditor();
    // The sentence stands in the player's place: no player, no still frames
    // of a file that cannot be read, no "loading" that never ends.
    expect(card.querySelector(".ve-preview")!.textContent).toBe("This video format can't be opened on this computer.");
    expect(screen.queryByTestId("ve-video")).toBeNull();
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(calls("video_frame_at")).toHaveLength(0);
    expect(button("Save as MP4")).toHaveProperty("disabled", true);
  });

  test("a reused window rebuilds for the new file; a hidden one drops it", async () => {
    await openEditor();
    act(() => bridge.emit("video-editor-open", { path: "/rec/other.mp4", mode: "later" }));
    await flush();
    expect(screen.getByText("Edit video")).toBeTruthy();
    expect(screen.getByText("other.mp4")).toBeTruthy();
    expect(calls("video_probe").at(-1)!.args).toEqual({ path: "/rec/other.mp4" });
    act(() => bridge.emit("video-editor-hidden", null));
    expect(screen.queryByText("other.mp4")).toBeNull();
  });

  test("the window is fitted to the picture's size once the element knows it, else to the probed size", async () => {
    bridge.handle("video_editor_fit_video", () => null);
    // The element tells its size `after` ms past its metadata (null: never).
    const cases = [
      { what: "known with the metadata", after: 0, fitted: { videoW: 640, videoH: 360 } },
      { what: "known 1.2 s later", after: 1200, fitted: { videoW: 640, videoH: 360 } },
      { what: "never known", after: null, fitted: { videoW: 1280, videoH: 720 } },
    ];
    for (const c of cases) {
      const laidOut = [
        vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400),
        vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600),
      ];
      const { unmount, container } = render(<VideoEditorPage />);
      await flush();
      await flush();
      const element = container.querySelector("video")!;
      let size = { w: 0, h: 0 };
      Object.defineProperty(element, "videoWidth", { get: () => size.w });
      Object.defineProperty(element, "videoHeight", { get: () => size.h });
      const before = calls("video_editor_fit_video").length;
      vi.useFakeTimers();
      if (c.after === 0) size = { w: 640, h: 360 };
      fireEvent.loadedMetadata(element);
      if (c.after) {
        act(() => vi.advanceTimersByTime(c.after - 100));
        expect(calls("video_editor_fit_video").length).toBe(before);
        size = { w: 640, h: 360 };
      }
      act(() => vi.advanceTimersByTime(6000));
      vi.useRealTimers();
      const fits = calls("video_editor_fit_video").slice(before);
      expect(fits.length, c.what).toBe(1);
      expect(fits[0].args, c.what).toMatchObject(c.fitted);
      laidOut.forEach((spy) => spy.mockRestore());
      unmount();
    }
  });

  test("a play whose clock stands still is told and paused; one whose clock runs is left playing", async () => {
    for (const c of [
      { what: "clock stands still", step: 0, stalled: true },
      { what: "clock runs", step: 0.016, stalled: false },
    ]) {
      const { unmount, container } = render(<VideoEditorPage />);
      await flush();
      await flush();
      const element = container.querySelector("video")!;
      let clock = 0;
      Object.defineProperty(element, "currentTime", { get: () => clock, set: (v: number) => (clock = v), configurable: true });
      element.play = () => Promise.resolve();
      element.pause = () => {};
      vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout", "clearTimeout"] });
      fireEvent.click(button("Play"));
      await act(async () => {});
      for (let i = 0; i < 400; i++) {
        clock += c.step;
        act(() => vi.advanceTimersByTime(16));
      }
      vi.useRealTimers();
      const told = calls("log_diag").some((call) => String((call.args as { message: string }).message).includes("preview stalled"));
      expect(told, c.what).toBe(c.stalled);
      expect(screen.queryByText(/the player's clock did not run/) !== null, c.what).toBe(c.stalled);
      expect(screen.queryByRole("button", { name: "Pause" }) === null, c.what).toBe(c.stalled);
      unmount();
      bridge.calls.length = 0;
    }
  });

  test("an edge strip starts the window manager's resize", async () => {
    bridge.handle("video_editor_start_resize", () => null);
    const { container } = render(<VideoEditorPage />);
    await flush();
    fireEvent.mouseDown(container.querySelector(".ve-edge-south-east")!, { button: 0 });
    expect(calls("video_editor_start_resize").map((c) => c.args)).toEqual([{ edge: "south-east" }]);
  });
});

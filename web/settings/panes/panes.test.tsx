// The panes whose back ends answer through the command table: each shows
// loading, the answer, or the back end's refusal, in both languages.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { UpdateDownloadEvent } from "../../shell/bridge";
import { installFakeBridge, type FakeBridge } from "../../shell/fakeBridge";
import { setLang } from "../../shell/i18n";
import { DeviceSyncPane, SYNC_POLL_MS } from "./DeviceSyncPane";
import { LevelMeters, LEVEL_POLL_MS } from "./LevelMeters";
import { PhoneLinkPane } from "./PhoneLinkPane";
import { UpdaterPane } from "./UpdaterPane";

let bridge: FakeBridge;
beforeEach(() => {
  setLang("en");
  bridge = installFakeBridge();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.useRealTimers();
});

const flush = () => act(async () => {});
async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await flush();
}
function REFUSED(command: string) {
  return (): Promise<never> => Promise.reject(`not available yet: ${command}`);
}
const count = (command: string) => bridge.calls.filter((c) => c.command === command).length;

describe("the device-sync pane", () => {
  const STATUS = { installed: true, enabled: true, running: true, my_id: "AAAA-BBBB", version: "v1.27", error: null };
  const PEERS = {
    peers: [{ device_id: "PEER-1", name: "Laptop", connected: true }],
    pending: [{ device_id: "PEER-2", name: "Tablet", address: "192.168.1.5" }],
    folder_path: null, folder_id: null, folder_label: null,
  };

  test("shows loading, then the engine, this device and its peers, and asks again every 3 s", async () => {
    let answer!: (v: typeof STATUS) => void;
    bridge.handle("sync_status", () => new Promise((r) => (answer = r)));
    bridge.handle("sync_peers", () => PEERS);
    bridge.handle("sync_device_qr", () => "data:image/png;base64,AAAA");
    render(<DeviceSyncPane />);
    await flush();
    expect(screen.getByText("Loading…")).toBeTruthy();
    answer(STATUS);
    await flush();
    await flush();
    expect(screen.getByText("Sync engine: running · v1.27")).toBeTruthy();
    expect(screen.getByText("AAAA-BBBB")).toBeTruthy();
    expect(screen.getByAltText("QR code of this device's ID").getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(screen.getByText("Laptop")).toBeTruthy();
    expect(screen.getByText("wants to pair (192.168.1.5)")).toBeTruthy();
    bridge.handle("sync_status", () => STATUS);
    const before = [count("sync_status"), count("sync_peers")];
    await advance(SYNC_POLL_MS);
    expect([count("sync_status"), count("sync_peers")]).toEqual([before[0] + 1, before[1] + 1]);
  });

  test("a refused engine shows the back end's text, in Japanese too, and never asks for a QR code", async () => {
    bridge.handle("sync_status", REFUSED("sync_status"));
    bridge.handle("sync_peers", REFUSED("sync_peers"));
    render(<DeviceSyncPane />);
    await flush();
    await flush();
    expect(screen.getByText("Could not load: not available yet: sync_status")).toBeTruthy();
    expect(screen.getByText("Could not load: not available yet: sync_peers")).toBeTruthy();
    await act(async () => setLang("ja"));
    expect(screen.getByText("読み込めませんでした: not available yet: sync_status")).toBeTruthy();
    expect(count("sync_device_qr")).toBe(0);
  });

  test("a refused pairing keeps the typed id and shows why; a good one clears it", async () => {
    bridge.handle("sync_status", () => STATUS);
    bridge.handle("sync_peers", () => ({ ...PEERS, peers: [], pending: [] }));
    bridge.handle("sync_device_qr", () => "data:image/png;base64,AAAA");
    bridge.handle("sync_add_device", REFUSED("sync_add_device"));
    render(<DeviceSyncPane />);
    await flush();
    const id = screen.getByLabelText("Device ID") as HTMLInputElement;
    fireEvent.change(id, { target: { value: " NEW-ID " } });
    fireEvent.click(screen.getByText("Add device"));
    await flush();
    expect(bridge.calls.find((c) => c.command === "sync_add_device")?.args).toEqual({ deviceId: "NEW-ID", name: "" });
    expect(screen.getByText("Could not add the device: not available yet: sync_add_device")).toBeTruthy();
    expect(id.value).toBe(" NEW-ID ");
    bridge.handle("sync_add_device", () => null);
    fireEvent.click(screen.getByText("Add device"));
    await flush();
    expect(screen.getByText("Added NEW-ID")).toBeTruthy();
    expect(id.value).toBe("");
  });
});

describe("the phone-link pane draws its card only when phone link is available", () => {
  const LINK = {
    available: true, enabled: true, running: true, port: 8765, pc_name: "desk", addresses: ["10.0.0.2"],
    fingerprint: "ff", devices: [{ device_id: "p1", name: "Pixel", platform: "android", paired_ms: 1, last_seen_ms: 2 }], outbox: 0, error: null,
  };
  test.each([
    ["asking", () => new Promise<never>(() => {}), false],
    ["refused", REFUSED("mobile_link_status"), false],
    ["not available", () => ({ ...LINK, available: false }), false],
    ["available", () => LINK, true],
  ] as const)("%s", async (_name, handler, drawn) => {
    bridge.handle("mobile_link_status", handler as never);
    const { container } = render(<PhoneLinkPane />);
    await flush();
    expect(container.querySelector('[data-tab="tools"]') !== null).toBe(drawn);
    if (drawn) {
      expect(screen.getByText("Running as desk on port 8765")).toBeTruthy();
      expect(screen.getByText("Pixel")).toBeTruthy();
    }
  });
});

describe("the update checker", () => {
  const checks: [string, () => unknown, string][] = [
    ["up to date", () => null, "You are on the latest version."],
    ["an update", () => ({ version: "3.1.0" }), "Version 3.1.0 is available."],
    ["a refusal", () => Promise.reject("not available yet: plugin:updater|check"), "Could not check for updates."],
  ];
  test.each(checks)("a check that finds %s says so", async (_name, handler, text) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    bridge.handleService("plugin:updater|check", async () => {
      await gate;
      return handler();
    });
    render(<UpdaterPane />);
    fireEvent.click(screen.getByText("Check for updates"));
    await flush();
    expect(screen.getByText("Checking for updates…")).toBeTruthy();
    release();
    await flush();
    expect(screen.getByText(text, { exact: false })).toBeTruthy();
  });

  test("a failed check keeps its reason in the tooltip and tries again; an installed update offers the restart", async () => {
    bridge.handleService("plugin:updater|check", REFUSED("plugin:updater|check"));
    render(<UpdaterPane />);
    fireEvent.click(screen.getByText("Check for updates"));
    await flush();
    expect(screen.getByText("Could not check for updates.", { exact: false }).getAttribute("title")).toBe(
      "not available yet: plugin:updater|check",
    );
    bridge.handleService("plugin:updater|check", () => ({ version: "3.1.0" }));
    bridge.handleService("plugin:updater|download_and_install", () => null);
    fireEvent.click(screen.getByText("Try again"));
    await flush();
    fireEvent.click(screen.getByText("Update now"));
    await flush();
    expect(screen.getByText("Restart to apply")).toBeTruthy();
  });

  test("the download shows the percent the updater's steps add up to", async () => {
    let finish!: () => void;
    bridge.handleService("plugin:updater|check", () => ({ version: "3.1.0", body: "Notes" }));
    bridge.handleService("plugin:updater|download_and_install", (args) => {
      const send = (message: UpdateDownloadEvent) => bridge.sendToChannel(args.onEvent, message);
      send({ event: "Started", data: { contentLength: 200 } });
      send({ event: "Progress", data: { chunkLength: 50 } });
      return new Promise<null>((r) => (finish = () => r(null)));
    });
    render(<UpdaterPane />);
    fireEvent.click(screen.getByText("Check for updates"));
    await flush();
    expect(screen.getByText("Update now").getAttribute("title")).toBe("Notes");
    fireEvent.click(screen.getByText("Update now"));
    await flush();
    expect(screen.getByRole("status").textContent).toBe("Downloading the update… 25%");
    await act(async () => finish());
    expect(screen.getByText("Restart to apply")).toBeTruthy();
  });
});

describe("the audio level meters", () => {
  const LEVELS = { sys: 0.1, mic: 1, has_sys: true, has_mic: false, sys_muted: false, mic_muted: false, recording: false };

  test("poll every 100 ms, reopen the devices once after they change, and draw the mode's meters", async () => {
    bridge.handle("video_audio_levels", () => LEVELS);
    const view = render(<LevelMeters mode="system_mic" resetKey="a" />);
    await flush();
    await advance(LEVEL_POLL_MS);
    await advance(LEVEL_POLL_MS);
    view.rerender(<LevelMeters mode="system_mic" resetKey="b" />);
    await advance(LEVEL_POLL_MS);
    await advance(LEVEL_POLL_MS);
    const resets = bridge.calls.filter((c) => c.command === "video_audio_levels").map((c) => c.args.reset);
    expect(resets).toEqual([true, false, false, true, false]);
    const meters = screen.getAllByRole("meter");
    // 0.1 is -20 dB: two thirds of the 60 dB scale. The absent microphone stays empty.
    expect(meters.map((m) => m.getAttribute("aria-valuenow"))).toEqual(["67", "0"]);
    expect(screen.getByText("no device")).toBeTruthy();
  });

  test.each([
    ["system", ["System sound"]],
    ["mic", ["Microphone"]],
    ["none", []],
  ] as const)("mode %s shows %j", async (mode, labels) => {
    bridge.handle("video_audio_levels", () => LEVELS);
    render(<LevelMeters mode={mode} resetKey="a" />);
    await flush();
    expect(screen.queryAllByRole("meter").map((m) => m.getAttribute("aria-label"))).toEqual(labels);
    if (mode === "none") expect(count("video_audio_levels")).toBe(0);
  });

  test("a refused request shows the back end's text", async () => {
    bridge.handle("video_audio_levels", REFUSED("video_audio_levels"));
    render(<LevelMeters mode="system" resetKey="a" />);
    await flush();
    expect(screen.getByText("Could not read the audio levels: not available yet: video_audio_levels")).toBeTruthy();
  });
});

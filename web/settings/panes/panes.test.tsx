// The panes whose back ends answer through the command table: each shows
// loading, the answer, or the back end's refusal, in both languages.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { UpdateDownloadEvent } from "../../shell/bridge";
import { installFakeBridge, type FakeBridge } from "../../shell/fakeBridge";
import { setLang } from "../../shell/i18n";
import type { SyncStatus } from "../../shell/commands";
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
// What the back end answers where its service cannot help (its own words, which the page shows).
function REFUSED(_command: string) {
  return (): Promise<never> => Promise.reject("the service did not answer");
}
const count = (command: string) => bridge.calls.filter((c) => c.command === command).length;

describe("the device-sync pane", () => {
  const STATUS: SyncStatus = { installed: true, enabled: true, running: true, my_id: "AAAA-BBBB", version: "v1.19.2", error: null };
  const PEERS = {
    peers: [{ device_id: "PEER-1", name: "Laptop", connected: true }],
    pending: [{ device_id: "PEER-2", name: "", address: "192.168.1.5" }],
    folder_path: "/home/u/Pictures", folder_id: "orvane-captures", folder_label: null,
  };
  const SETTINGS = {
    sync_enabled: true, clipboard_sync_enabled: false, clipboard_sync_apply: false,
    clipboard_image_sync_enabled: false, templates_sync_enabled: false, palette_sync_enabled: true,
  };
  function mount(settings: Partial<typeof SETTINGS> = {}) {
    const update = vi.fn();
    bridge.handle("app_build_info", () => ({ version: "1", build_unix: 0, demo: false, beta: false }));
    const view = render(<DeviceSyncPane settings={{ ...SETTINGS, ...settings }} update={update} />);
    return { update, view };
  }
  const serve = (status: Partial<typeof STATUS>, peers = PEERS) => {
    bridge.handle("sync_status", () => ({ ...STATUS, ...status }));
    bridge.handle("sync_peers", () => peers);
  };

  test("with sync off only the switch shows, and the missing engine's warning when it is missing", async () => {
    serve({ installed: false, running: false, my_id: null });
    const { update } = mount({ sync_enabled: false });
    await flush();
    expect(screen.getByText("Enable device sync")).toBeTruthy();
    expect(screen.getByText(/The sync engine \(Syncthing\) was not found/)).toBeTruthy();
    expect(screen.queryByTestId("sync-status")).toBeNull();
    expect(screen.queryByTestId("sync-pairing")).toBeNull();
    fireEvent.click(screen.getByRole("switch"));
    expect(update).toHaveBeenCalledWith({ sync_enabled: true });
  });

  test("a starting engine shows its state and waits, without ID, pairing or clipboard", async () => {
    serve({ running: false, my_id: null, version: null });
    mount();
    await flush();
    expect(screen.getByText("Starting…")).toBeTruthy();
    expect(screen.getByText("Waiting for the engine to start (this can take a few seconds).")).toBeTruthy();
    expect((screen.getByText("Open admin UI") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("AAAA-BBBB")).toBeNull();
    expect(screen.queryByTestId("sync-pairing")).toBeNull();
    expect(screen.queryByTestId("sync-clipboard")).toBeNull();
  });

  test("an engine that keeps failing to come up says why from its second report on; a normal start only waits", async () => {
    let answer: Partial<SyncStatus> = { running: false, my_id: null, version: null, error: "the sync engine does not listen on 127.0.0.1:8390" };
    bridge.handle("sync_status", () => ({ ...STATUS, ...answer }));
    bridge.handle("sync_peers", () => PEERS);
    mount();
    await flush();
    const waiting = "Waiting for the engine to start (this can take a few seconds).";
    expect(screen.getByText(waiting)).toBeTruthy();
    await advance(SYNC_POLL_MS);
    expect(screen.getByRole("alert").textContent).toBe("The engine does not start: the sync engine does not listen on 127.0.0.1:8390");
    expect(screen.queryByText(waiting)).toBeNull();
    // A crashing engine is restarted: its reports alternate, the latest shows.
    answer = { running: false, my_id: null, version: null, error: "the sync engine ended (status 1)" };
    await advance(SYNC_POLL_MS);
    expect(screen.getByRole("alert").textContent).toBe("The engine does not start: the sync engine ended (status 1)");
    answer = { running: false, my_id: null, version: null, error: null };
    await advance(SYNC_POLL_MS);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText(waiting)).toBeTruthy();
    answer = {};
    await advance(SYNC_POLL_MS);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Running")).toBeTruthy();
  });

  test("a running engine's notice, said once, stays; the admin UI's refusal says why", async () => {
    let answer: Partial<SyncStatus> = { error: "The keyring did not answer: the sync engine runs with a key for this session only" };
    bridge.handle("sync_status", () => ({ ...STATUS, ...answer }));
    bridge.handle("sync_peers", () => PEERS);
    bridge.handle("sync_open_ui", () => Promise.reject("The sync engine has not started yet. Wait a few seconds and try again."));
    mount();
    await flush();
    answer = {};
    await advance(SYNC_POLL_MS);
    expect(screen.getByRole("status").textContent).toBe("The keyring did not answer: the sync engine runs with a key for this session only");
    expect(screen.queryByText(/The engine does not start/)).toBeNull();
    fireEvent.click(screen.getByText("Open admin UI"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("The sync engine has not started yet. Wait a few seconds and try again.");
  });

  test("a running engine shows this device, its QR code, the peers, the waiting devices and the shared folder; it asks again every 3 s", async () => {
    serve({});
    bridge.handle("sync_device_qr", () => '<svg xmlns="http://www.w3.org/2000/svg" width="185"></svg>');
    mount();
    await flush();
    expect(screen.getByText("Running")).toBeTruthy();
    expect(screen.getByText("Syncthing v1.19.2")).toBeTruthy();
    expect(screen.getByText("AAAA-BBBB")).toBeTruthy();
    fireEvent.click(screen.getByText("QR for Syncthing"));
    await flush();
    expect(screen.getByRole("img", { name: "QR code of this device ID for the Syncthing app" }).innerHTML).toContain("<svg");
    expect(screen.getByText("Hide QR")).toBeTruthy();
    expect(screen.getByText("Laptop")).toBeTruthy();
    expect(screen.getByText("(unnamed)")).toBeTruthy();
    expect(screen.getByText(/approve sharing for the folder “Orvane”/)).toBeTruthy();
    const before = [count("sync_status"), count("sync_peers")];
    await advance(SYNC_POLL_MS);
    expect([count("sync_status"), count("sync_peers")]).toEqual([before[0] + 1, before[1] + 1]);
  });

  test("adding needs an ID; a refusal keeps both fields and shows why; approving sends an empty name as it is", async () => {
    serve({}, { ...PEERS, peers: [] });
    bridge.handle("sync_add_device", () => Promise.reject("Cannot reach the sync engine."));
    mount();
    await flush();
    const id = screen.getByLabelText("Other device's ID (XXXXXXX-…)") as HTMLInputElement;
    const name = screen.getByLabelText("Name (optional)") as HTMLInputElement;
    const add = screen.getByText("Add") as HTMLButtonElement;
    fireEvent.change(id, { target: { value: "   " } });
    expect(add.disabled).toBe(true);
    fireEvent.change(id, { target: { value: " NEW-ID " } });
    fireEvent.change(name, { target: { value: " desk " } });
    fireEvent.click(add);
    await flush();
    expect(bridge.calls.find((c) => c.command === "sync_add_device")?.args).toEqual({ deviceId: "NEW-ID", name: "desk" });
    expect(screen.getByRole("alert").textContent).toBe("Cannot reach the sync engine.");
    expect([id.value, name.value]).toEqual([" NEW-ID ", " desk "]);
    bridge.handle("sync_add_device", () => null);
    fireEvent.click(screen.getByText("Approve"));
    await flush();
    expect(bridge.calls.filter((c) => c.command === "sync_add_device").at(-1)?.args).toEqual({ deviceId: "PEER-2", name: "" });
  });

  test("unpairing and clearing the clipboard ask first, and a cancel calls nothing", async () => {
    serve({});
    const answers = [false, true, false];
    bridge.handleService("plugin:dialog|message", () => answers.shift() ?? false);
    bridge.handle("sync_remove_device", () => null);
    bridge.handle("clipboard_sync_clear", () => null);
    bridge.handle("snap_cursor_to_dialog_button", () => null);
    mount({ clipboard_sync_enabled: true });
    await flush();
    fireEvent.click(screen.getByText("Unpair"));
    await flush();
    expect(count("sync_remove_device")).toBe(0);
    fireEvent.click(screen.getByText("Unpair"));
    await flush();
    expect(bridge.calls.find((c) => c.command === "sync_remove_device")?.args).toEqual({ deviceId: "PEER-1" });
    expect(bridge.calls.find((c) => c.command === "snap_cursor_to_dialog_button")?.args).toEqual({ preferCancel: true });
    fireEvent.click(screen.getByText("Clear synced clipboard"));
    await flush();
    expect(count("clipboard_sync_clear")).toBe(0);
  });

  test("the four clipboard switches and the clear button follow clipboard sync, in Japanese too", async () => {
    serve({});
    const { update, view } = mount();
    await flush();
    expect(screen.getByText("Clipboard sync")).toBeTruthy();
    expect(screen.queryByText("Sync images too")).toBeNull();
    view.rerender(<DeviceSyncPane settings={{ ...SETTINGS, clipboard_sync_enabled: true }} update={update} />);
    for (const title of ["Apply received copies to this computer", "Sync images too", "Share text snippets across devices", "Share saved colors across devices"])
      expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(/latest 200 clips/)).toBeTruthy();
    await act(async () => setLang("ja"));
    expect(screen.getByText("画像も同期する")).toBeTruthy();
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
    ["a refusal", () => Promise.reject("the update server did not answer"), "Could not check for updates."],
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
      "the service did not answer",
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
    expect(screen.getByText("Could not read the audio levels: the service did not answer")).toBeTruthy();
  });
});

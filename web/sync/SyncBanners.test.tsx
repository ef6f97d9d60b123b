// The guard's dialog, notice card and paused banner over the main window.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { AppSettings, GuardTrip } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { controlVisibility, partialRecord } from "../shell/testSupport";
import { GUARD_CLOSE_MS, PAUSED_POLL_MS, SyncBanners } from "./SyncBanners";

let bridge: FakeBridge;
beforeEach(() => {
  setLang("en");
  bridge = installFakeBridge();
  bridge.handle("sync_guard_get", () => null);
  bridge.handle("sync_notice_get", () => null);
  bridge.handle("sync_paused_status", () => []);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.useRealTimers();
});
const flush = () => act(async () => {});
const TRIP: GuardTrip = { folder: "orvane-captures", deleted_paths: ["a.png"], count: 12, total: 12, peer: "", unix_ms: 1, paused: true };
const count = (command: string) => bridge.calls.filter((c) => c.command === command).length;

describe("the guard's dialog", () => {
  test("a pending trip shows at start; a restore shows the count and closes 1.8 s later", async () => {
    bridge.handle("sync_guard_get", () => TRIP);
    bridge.handle("sync_guard_restore", () => 12);
    render(<SyncBanners />);
    await flush();
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("Another device deleted 12 or more files from the sync folder.");
    fireEvent.click(screen.getByText("Restore (recommended)"));
    await flush();
    expect(screen.getByText("Restored 12 files and resumed sync.")).toBeTruthy();
    expect(screen.queryByText("Accept deletion")).toBeNull();
    await act(async () => vi.advanceTimersByTime(GUARD_CLOSE_MS));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  test("a trip from the event names its sender; a failed restore leaves the buttons; Later closes it while the banner stays", async () => {
    bridge.handle("sync_guard_restore", () => Promise.reject("Could not read the sync folder path"));
    bridge.handle("sync_guard_dismiss", () => null);
    render(<SyncBanners />);
    await flush();
    await act(async () => {
      bridge.emit("sync-delete-guard", { ...TRIP, peer: "laptop" });
      bridge.emit("sync-paused-folders", ["orvane-captures"]);
    });
    expect(screen.getByRole("alertdialog").textContent).toContain("Another device (laptop) deleted ");
    fireEvent.click(screen.getByText("Restore (recommended)"));
    await flush();
    expect(screen.getByText("Restore failed: Could not read the sync folder path")).toBeTruthy();
    fireEvent.click(screen.getByText("Later (stay paused)"));
    await flush();
    expect(count("sync_guard_dismiss")).toBe(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByText("Cross-device sync is paused")).toBeTruthy();
  });

  test("a refused accept says why", async () => {
    bridge.handle("sync_guard_get", () => TRIP);
    bridge.handle("sync_guard_accept", () => Promise.reject("HTTP 500"));
    render(<SyncBanners />);
    await flush();
    fireEvent.click(screen.getByText("Accept deletion"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Failed: HTTP 500");
  });
});

describe("the notice card and the paused banner", () => {
  test("a notice names another device; a failed restore can be tried again or closed", async () => {
    bridge.handle("sync_notice_restore", () => Promise.reject("boom"));
    bridge.handle("sync_notice_dismiss", () => null);
    render(<SyncBanners />);
    await flush();
    await act(async () => bridge.emit("sync-delete-notice", { ...TRIP, count: 3, paused: false }));
    expect(screen.getByRole("status").textContent).toContain("3 files deleted over sync");
    expect(screen.getByText(/From: another device\./)).toBeTruthy();
    fireEvent.click(screen.getByText("Restore"));
    await flush();
    expect(screen.getByText("Restore failed: boom")).toBeTruthy();
    expect((screen.getByText("Restore") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByText("Close"));
    await flush();
    expect(screen.queryByRole("status")).toBeNull();
  });

  test("the banner follows the folders' list, resumes, and hides at an empty list", async () => {
    bridge.handle("sync_paused_status", () => ["orvane-captures"]);
    bridge.handle("sync_resume_folders", () => 1);
    render(<SyncBanners />);
    await flush();
    expect(screen.getByText("Cross-device sync is paused")).toBeTruthy();
    fireEvent.click(screen.getByText("Resume sync"));
    await flush();
    expect(screen.queryByText("Cross-device sync is paused")).toBeNull();
    await act(async () => bridge.emit("sync-paused-folders", ["orvane-clipboard"]));
    expect(screen.getByText("Cross-device sync is paused")).toBeTruthy();
    await act(async () => bridge.emit("sync-paused-folders", []));
    expect(screen.queryByText("Cross-device sync is paused")).toBeNull();
    await act(async () => setLang("ja"));
    await act(async () => bridge.emit("sync-paused-folders", ["orvane-captures"]));
    expect(screen.getByText("デバイス間同期が一時停止しています")).toBeTruthy();
  });
});

test("the paused banner asks nothing while the window is hidden and asks at once when it is shown", async () => {
  const { become, restore } = controlVisibility();
  try {
    render(<SyncBanners />);
    await flush();
    const asked = count("sync_paused_status");
    become("hidden");
    bridge.handle("sync_paused_status", () => ["orvane-captures"]);
    await act(async () => vi.advanceTimersByTime(PAUSED_POLL_MS * 5));
    expect(count("sync_paused_status")).toBe(asked);
    become("visible");
    await flush();
    expect(count("sync_paused_status")).toBe(asked + 1);
    expect(screen.getByText(/paused/i)).toBeTruthy();
  } finally {
    restore();
  }
});

test("the paused banner asks only while sync is on, and a switch off empties it", async () => {
  bridge.handle("get_settings", () => partialRecord<AppSettings>({ sync_enabled: false }));
  render(<SyncBanners />);
  await flush();
  const atStart = count("sync_paused_status");
  expect(atStart).toBe(1);
  await act(async () => vi.advanceTimersByTime(PAUSED_POLL_MS * 5));
  expect(count("sync_paused_status")).toBe(atStart);

  bridge.handle("sync_paused_status", () => ["orvane-captures"]);
  await act(async () => bridge.emit("sync-switched", true));
  await act(async () => vi.advanceTimersByTime(PAUSED_POLL_MS));
  expect(count("sync_paused_status")).toBe(atStart + 1);
  expect(screen.getByText("Cross-device sync is paused")).toBeTruthy();

  await act(async () => bridge.emit("sync-switched", false));
  expect(screen.queryByText("Cross-device sync is paused")).toBeNull();
  await act(async () => vi.advanceTimersByTime(PAUSED_POLL_MS * 5));
  expect(count("sync_paused_status")).toBe(atStart + 1);
});

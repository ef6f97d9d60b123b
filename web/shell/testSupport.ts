// Shared set-up of the main page's component tests.
import { act, cleanup } from "@testing-library/react";
import type { AppSettings, RecordingStatus } from "./commands";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { setLang } from "./i18n";

/**
 * The page's visibility under the test's hand: `become` changes it and sends
 * the notice, as the engine does when the window is hidden or shown again.
 */
export function controlVisibility(): { become: (next: DocumentVisibilityState) => void; restore: () => void } {
  let state: DocumentVisibilityState = "visible";
  const spy = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
  return {
    become: (next) =>
      act(() => {
        state = next;
        document.dispatchEvent(new Event("visibilitychange"));
      }),
    restore: () => spy.mockRestore(),
  };
}

/** jsdom has no media queries; the page then follows a light system. */
export function stubMatchMedia(): void {
  if (window.matchMedia !== undefined) return;
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

/**
 * A record with only the keys a test sets: the pages read no other key of it,
 * so the rest is left out rather than written out once more here.
 */
export function partialRecord<T>(keys: Partial<T>): T {
  return keys as T;
}

/** Answers for every call the main window makes when it opens. */
export function answerStartup(bridge: FakeBridge, settings: Partial<AppSettings> = {}): void {
  bridge.handle("workspace_board_load", () => []);
  bridge.handle("workspace_board_save", () => null);
  bridge.handle("take_startup_notice", () => null);
  bridge.handle("video_status", () =>
    partialRecord<RecordingStatus>({ recording: false, standby: false, replay: false, saving: false }),
  );
  bridge.handle("video_recovery_notices", () => []);
  bridge.handle("app_theme", () => "dark");
  bridge.handle("get_settings", () =>
    partialRecord<AppSettings>({ language: "en", video_capture_enabled: true, save_slot: 1, ...settings }),
  );
  bridge.handle("list_library_subfolders", () => []);
  bridge.handleService("plugin:window|is_maximized", () => false);
}

/** Lets pending command answers land. */
export const flush = () => act(async () => {});

/**
 * Registers the set-up every main-page component test shares: no media
 * queries, an empty local storage, a fake bridge that
 * answers the start-up calls, English; torn down after each test.
 * `onBridge` receives each test's bridge.
 */
export function installMainPageTestHooks(onBridge: (bridge: FakeBridge) => void): void {
  let bridge: FakeBridge | null = null;
  beforeAll(stubMatchMedia);
  beforeEach(() => {
    localStorage.clear();
    bridge = installFakeBridge();
    answerStartup(bridge);
    setLang("en");
    onBridge(bridge);
  });
  afterEach(() => {
    cleanup();
    bridge?.uninstall();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
}

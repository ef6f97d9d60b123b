// Shared set-up of the settings view's tests: the default record as the
// back end writes it, a fake bridge answering the view's opening queries,
// English texts, and a view rendered over them.
import { act, cleanup, render } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { AppSettings } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { stubMatchMedia } from "../shell/testSupport";
import { SettingsView } from "./SettingsView";

const DEFAULTS: AppSettings = JSON.parse(
  readFileSync(resolve(__dirname, "../../tests/fixtures/settings/default_compact.json"), "utf8"),
);

export function defaultRecord(keys: Partial<AppSettings> = {}): AppSettings {
  return { ...structuredClone(DEFAULTS), ...keys };
}

export const flush = () => act(async () => {});

/** Moves the fake clock and lets the promises it released settle. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await flush();
}

/** A fake bridge for each test, English, and an empty local storage. */
export function installSettingsTestHooks(onBridge: (bridge: FakeBridge) => void): void {
  let bridge: FakeBridge;
  beforeEach(() => {
    localStorage.clear();
    setLang("en");
    stubMatchMedia();
    bridge = installFakeBridge();
    onBridge(bridge);
  });
  afterEach(() => {
    cleanup();
    bridge.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}

/** Answers the queries of an opening view; the record is `record`. */
export function answerOpening(bridge: FakeBridge, record: AppSettings = defaultRecord()): { saved: AppSettings[] } {
  const saved: AppSettings[] = [];
  bridge.handle("get_settings", () => structuredClone(record));
  bridge.handle("save_settings", ({ settings }) => {
    saved.push(settings as AppSettings);
    return null;
  });
  bridge.handle("app_build_info", () => ({ version: "2.0.5", build_unix: 0, demo: false, beta: false }));
  bridge.handle("get_hotkey_conflicts", () => []);
  bridge.handle("get_autostart", () => false);
  return { saved };
}

export async function renderView() {
  const view = render(<SettingsView />);
  await flush();
  await flush();
  return view;
}

export const saves = (bridge: FakeBridge) => bridge.calls.filter((c) => c.command === "save_settings");

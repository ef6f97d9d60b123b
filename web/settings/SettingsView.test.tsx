import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView, saves } from "./testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

const switchNamed = (name: string) => screen.getByRole("switch", { name: new RegExp(name) });
const isOn = (element: HTMLElement) => element.getAttribute("aria-checked") === "true";

describe("the working copy and its automatic save", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  });

  test("an untouched view sends no save, however long it stays open", async () => {
    answerOpening(bridge);
    await renderView();
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    await advance(5000);
    expect(saves(bridge)).toEqual([]);
  });

  test("changes within half a second are saved once, whole, with the state after the last one", async () => {
    const { saved } = answerOpening(bridge, defaultRecord({ auto_clipboard: true, clipboard_paste_auto: false }));
    await renderView();
    fireEvent.click(screen.getByRole("tab", { name: "Clipboard" }));
    fireEvent.click(switchNamed("Copy to the clipboard automatically"));
    await advance(200);
    fireEvent.click(switchNamed("Paste automatically on selection"));
    await advance(200);
    fireEvent.click(switchNamed("Record clipboard history"));
    await advance(499);
    expect(saved).toEqual([]);
    await advance(1);
    expect(saved).toHaveLength(1);
    // The whole record travels, keys without a control among them.
    expect(saved[0]).toEqual({
      ...defaultRecord({ auto_clipboard: true, clipboard_paste_auto: false }),
      auto_clipboard: false,
      clipboard_paste_auto: true,
      clipboard_history_enabled: !defaultRecord().clipboard_history_enabled,
    });
    expect(screen.getByRole("status").textContent).toBe("Saved automatically");
    await advance(2500);
    expect(screen.getByRole("status").textContent).toMatch(/saved automatically — there is no Save button/);
  });

  test("a failed save keeps the edit, shows the failure until a later save succeeds, and saves the whole copy again", async () => {
    answerOpening(bridge);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    const sent: boolean[] = [];
    bridge.handle("save_settings", ({ settings }) => {
      sent.push((settings as { auto_clipboard: boolean }).auto_clipboard);
      if (fail) throw new Error("settings.json: read-only file system");
      return null;
    });
    await renderView();
    fireEvent.click(screen.getByRole("tab", { name: "Clipboard" }));
    const autoCopy = () => switchNamed("Copy to the clipboard automatically");
    fireEvent.click(autoCopy());
    await advance(500);
    expect(error).toHaveBeenCalledWith("Failed to save settings:", "settings.json: read-only file system");
    expect(screen.getByRole("status").textContent).toBe("Could not save. Please try again in a moment.");
    expect(isOn(autoCopy())).toBe(false);
    await advance(5000);
    expect(screen.getByRole("status").textContent).toMatch(/Could not save/);
    fail = false;
    fireEvent.click(switchNamed("Record clipboard history"));
    await advance(500);
    expect(sent).toEqual([false, false]);
    expect(screen.getByRole("status").textContent).toBe("Saved automatically");
  });

  test("a re-read while a save waits cancels that save and shows the back end's value", async () => {
    const record = defaultRecord({ capture_dock: false });
    answerOpening(bridge, record);
    await renderView();
    fireEvent.click(screen.getByRole("tab", { name: "Capture & saving" }));
    fireEvent.click(switchNamed("Quick Tray"));
    await advance(300);
    bridge.handle("get_settings", () => ({ ...record, capture_dock: false, feedback_flash: true }));
    act(() => bridge.emit("settings-changed-live", { key: "feedback_flash" }));
    await flush();
    await advance(2000);
    expect(saves(bridge)).toEqual([]);
    expect(isOn(switchNamed("Quick Tray"))).toBe(false);
    expect(isOn(switchNamed("Flash the screen on capture"))).toBe(true);
  });

  test("hotkeys the shortcut sheet saved show at once, with those the back end could not register", async () => {
    const record = defaultRecord();
    answerOpening(bridge, record);
    await renderView();
    bridge.handle("get_settings", () => ({ ...record, hotkeys: { ...record.hotkeys, timed: "Ctrl+Alt+KeyT" } }));
    bridge.handle("get_hotkey_conflicts", () => ["timed"]);
    act(() => void window.dispatchEvent(new Event("ov-hotkeys-changed")));
    await flush();
    await advance(400);
    const row = document.querySelector('tr[data-action="timed"]')!;
    expect(row.textContent).toContain("Ctrl + Alt + T");
    expect(row.textContent).toContain("Unavailable");
    await advance(2000);
    expect(saves(bridge)).toEqual([]);
  });

  test("an edit still waiting when the view closes is sent at once", async () => {
    const { saved } = answerOpening(bridge);
    const view = await renderView();
    fireEvent.click(screen.getByRole("tab", { name: "Clipboard" }));
    fireEvent.click(switchNamed("Copy to the clipboard automatically"));
    await advance(100);
    view.unmount();
    await flush();
    expect(saved).toHaveLength(1);
    expect(saved[0].auto_clipboard).toBe(!defaultRecord().auto_clipboard);
  });

  test("after a save the conflicts are asked again 400 ms later and marked on their rows", async () => {
    answerOpening(bridge);
    await renderView();
    bridge.handle("get_hotkey_conflicts", () => ["region"]);
    fireEvent.click(switchNamed("Tell me when a program holds the keyboard"));
    await advance(500);
    const before = bridge.calls.filter((c) => c.command === "get_hotkey_conflicts").length;
    await advance(399);
    expect(bridge.calls.filter((c) => c.command === "get_hotkey_conflicts")).toHaveLength(before);
    await advance(1);
    const row = document.querySelector('tr[data-action="region"]') as HTMLElement;
    expect(within(row).getByText("Unavailable")).toBeTruthy();
  });
});

describe("opening", () => {
  test("a failed load leaves the loading text and says why on the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handle("get_settings", () => {
      throw new Error("poisoned lock: another task failed inside");
    });
    await renderView();
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(error).toHaveBeenCalledWith("Failed to load settings:", "poisoned lock: another task failed inside");
  });

  test.each([
    [0, "Version 2.0.5"],
    [1767225600, /^Version 2\.0\.5 \(build \d{4}\/\d{2}\/\d{2} \d{2}:\d{2}\)$/],
  ])("build time %s shows %s", async (buildUnix, shown) => {
    answerOpening(bridge);
    bridge.handle("app_build_info", () => ({ version: "2.0.5", build_unix: buildUnix, demo: false, beta: false }));
    await renderView();
    expect(screen.getByText(shown)).toBeTruthy();
  });

  test("license notices that cannot be opened are told in the application's box", async () => {
    answerOpening(bridge);
    bridge.handle("open_third_party_notices", () => {
      throw "License notices file not found";
    });
    const told: unknown[] = [];
    bridge.handleService("plugin:dialog|message", (args) => {
      told.push(args);
      return true;
    });
    await renderView();
    fireEvent.click(screen.getByRole("button", { name: "Third-party licenses" }));
    await flush();
    expect(told).toEqual([
      { message: "Couldn't open the license notices: License notices file not found", title: "Orvane", kind: "error" },
    ]);
  });

  test("a stored Video tab with recording off opens General", async () => {
    localStorage.setItem("ui.settingsTab", "video");
    answerOpening(bridge, defaultRecord({ video_capture_enabled: false }));
    await renderView();
    expect(screen.queryByRole("tab", { name: "Video" })).toBeNull();
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    expect(localStorage.getItem("ui.settingsTab")).toBe("general");
  });
});

describe("tabs and search over the drawn cards", () => {
  const shownTitles = () =>
    [...document.querySelectorAll("section.card")]
      .filter((c) => !c.classList.contains("t-hide") && !c.classList.contains("s-hide"))
      .map((c) => c.querySelector("h2")!.textContent);

  test("a tab shows its own cards; a search spans every tab and Esc brings the tab back", async () => {
    answerOpening(bridge);
    await renderView();
    fireEvent.click(screen.getByRole("tab", { name: "Clipboard" }));
    expect(shownTitles()).toEqual(["Clipboard", "Secret snippets"]);
    const search = screen.getByRole("searchbox");
    fireEvent.change(search, { target: { value: "ＰＮＧ" } });
    await flush();
    expect(shownTitles()).toEqual(["Image format"]);
    expect(screen.getByText("1 matching section")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Clipboard" }).getAttribute("aria-selected")).toBe("false");
    fireEvent.keyDown(search, { key: "Escape" });
    await flush();
    expect(shownTitles()).toEqual(["Clipboard", "Secret snippets"]);
    expect(document.querySelectorAll(".s-hit, .s-hide")).toHaveLength(0);
  });

  test("a query that matches one row of a card shows only that row, marked", async () => {
    answerOpening(bridge);
    await renderView();
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "loupe" } });
    await flush();
    expect(shownTitles()).toEqual(["Region selection"]);
    const card = screen.getByRole("heading", { name: "Region selection" }).parentElement!;
    const rows = [...card.children].filter((r) => r.tagName !== "H2" && !r.classList.contains("s-hide"));
    expect(rows).toHaveLength(1);
    expect(rows[0].classList.contains("s-hit")).toBe(true);
  });

  test("a query with no match says so", async () => {
    answerOpening(bridge);
    await renderView();
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zzzqqq" } });
    await flush();
    expect(screen.getByText("No matches")).toBeTruthy();
    expect(screen.getByText("No settings matched. Try a different keyword.")).toBeTruthy();
  });
});

test("no English note runs two sentences together, on any tab", async () => {
  answerOpening(bridge);
  bridge.handle("printscreen_status", () => ({ available: true, snipping_enabled: false }));
  await renderView();
  const runTogether: string[] = [];
  for (const tab of screen.getAllByRole("tab")) {
    fireEvent.click(tab);
    await flush();
    for (const note of document.querySelectorAll(".settings-view p")) {
      const text = note.textContent ?? "";
      if (/[a-z][.!?][A-Z]/.test(text)) runTogether.push(`${tab.textContent}: ${text}`);
    }
  }
  expect(runTogether).toEqual([]);
});

test("no slider repeats the sub-heading above it, on any tab", async () => {
  answerOpening(bridge);
  await renderView();
  const repeated: string[] = [];
  for (const tab of screen.getAllByRole("tab")) {
    fireEvent.click(tab);
    await flush();
    for (const field of document.querySelectorAll(".settings-view .settings-field")) {
      const heading = field.querySelector("h3")?.textContent;
      for (const label of field.querySelectorAll(".settings-slider-label"))
        if (heading && label.textContent === heading) repeated.push(`${tab.textContent}: ${heading}`);
    }
  }
  expect(repeated).toEqual([]);
});

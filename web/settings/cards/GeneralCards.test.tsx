import { act, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { getLang } from "../../shell/i18n";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";
import { exportFileName } from "./GeneralCards";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

const card = (title: string) => screen.getByRole("heading", { name: title }).parentElement!;

test("the export name carries the UTC date, which differs from the local one near midnight", () => {
  expect(exportFileName(new Date("2026-03-31T23:30:00Z"))).toBe("orvane-settings-2026-03-31.json");
  expect(exportFileName(new Date("2026-04-01T00:10:00+09:00"))).toBe("orvane-settings-2026-03-31.json");
});

test("a refused import shows the back end's text and keeps every control", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  const { saved } = answerOpening(bridge, defaultRecord({ theme: "dark" }));
  bridge.chooseFiles(["/tmp/not-settings.json"]);
  bridge.handleService("plugin:dialog|message", () => true);
  bridge.handle("import_settings", () => {
    throw new Error("Not a valid settings file: expected value at line 1 column 1");
  });
  await renderView();
  act(() => within(card("Settings backup")).getByRole("button", { name: "Import settings" }).click());
  await flush();
  await flush();
  expect(
    within(card("Settings backup")).getByText("Import failed: Not a valid settings file: expected value at line 1 column 1"),
  ).toBeTruthy();
  const active = within(card("Theme")).getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true");
  expect(active.map((b) => b.textContent)).toEqual(["Dark"]);
  await advance(1000);
  expect(saved).toEqual([]);
});

test("an import takes the imported record without saving it back", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  const { saved } = answerOpening(bridge, defaultRecord({ theme: "dark" }));
  bridge.chooseFiles(["/tmp/exported.json"]);
  bridge.handleService("plugin:dialog|message", () => true);
  bridge.handle("import_settings", () => defaultRecord({ theme: "rose" }));
  await renderView();
  act(() => within(card("Settings backup")).getByRole("button", { name: "Import settings" }).click());
  await flush();
  await flush();
  expect(within(card("Settings backup")).getByText("Settings imported")).toBeTruthy();
  // The back end reads only a file handed over: the dialog's token goes back.
  expect(bridge.calls.filter((c) => c.command === "import_settings").map((c) => c.args)).toEqual([
    { path: "/tmp/exported.json", token: "chosen-token" },
  ]);
  const active = within(card("Theme")).getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true");
  expect(active.map((b) => b.textContent)).toEqual(["Rose"]);
  await advance(1000);
  expect(saved).toEqual([]);
});

test("an export writes where the save dialog pointed, with its hand-over, and a cancel writes nothing", async () => {
  answerOpening(bridge, defaultRecord());
  bridge.handle("export_settings", () => null);
  await renderView();
  const exportButton = () => within(card("Settings backup")).getByRole("button", { name: "Export settings" });
  bridge.chooseSaveTarget(null);
  act(() => exportButton().click());
  await flush();
  bridge.chooseSaveTarget("/home/u/backup.json", "t-save");
  act(() => exportButton().click());
  await flush();
  await flush();
  expect(bridge.calls.filter((c) => c.command === "export_settings").map((c) => c.args)).toEqual([
    { path: "/home/u/backup.json", token: "t-save" },
  ]);
  expect(within(card("Settings backup")).getByText("Settings exported")).toBeTruthy();
});

test("choosing Japanese switches the texts as soon as they have arrived", async () => {
  // Compiled beforehand, as the built page has it ready in its chunk: the
  // test runner's first compile of the catalogue outlasts the save's delay.
  await import("../../shell/i18n/ja");
  answerOpening(bridge, defaultRecord({ language: "en" }));
  await renderView();
  act(() => within(card("言語 / Language")).getByRole("button", { name: "日本語" }).click());
  expect(await screen.findByRole("heading", { name: "テーマ" }, { timeout: 10_000 })).toBeTruthy();
  expect(getLang()).toBe("ja");
});

test("start-up follows the tray's switch, and a refused change shows the real state", async () => {
  answerOpening(bridge);
  let enabled = false;
  bridge.handle("get_autostart", () => enabled);
  bridge.handle("set_autostart", () => {
    throw new Error("not available yet");
  });
  await renderView();
  const startup = () => card("Startup and window");
  expect(within(startup()).queryByRole("switch", { name: /Start quietly/ })).toBeNull();
  act(() => bridge.emit("autostart-changed", true));
  expect(within(startup()).getByRole("switch", { name: /Start quietly/ })).toBeTruthy();
  enabled = true;
  act(() => within(startup()).getByRole("switch", { name: /Start when you log in/ }).click());
  await flush();
  expect(within(startup()).getByRole("switch", { name: /Start when you log in/ }).getAttribute("aria-checked")).toBe("true");
});

test("the tray's left click is described as what this desktop does, with no choice it cannot carry out", async () => {
  answerOpening(bridge, defaultRecord({ tray_left_click: "region_capture" }));
  await renderView();
  const startup = card("Startup and window");
  expect(within(startup).queryByLabelText("Left-click on the tray icon")).toBeNull();
  expect(within(startup).queryByText("Take a screenshot (region)")).toBeNull();
  expect(within(startup).getByText(/a left click on the tray icon opens its menu, as a right click does/)).toBeTruthy();
});

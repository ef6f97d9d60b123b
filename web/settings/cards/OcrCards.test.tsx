import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";
import { usageText } from "./OcrCards";
import { setLang } from "../../shell/i18n";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

const KEY = "sk-live-7f3a9c2e-DO-NOT-LEAK";
const card = () => screen.getByRole("heading", { name: "Translation engine" }).parentElement!;
const keyField = () => within(card()).getByLabelText("API key") as HTMLInputElement;

test("a typed key reaches set_translate_key and nothing else: no save, no storage, no text, no console line", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  const logs: unknown[][] = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logs.push(args));
  }
  const { saved } = answerOpening(bridge, defaultRecord({ translate_engine: "deepl" }));
  let stored = false;
  bridge.handle("has_translate_key", () => stored);
  bridge.handle("set_translate_key", ({ key }) => {
    if (key === KEY) throw new Error("the credential store is locked");
    stored = key !== "";
    return null;
  });
  bridge.handle("deepl_usage", () => ({ count: 10, limit: 500000 }));
  bridge.handle("test_translate_key", () => "Hello → こんにちは");
  await renderView();
  act(() => screen.getByRole("tab", { name: "Integrations & tools" }).click());
  fireEvent.change(keyField(), { target: { value: KEY } });
  act(() => within(card()).getByRole("button", { name: "Save" }).click());
  await flush();
  // A refusal is shown without the key in it, and the field keeps it for another try.
  expect(within(card()).getByText(/Could not save: the credential store is locked/)).toBeTruthy();
  fireEvent.change(keyField(), { target: { value: "other" } });
  act(() => within(card()).getByRole("button", { name: "Save" }).click());
  await flush();
  expect(within(card()).getByText(/✓ Key saved/)).toBeTruthy();
  expect(keyField().value).toBe("");
  act(() => within(card()).getByRole("button", { name: "Test connection" }).click());
  await flush();
  await advance(1000);

  const keyCalls = bridge.calls.filter((c) => JSON.stringify(c.args).includes(KEY));
  expect(keyCalls.map((c) => c.command)).toEqual(["set_translate_key"]);
  expect(saved.length).toBeGreaterThan(0);
  expect(JSON.stringify(saved)).not.toContain(KEY);
  expect(document.body.textContent).not.toContain(KEY);
  expect(JSON.stringify(logs)).not.toContain(KEY);
  expect(JSON.stringify({ ...localStorage })).not.toContain(KEY);
});

test("switching the engine clears a half-typed key and the last message; LibreTranslate tests without a key", async () => {
  answerOpening(bridge, defaultRecord({ translate_engine: "deepl" }));
  bridge.handle("has_translate_key", () => false);
  bridge.handle("test_translate_key", () => "ok");
  await renderView();
  const test = () => within(card()).getByRole("button", { name: "Test connection" }) as HTMLButtonElement;
  expect(test().disabled).toBe(true);
  fireEvent.change(keyField(), { target: { value: "half" } });
  fireEvent.change(within(card()).getByRole("combobox", { name: "Engine:" }), { target: { value: "libre" } });
  await flush();
  expect(keyField().value).toBe("");
  expect(keyField().placeholder).toBe("API key (optional)");
  expect(within(card()).getByText("○ No key (optional)")).toBeTruthy();
  expect(test().disabled).toBe(false);
  expect((within(card()).getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(true);
});

test.each([
  ["a limit of 0 shows no percentage", { count: 1234, limit: 0 }, "1,234 / — characters", null],
  ["90 % is reached", { count: 450000, limit: 500000 }, "450,000 / 500,000 characters（90.0%）", 90],
  ["a small use", { count: 12, limit: 500000 }, "12 / 500,000 characters（0.0%）", 0.0024],
])("usage: %s", (_, usage, text, percent) => {
  const shown = usageText(usage, "en-US", "characters");
  expect(shown.text).toBe(text);
  if (percent === null) expect(shown.percent).toBeNull();
  else expect(shown.percent).toBeCloseTo(percent, 4);
});

test("the usage bar turns to the danger colour from 90 %", async () => {
  answerOpening(bridge, defaultRecord({ translate_engine: "deepl" }));
  bridge.handle("has_translate_key", () => true);
  bridge.handle("deepl_usage", () => ({ count: 450000, limit: 500000 }));
  await renderView();
  await flush();
  expect(document.querySelector(".settings-usage-fill.is-danger")).not.toBeNull();
});

test("the OCR card lists the languages, or says that none is installed", async () => {
  answerOpening(bridge);
  let languages = ["eng", "jpn"];
  bridge.handle("ocr_languages", () => languages);
  await renderView();
  const ocr = screen.getByRole("heading", { name: "Text recognition (OCR)" }).parentElement!;
  expect(within(ocr).getByText("jpn")).toBeTruthy();
  languages = [];
  act(() => within(ocr).getByRole("button", { name: "Reload" }).click());
  await flush();
  expect(within(ocr).getByText("No OCR language found — no recognition data is installed.")).toBeTruthy();
});

test("the recognition languages are named in the interface's language, by their tags", async () => {
  answerOpening(bridge);
  bridge.handle("ocr_languages", () => ["English (United States) (en-US)", "Japanese (ja)", "Japanese (vertical) (ja-vert)", "myscript"]);
  await renderView();
  act(() => screen.getByRole("tab", { name: "Integrations & tools" }).click());
  const shown = () => [...document.querySelectorAll(".settings-lang")].map((e) => e.textContent);
  expect(shown()).toEqual(["English (United States) (en-US)", "Japanese (ja)", "Japanese, vertical (ja-vert)", "myscript"]);
  await act(async () => setLang("ja"));
  await flush();
  expect(shown()).toEqual(["英語 (アメリカ合衆国) (en-US)", "日本語 (ja)", "日本語（縦書き） (ja-vert)", "myscript"]);
});

test("the service's links take the theme's accent for text, not the engine's blue, on the dark theme", async () => {
  const { readFileSync } = await import("node:fs");
  const { dirname, resolve } = await import("node:path");
  // The main page's stylesheets as the bundler joins them, imports in place.
  const inlined = (file: string): string =>
    readFileSync(file, "utf8").replace(/@import "([^"]+)";/g, (_, name: string) => inlined(resolve(dirname(file), name)));
  const style = document.createElement("style");
  style.textContent = ["shell/base.css", "shell/controls.css"].map((f) => inlined(resolve(process.cwd(), f))).join("\n");
  document.head.appendChild(style);
  document.documentElement.setAttribute("data-theme", "dark");
  try {
    answerOpening(bridge, defaultRecord({ translate_engine: "deepl" }));
    bridge.handle("has_translate_key", () => false);
    await renderView();
    act(() => screen.getByRole("tab", { name: "Integrations & tools" }).click());
    const links = [...card().querySelectorAll("a[href]")];
    expect(links.length).toBeGreaterThan(0);
    for (const link of links) expect(getComputedStyle(link).color, link.textContent ?? "").toBe("var(--accent-text)");
  } finally {
    style.remove();
    document.documentElement.removeAttribute("data-theme");
  }
});

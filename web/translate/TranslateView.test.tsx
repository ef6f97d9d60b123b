import { act, fireEvent, render, screen } from "@testing-library/react";
import type { AppSettings } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks, partialRecord } from "../shell/testSupport";
import { countText, swapped } from "./model";
import { TranslateView } from "./TranslateView";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name);

function settings(over: Partial<AppSettings>) {
  bridge.handle("get_settings", () => partialRecord<AppSettings>({ translate_target_lang: "JA", translate_engine: "deepl", libre_url: "", ...over }));
}

async function mount() {
  render(<TranslateView />);
  await flush();
  return {
    input: screen.getByRole("textbox", { name: "Source" }) as HTMLTextAreaElement,
    output: screen.getByRole("textbox", { name: "Translation" }) as HTMLTextAreaElement,
    run: screen.getByRole("button", { name: "Translate" }),
    source: screen.getByRole("combobox", { name: "Source language" }) as HTMLSelectElement,
    target: screen.getByRole("combobox", { name: "Target language" }) as HTMLSelectElement,
  };
}

test("counters: a, space, b and a line feed are 4 characters, 2 without spaces, 2 words, 2 lines", () => {
  expect(countText("a b\n")).toEqual({ chars: 4, noSpace: 2, words: 2, lines: 2 });
  expect(countText("")).toEqual({ chars: 0, noSpace: 0, words: 0, lines: 0 });
  expect(countText("　\t")).toEqual({ chars: 2, noSpace: 0, words: 0, lines: 1 });
  expect(countText("日本語 😀")).toEqual({ chars: 5, noSpace: 4, words: 2, lines: 1 });
});

test("swap maps the languages and exchanges the texts only when a translation is shown", () => {
  const base = { source: "", target: "JA", detected: "EN", input: "Hello", output: "こんにちは" };
  expect(swapped(base)).toEqual({ source: "JA", target: "EN-US", detected: null, input: "こんにちは", output: "Hello" });
  expect(swapped({ ...base, detected: null, output: "" })).toEqual({ source: "JA", target: "JA", detected: null, input: "Hello", output: "" });
  expect(swapped({ ...base, target: "ZH-HANT" }).source).toBe("ZH");
  expect(swapped({ ...base, target: "EN-GB", source: "PT" })).toMatchObject({ source: "EN", target: "PT-BR" });
});

test("a run sends the text unchanged with the picked languages and shows the translation and the detected language", async () => {
  settings({ translate_target_lang: "EN-GB" });
  bridge.handle("has_translate_key", () => true);
  bridge.handle("translate_text", () => ({ text: "Bonjour", detected_source: "JA" }));
  const v = await mount();
  expect(v.target.value).toBe("EN-GB");
  expect(v.run).toHaveProperty("disabled", true);
  fireEvent.change(v.input, { target: { value: "  こんにちは\n" } });
  fireEvent.keyDown(v.input, { key: "Enter", ctrlKey: true });
  await flush();
  expect(callsOf("translate_text").map((c) => c.args)).toEqual([{ text: "  こんにちは\n", targetLang: "EN-GB", sourceLang: null }]);
  expect(v.output.value).toBe("Bonjour");
  expect(screen.getByText("Detected: Japanese")).toBeTruthy();

  fireEvent.change(v.source, { target: { value: "FR" } });
  fireEvent.click(v.run);
  await flush();
  expect(callsOf("translate_text")[1].args).toMatchObject({ sourceLang: "FR" });
  expect(screen.queryByText(/^Detected:/)).toBeNull();
});

test("a blank input never runs and a failure shows in the error notice", async () => {
  settings({});
  bridge.handle("has_translate_key", () => true);
  bridge.handle("translate_text", () => Promise.reject("Too many requests. Wait a moment and try again."));
  const v = await mount();
  fireEvent.change(v.input, { target: { value: " \n " } });
  fireEvent.keyDown(v.input, { key: "Enter", ctrlKey: true });
  await flush();
  expect(callsOf("translate_text")).toHaveLength(0);
  fireEvent.change(v.input, { target: { value: "Hi" } });
  await act(async () => fireEvent.click(v.run));
  await flush();
  expect(screen.getByRole("alert").textContent).toBe("⚠ Too many requests. Wait a moment and try again.");
  expect(v.run).toHaveProperty("disabled", false);
});

test("the not-ready notice names the missing key or the missing server address", async () => {
  settings({ translate_engine: "google" });
  bridge.handle("has_translate_key", () => false);
  await mount();
  expect(screen.getByRole("status").textContent).toBe(
    "⚠ Google Translate / Cloud Translation (free tier: 500K characters/month) is not set up yet. Add an API key under Settings → Translation engine",
  );
  expect(callsOf("has_translate_key").map((c) => c.args)).toEqual([{ engine: "google" }]);
});

test("LibreTranslate without a server address is not ready but can still run", async () => {
  settings({ translate_engine: "libre", libre_url: "   " });
  const v = await mount();
  expect(screen.getByRole("status").textContent).toContain("Add the instance URL");
  expect(callsOf("has_translate_key")).toHaveLength(0);
  fireEvent.change(v.input, { target: { value: "x" } });
  expect(v.run).toHaveProperty("disabled", false);
});

import { act, render } from "@testing-library/react";
import {
  createLanguageStore,
  detectLang,
  lookup,
  useLang,
  useT,
  type LanguageHost,
  type LanguageStore,
} from "./index";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (k) => items.get(k) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (k) => void items.delete(k),
    setItem: (k, v) => void items.set(k, String(v)),
  };
}

function host(storage: Storage | (() => never), languages: readonly string[] = [], language = ""): LanguageHost {
  return {
    get localStorage() {
      return typeof storage === "function" ? storage() : storage;
    },
    navigator: { languages, language },
    document,
    addEventListener: () => {},
  };
}

describe("language at page load", () => {
  test.each([
    ["en", "en"],
    ["ja", "ja"],
    ["EN", "ja"],
    ["", "ja"],
    ["fr", "ja"],
  ])("a stored %j gives %s and is left as it is", (stored, lang) => {
    const storage = memoryStorage({ "ui.lang": stored });
    const store = createLanguageStore(host(storage, ["en-US"]));
    expect(store.getLang()).toBe(lang);
    expect(storage.getItem("ui.lang")).toBe(stored);
    expect(document.documentElement.lang).toBe(lang);
  });

  test.each([
    [["en-US", "ja-JP"], "", "ja"],
    [["en-US", "de-DE"], "", "en"],
    [[], "JA", "ja"],
    [["", "en"], "", "en"],
  ])("with nothing stored, preferred languages %j + %j give %s and store it", (languages, language, lang) => {
    const storage = memoryStorage();
    const store = createLanguageStore(host(storage, languages, language));
    expect(store.getLang()).toBe(lang);
    expect(storage.getItem("ui.lang")).toBe(lang);
  });

  test("an unreadable store gives the detected language and stores nothing", () => {
    const store = createLanguageStore(
      host(() => {
        throw new DOMException("denied", "SecurityError");
      }, ["en-GB"]),
    );
    expect(store.getLang()).toBe("en");
    expect(() => store.setLang("ja")).not.toThrow();
    expect(store.getLang()).toBe("ja");
  });

  test("unreadable preferred languages mean Japanese", () => {
    const navigator = {
      get languages(): readonly string[] {
        throw new Error("no");
      },
    };
    expect(detectLang(navigator)).toBe("ja");
  });
});

describe("lookup", () => {
  test.each([
    ["ja", "app.library.count", { count: 3 }, "3 件"],
    ["en", "app.library.count", { count: 3 }, "3 items"],
    ["en", "app.library.count", undefined, "{count} items"],
    ["en", "app.update.available", {}, "Version {version} is available"],
    ["en", "app.update.available", { version: 0 }, "Version 0 is available"],
    ["en", "app.update.available", { version: "" }, "Version  is available"],
    ["en", "ui.slider.inputTitle", { min: 1, max: 9, extra: 2 }, "Type a value (1–9)"],
    ["en", "ui.slider.inputTitle", { min: 1 }, "Type a value (1–{max})"],
    ["ja", "no.such.key", { count: 1 }, "no.such.key"],
    ["en", "no.such.{key}", { key: "x" }, "no.such.{key}"],
  ] as const)("%s %s %j", (lang, key, params, text) => {
    expect(lookup(lang, key, params)).toBe(text);
  });

  test("a placeholder is filled only from the parameters' own properties", () => {
    const tables = { ja: { k: "{toString}{a}" }, en: {} };
    expect(lookup("en", "k", Object.create({ a: "inherited" }), tables)).toBe("{toString}{a}");
  });

  test("an English text that is missing falls back to Japanese; an empty one is kept", () => {
    const tables = { ja: { a: "日本語 {n}", b: "空でない" }, en: { b: "" } };
    expect(lookup("en", "a", { n: 1 }, tables)).toBe("日本語 1");
    expect(lookup("en", "b", undefined, tables)).toBe("");
  });
});

function counted(store: LanguageStore) {
  const renders = { count: 0 };
  function Probe() {
    const t = useT(store);
    const lang = useLang(store);
    renders.count += 1;
    return (
      <span>
        {lang}:{t("common.save")}
      </span>
    );
  }
  const view = render(<Probe />);
  return { renders, text: () => view.container.textContent };
}

describe("language changes", () => {
  beforeEach(() => localStorage.clear());

  test("setLang stores the language, re-renders once and ignores a repeat", () => {
    localStorage.setItem("ui.lang", "ja");
    const store = createLanguageStore(window);
    const { renders, text } = counted(store);
    expect(text()).toBe("ja:保存");
    const before = renders.count;
    act(() => store.setLang("en"));
    act(() => store.setLang("en"));
    expect(renders.count).toBe(before + 1);
    expect(text()).toBe("en:Save");
    expect(localStorage.getItem("ui.lang")).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  test("a change of ui.lang in another window re-renders this one once, without writing back", () => {
    localStorage.setItem("ui.lang", "ja");
    const store = createLanguageStore(window);
    const { renders, text } = counted(store);
    const before = renders.count;
    const fromOtherWindow = (key: string | null, newValue: string | null) =>
      act(() => void window.dispatchEvent(new StorageEvent("storage", { key, newValue })));

    fromOtherWindow("ui.lang", "en");
    fromOtherWindow("ui.lang", "en");
    fromOtherWindow("ui.theme", "ja");
    expect(renders.count).toBe(before + 1);
    expect(text()).toBe("en:Save");
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem("ui.lang")).toBe("ja");

    fromOtherWindow("ui.lang", null);
    expect(text()).toBe("ja:保存");
    expect(renders.count).toBe(before + 2);
  });
});

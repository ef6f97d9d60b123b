import { act, render } from "@testing-library/react";
import { en } from "./en";
import {
  createLanguageStore,
  detectLang,
  lookup,
  useLang,
  useT,
  type Catalogue,
  type CatalogueLoaders,
  type Lang,
  type LanguageHost,
  type LanguageStore,
} from "./index";
import { ja } from "./ja";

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
  ])("with nothing stored, preferred languages %j + %j give %s and store nothing", (languages, language, lang) => {
    const storage = memoryStorage();
    const store = createLanguageStore(host(storage, languages, language));
    expect(store.getLang()).toBe(lang);
    expect(storage.getItem("ui.lang")).toBeNull();
  });

  test("a window that starts while another stores the chosen language leaves the choice", () => {
    const storage = memoryStorage();
    // The other window writes its choice just after this one read the empty store.
    const racing: Storage = {
      ...storage,
      getItem: (k) => {
        const value = storage.getItem(k);
        storage.setItem("ui.lang", "ja");
        return value;
      },
    };
    expect(createLanguageStore(host(racing, ["en-US"])).getLang()).toBe("en");
    expect(storage.getItem("ui.lang")).toBe("ja");
  });

  test("an unreadable store gives the detected language and stores nothing", async () => {
    const store = createLanguageStore(
      host(() => {
        throw new DOMException("denied", "SecurityError");
      }, ["en-GB"]),
      instantLoaders(),
    );
    expect(store.getLang()).toBe("en");
    await store.setLang("ja");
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
    ["en", "app.library.count", { count: 1 }, "1 item"],
    ["en", "app.library.count", { count: 0 }, "0 items"],
    ["ja", "app.library.count", { count: 1 }, "1 件"],
    ["en", "library.toast.deleted", { count: 1 }, "Deleted 1 item"],
    ["en", "misc.translate.charStats", { noSpace: 1, words: 1, lines: 1 }, "1 without spaces · 1 word · 1 line"],
    ["en", "misc.translate.charStats", { noSpace: 9, words: 2, lines: 3 }, "9 without spaces · 2 words · 3 lines"],
    ["en", "app.update.available", {}, "Version {version} is available"],
    ["en", "app.update.available", { version: 0 }, "Version 0 is available"],
    ["en", "app.update.available", { version: "" }, "Version  is available"],
    ["en", "ui.slider.inputTitle", { min: 1, max: 9, extra: 2 }, "Type a value (1–9)"],
    ["en", "ui.slider.inputTitle", { min: 1 }, "Type a value (1–{max})"],
    ["ja", "no.such.key", { count: 1 }, "no.such.key"],
    ["en", "no.such.{key}", { key: "x" }, "no.such.{key}"],
  ] as const)("%s %s %j", (lang, key, params, text) => {
    expect(lookup(lang, key, params, { ja, en })).toBe(text);
  });

  test.each([
    [0, "no files in /tmp"],
    [1, "1 file in /tmp"],
    [2, "2 files in /tmp"],
    ["7", "7 files in /tmp"],
    [undefined, "{n} files in /tmp"],
  ])("a plural block picks its form by the number %j", (n, text) => {
    const tables = { ja: { k: "x" }, en: { k: "{n, plural, =0 {no files in {dir}} one {# file in {dir}} other {# files in {dir}}}" } };
    expect(lookup("en", "k", n === undefined ? { dir: "/tmp" } : { n, dir: "/tmp" }, tables)).toBe(text);
  });

  test("a plural block that is never closed stays as it stands", () => {
    const tables = { ja: { k: "{n, plural, one {# file} other {# files}" }, en: {} };
    expect(lookup("ja", "k", { n: 1 }, tables)).toBe("{n, plural, one {# file} other {# files}");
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

const SAVE: Record<Lang, Catalogue> = { ja: { "common.save": "保存" }, en: { "common.save": "Save" } };

/** Lets every promise already resolved run its callbacks. */
const settled = () => new Promise((done) => setTimeout(done, 0));

/** Catalogues that arrive as soon as they are asked for. */
function instantLoaders(): CatalogueLoaders {
  return { ja: async () => SAVE.ja, en: async () => SAVE.en };
}

/** Catalogues that arrive only when a test lets them, each request recorded. */
function heldLoaders() {
  const asked: Lang[] = [];
  const pending: { lang: Lang; arrive: () => void; fail: (error: Error) => void }[] = [];
  const held = (lang: Lang) => () => {
    asked.push(lang);
    return new Promise<Catalogue>((resolve, reject) => {
      pending.push({ lang, arrive: () => resolve(SAVE[lang]), fail: reject });
    });
  };
  const next = (lang: Lang) => {
    const index = pending.findIndex((p) => p.lang === lang);
    if (index < 0) throw new Error(`${lang} was not asked for`);
    return pending.splice(index, 1)[0];
  };
  return {
    loaders: { ja: held("ja"), en: held("en") } satisfies CatalogueLoaders,
    asked,
    arrive: (lang: Lang) =>
      act(async () => {
        next(lang).arrive();
        await settled();
      }),
    fail: (lang: Lang) =>
      act(async () => {
        next(lang).fail(new Error(`no ${lang}`));
        await settled();
      }),
  };
}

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

const started = (store: LanguageStore) => new Promise<void>((done, failed) => store.whenReady(done, failed));

describe("language changes", () => {
  beforeEach(() => localStorage.clear());

  test("setLang stores the language, re-renders once and ignores a repeat", async () => {
    localStorage.setItem("ui.lang", "ja");
    const store = createLanguageStore(window);
    await started(store);
    const { renders, text } = counted(store);
    expect(text()).toBe("ja:保存");
    const before = renders.count;
    await act(() => store.setLang("en"));
    await act(() => store.setLang("en"));
    expect(renders.count).toBe(before + 1);
    expect(text()).toBe("en:Save");
    expect(localStorage.getItem("ui.lang")).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  test("a change of ui.lang in another window re-renders this one once, without writing back", async () => {
    localStorage.setItem("ui.lang", "ja");
    const loaders = instantLoaders();
    const store = createLanguageStore(window, loaders);
    await started(store);
    const { renders, text } = counted(store);
    const before = renders.count;
    const fromOtherWindow = (key: string | null, newValue: string | null) =>
      act(async () => {
        window.dispatchEvent(new StorageEvent("storage", { key, newValue }));
        await settled();
      });

    await fromOtherWindow("ui.lang", "en");
    await fromOtherWindow("ui.lang", "en");
    await fromOtherWindow("ui.theme", "ja");
    expect(renders.count).toBe(before + 1);
    expect(text()).toBe("en:Save");
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem("ui.lang")).toBe("ja");

    await fromOtherWindow("ui.lang", null);
    expect(text()).toBe("ja:保存");
    expect(renders.count).toBe(before + 2);
  });
});

describe("catalogues on demand", () => {
  /** A store whose page shows Japanese, the English catalogue not asked for yet. */
  async function showingJapanese() {
    const storage = memoryStorage({ "ui.lang": "ja" });
    const held = heldLoaders();
    const store = createLanguageStore(host(storage), held.loaders);
    await held.arrive("ja");
    return { storage, held, store, ...counted(store) };
  }

  test.each([
    [{ "ui.lang": "en" }, ["ja-JP"], "en"],
    [{ "ui.lang": "ja" }, ["en-US"], "ja"],
    [{}, ["ja-JP"], "ja"],
    [{}, ["en-US"], "en"],
  ] as const)("stored %j with preferred %j asks at start for %s alone, and the page waits for it", async (stored, languages, lang) => {
    const held = heldLoaders();
    const store = createLanguageStore(host(memoryStorage(stored), languages), held.loaders);
    let ready = false;
    store.whenReady(() => (ready = true));
    await settled();
    expect(held.asked).toEqual([lang]);
    expect(ready).toBe(false);
    await held.arrive(lang);
    expect(ready).toBe(true);
    expect(store.translateKey("common.save")).toBe(SAVE[lang]["common.save"]);

    let again = false;
    store.whenReady(() => (again = true));
    expect(again).toBe(true); // at once: a page started later mounts in the same turn
  });

  test("a switch keeps the old texts until the other catalogue arrives, then shows it; back again is at once", async () => {
    const { storage, held, store, renders, text } = await showingJapanese();
    const before = renders.count;

    let shown = false;
    await act(async () => void store.setLang("en").then(() => (shown = true)));
    expect(held.asked).toEqual(["ja", "en"]);
    expect(text()).toBe("ja:保存");
    expect(document.documentElement.lang).toBe("ja");
    expect(storage.getItem("ui.lang")).toBe("en"); // the other windows follow at once
    expect(shown).toBe(false);

    await held.arrive("en");
    expect(text()).toBe("en:Save");
    expect(document.documentElement.lang).toBe("en");
    expect(renders.count).toBe(before + 1);
    expect(shown).toBe(true);

    act(() => void store.setLang("ja"));
    expect(text()).toBe("ja:保存");
    expect(held.asked).toEqual(["ja", "en"]);
  });

  test("a choice overtaken while its catalogue loads is never shown", async () => {
    const { held, store, renders, text } = await showingJapanese();
    const before = renders.count;

    void store.setLang("en");
    void store.setLang("ja");
    await held.arrive("en");
    expect(text()).toBe("ja:保存");
    expect(renders.count).toBe(before);

    act(() => void store.setLang("en")); // kept from before: no second request
    expect(text()).toBe("en:Save");
    expect(held.asked).toEqual(["ja", "en"]);
  });

  test("a catalogue that fails to load leaves the texts as they are and is asked for again", async () => {
    const { held, store, text } = await showingJapanese();

    const first = expect(store.setLang("en")).rejects.toThrow("no en");
    await held.fail("en");
    await first;
    expect(text()).toBe("ja:保存");

    const second = store.setLang("en");
    await held.arrive("en");
    await second;
    expect(text()).toBe("en:Save");
    expect(held.asked).toEqual(["ja", "en", "en"]);
  });

  test("a start language that cannot load is handed to the page as a failure", async () => {
    const held = heldLoaders();
    const store = createLanguageStore(host(memoryStorage({ "ui.lang": "en" })), held.loaders);
    const seen: string[] = [];
    store.whenReady(
      () => seen.push("ready"),
      (error) => seen.push(String(error)),
    );
    await held.fail("en");
    expect(seen).toEqual(["Error: no en"]);
    expect(store.translateKey("common.save")).toBe("common.save");
  });
});

// Page language: the current language of this page, text lookup with
// placeholders, and the one stored language that every window follows.
import { useCallback, useSyncExternalStore } from "react";
import { en } from "./en";
import { ja, type TranslationKey } from "./ja";

export type { TranslationKey };
export type Lang = "ja" | "en";
export type TranslateParams = Record<string, unknown>;
export type Translate = (key: TranslationKey, params?: TranslateParams) => string;

/** The selectable languages, in chooser order; the labels are shown as they stand. */
export const LANGUAGES: readonly { value: Lang; label: string }[] = [
  { value: "ja", label: "日本語" },
  { value: "en", label: "English" },
];

export const LANG_STORAGE_KEY = "ui.lang";

export type Catalogues = Record<Lang, Partial<Record<string, string>>>;

const catalogues: Catalogues = { ja, en };
const placeholder = /\{([A-Za-z0-9_]+)\}/g;

/** "en" stays English; any other value, or none, is Japanese. */
export function normalizeLang(value: unknown): Lang {
  return value === "en" ? "en" : "ja";
}

type NavigatorLanguages = { readonly languages?: readonly string[]; readonly language?: string };

/** Japanese when any preferred language of the webview is Japanese, else English. */
export function detectLang(navigator: NavigatorLanguages): Lang {
  try {
    const candidates = [...(navigator.languages ?? []), navigator.language].filter(
      (c): c is string => typeof c === "string" && c !== "",
    );
    return candidates.some((c) => c.toLowerCase().startsWith("ja")) ? "ja" : "en";
  } catch {
    return "ja";
  }
}

/** Looks a key up in one language, falling back to Japanese, then to the key itself. */
export function lookup(lang: Lang, key: string, params?: TranslateParams, tables: Catalogues = catalogues): string {
  const text = tables[lang][key] ?? tables.ja[key];
  if (text === undefined) return key;
  if (!params) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

/** What a language store needs of its page. */
export type LanguageHost = {
  readonly localStorage: Storage;
  readonly navigator: NavigatorLanguages;
  readonly document: Document;
  addEventListener(type: "storage", listener: (event: StorageEvent) => void): void;
};

export type LanguageStore = {
  getLang(): Lang;
  setLang(lang: unknown): void;
  subscribe(listener: () => void): () => void;
  translateKey: Translate;
};

export function createLanguageStore(host: LanguageHost): LanguageStore {
  const listeners = new Set<() => void>();
  const store = (lang: Lang) => {
    try {
      host.localStorage.setItem(LANG_STORAGE_KEY, lang);
    } catch {
      // Unavailable storage only means the language is not remembered.
    }
  };
  const become = (lang: Lang) => {
    current = lang;
    host.document.documentElement.lang = lang;
    for (const listener of [...listeners]) listener();
  };
  const initial = (): Lang => {
    let stored: string | null;
    try {
      stored = host.localStorage.getItem(LANG_STORAGE_KEY);
    } catch {
      return detectLang(host.navigator);
    }
    if (stored !== null) return normalizeLang(stored);
    const detected = detectLang(host.navigator);
    store(detected);
    return detected;
  };

  let current = initial();
  host.document.documentElement.lang = current;

  // Another window wrote the language: follow it without writing it back.
  host.addEventListener("storage", (event) => {
    if (event.key !== LANG_STORAGE_KEY) return;
    const lang = normalizeLang(event.newValue);
    if (lang !== current) become(lang);
  });

  return {
    getLang: () => current,
    setLang(lang) {
      const next = normalizeLang(lang);
      if (next === current) return;
      store(next);
      become(next);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    translateKey: (key, params) => lookup(current, key, params),
  };
}

const pageStore = createLanguageStore(window);

export const getLang = pageStore.getLang;
export const setLang = pageStore.setLang;
export const translateKey = pageStore.translateKey;

/** Applies the `language` value of the settings record. */
export function applyLanguageFromSettings(lang: unknown): void {
  setLang(lang);
}

/** The current language; re-renders the component when it changes. */
export function useLang(store: LanguageStore = pageStore): Lang {
  return useSyncExternalStore(store.subscribe, store.getLang);
}

/** The lookup function; re-renders the component when the language changes. */
export function useT(store: LanguageStore = pageStore): Translate {
  const lang = useLang(store);
  return useCallback<Translate>((key, params) => lookup(lang, key, params), [lang]);
}

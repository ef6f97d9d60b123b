// Page language: the current language of this page, text lookup with
// placeholders, and the one stored language that every window follows.
// Each language's catalogue is a chunk of its own: a page loads the one it
// shows at start and the other only when the language switches to it.
import { useCallback, useSyncExternalStore } from "react";
import type { TranslationKey } from "./ja";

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

export type Catalogue = Partial<Record<string, string>>;
/** The catalogues a page holds so far: only those it has loaded. */
export type Catalogues = Partial<Record<Lang, Catalogue>>;
export type CatalogueLoaders = Record<Lang, () => Promise<Catalogue>>;

const pageLoaders: CatalogueLoaders = {
  ja: () => import("./ja").then((m) => m.ja),
  en: () => import("./en").then((m) => m.en),
};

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

const pluralRules = new Map<Lang, Intl.PluralRules>();
const pluralRulesOf = (lang: Lang): Intl.PluralRules => {
  let rules = pluralRules.get(lang);
  if (!rules) pluralRules.set(lang, (rules = new Intl.PluralRules(lang)));
  return rules;
};

const pluralStart = /\{([A-Za-z0-9_]+), *plural, */g;

/**
 * The end of the brace group whose opening brace stands just before `from`
 * (the index after its closing brace), or -1 when it is not closed.
 */
function groupEnd(text: string, from: number): number {
  let depth = 1;
  for (let i = from; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i + 1;
  }
  return -1;
}

/**
 * Chooses the form of each "{name, plural, one {# item} other {# items}}" in
 * `text` by the number `params[name]` and the language's plural rules ("=N"
 * forms first, then the rule's category, then "other"); "#" in the chosen
 * form is the number. A block whose number is missing keeps its "other" form.
 */
function choosePlurals(lang: Lang, text: string, params: TranslateParams | undefined): string {
  let out = "";
  let last = 0;
  pluralStart.lastIndex = 0;
  for (let m; (m = pluralStart.exec(text)); ) {
    const end = groupEnd(text, m.index + 1);
    if (end < 0) break;
    const forms = new Map<string, string>();
    const body = text.slice(pluralStart.lastIndex, end - 1);
    for (let at = 0; at < body.length; ) {
      const head = /^\s*(=?[A-Za-z0-9]+)\s*\{/.exec(body.slice(at));
      if (!head) break;
      const open = at + head[0].length;
      const close = groupEnd(body, open);
      if (close < 0) break;
      forms.set(head[1], body.slice(open, close - 1));
      at = close;
    }
    const name = m[1];
    const value = params && Object.prototype.hasOwnProperty.call(params, name) ? Number(params[name]) : NaN;
    const form = Number.isFinite(value)
      ? (forms.get(`=${value}`) ?? forms.get(pluralRulesOf(lang).select(value)) ?? forms.get("other"))
      : forms.get("other");
    out += text.slice(last, m.index) + (form ?? "").replaceAll("#", Number.isFinite(value) ? String(value) : `{${name}}`);
    last = end;
    pluralStart.lastIndex = end;
  }
  return last === 0 ? text : out + text.slice(last);
}

/** Looks a key up in one language, falling back to Japanese, then to the key itself. */
export function lookup(lang: Lang, key: string, params: TranslateParams | undefined, tables: Catalogues): string {
  const own = tables[lang]?.[key];
  const text = own ?? tables.ja?.[key];
  if (text === undefined) return key;
  const chosen = choosePlurals(own === undefined ? "ja" : lang, text, params);
  if (!params) return chosen;
  return chosen.replace(placeholder, (whole, name: string) =>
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
  /** The language the page shows: a chosen one only once its catalogue has arrived. */
  getLang(): Lang;
  /**
   * Chooses a language and remembers it for every window. The page keeps its
   * texts until the language's catalogue has arrived; the promise settles then.
   */
  setLang(lang: unknown): Promise<void>;
  subscribe(listener: () => void): () => void;
  /**
   * Runs `then` once the start language's catalogue is there (at once when it
   * already is), or `failed` when it could not be loaded.
   */
  whenReady(then: () => void, failed?: (error: unknown) => void): void;
  /** The catalogues loaded so far. */
  readonly tables: Catalogues;
  translateKey: Translate;
};

export function createLanguageStore(host: LanguageHost, loaders: CatalogueLoaders = pageLoaders): LanguageStore {
  const listeners = new Set<() => void>();
  const tables: Catalogues = {};
  const loading = new Map<Lang, Promise<void>>();
  const load = (lang: Lang): Promise<void> => {
    let pending = loading.get(lang);
    if (!pending) {
      pending = loaders[lang]().then(
        (table) => void (tables[lang] = table),
        (error: unknown) => {
          // A later switch to this language tries again.
          loading.delete(lang);
          throw error;
        },
      );
      loading.set(lang, pending);
    }
    return pending;
  };
  const store = (lang: Lang) => {
    try {
      host.localStorage.setItem(LANG_STORAGE_KEY, lang);
    } catch {
      // Unavailable storage only means the language is not remembered.
    }
  };
  // The language whose texts the listeners were last told about.
  let shown: Lang | null = null;
  const become = (lang: Lang) => {
    current = lang;
    host.document.documentElement.lang = lang;
    if (shown === lang) return;
    shown = lang;
    for (const listener of [...listeners]) listener();
  };
  const initial = (): Lang => {
    let stored: string | null;
    try {
      stored = host.localStorage.getItem(LANG_STORAGE_KEY);
    } catch {
      return detectLang(host.navigator);
    }
    // A detected language is never written: a window that starts while
    // another stores the user's choice would write it over that choice.
    return stored === null ? detectLang(host.navigator) : normalizeLang(stored);
  };

  let current = initial();
  // The language chosen last. Until its catalogue has arrived the page goes
  // on showing `current`, so a switch never shows raw keys in between; when
  // another choice overtakes it, the late catalogue is only kept.
  let wanted = current;
  host.document.documentElement.lang = current;

  const follow = (lang: Lang): Promise<void> => {
    wanted = lang;
    if (tables[lang]) {
      become(lang);
      return Promise.resolve();
    }
    return load(lang).then(() => {
      if (wanted === lang) become(lang);
    });
  };

  const ready = follow(current);

  // Another window wrote the language: follow it without writing it back.
  host.addEventListener("storage", (event) => {
    if (event.key !== LANG_STORAGE_KEY) return;
    const lang = normalizeLang(event.newValue);
    if (lang !== wanted) void follow(lang);
  });

  return {
    getLang: () => current,
    setLang(lang) {
      const next = normalizeLang(lang);
      if (next !== wanted) store(next);
      return follow(next);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    whenReady(then, failed = () => then()) {
      if (tables[current]) then();
      else ready.then(then, failed);
    },
    tables,
    translateKey: (key, params) => lookup(current, key, params, tables),
  };
}

const pageStore = createLanguageStore(window);

export const getLang = pageStore.getLang;
export const setLang = pageStore.setLang;
export const translateKey = pageStore.translateKey;
/** Runs `then` once the page's start language can be shown (see `LanguageStore.whenReady`). */
export const whenLanguageReady = pageStore.whenReady;

/** Applies the `language` value of the settings record. */
export function applyLanguageFromSettings(lang: unknown): void {
  // A catalogue that cannot load leaves the page as it is; the crash guard
  // reports the rejection.
  void setLang(lang);
}

/** The current language; re-renders the component when it changes. */
export function useLang(store: LanguageStore = pageStore): Lang {
  return useSyncExternalStore(store.subscribe, store.getLang);
}

/** The lookup function; re-renders the component when the language changes. */
export function useT(store: LanguageStore = pageStore): Translate {
  const lang = useLang(store);
  return useCallback<Translate>((key, params) => lookup(lang, key, params, store.tables), [lang, store]);
}

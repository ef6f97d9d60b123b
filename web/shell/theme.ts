// The page's theme: validation, the "ui.theme" cache the early theme script
// reads before the first paint, and the system preference behind "auto".

/** The names applyAppTheme accepts; anything else means "auto". */
export const THEME_NAMES = [
  "auto",
  "light",
  "soft",
  "dim",
  "dark",
  "midnight",
  "rose",
  "carbon",
  "luxury",
  "lacquer",
  "galaxy",
  "twilight",
] as const;

export type ThemeName = (typeof THEME_NAMES)[number];

export const THEME_STORAGE_KEY = "ui.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function isThemeName(name: unknown): name is ThemeName {
  return typeof name === "string" && (THEME_NAMES as readonly string[]).includes(name);
}

/** What a theme controller needs of its page. */
export type ThemeHost = {
  readonly localStorage: Storage;
  readonly document: Document;
  matchMedia(query: string): MediaQueryList;
};

export type ThemeController = {
  applyAppTheme(name: unknown): void;
  watchSystemTheme(): () => void;
  /** Sets a theme without the list check and without the cache, "auto" resolved. */
  showTheme(name: string): void;
  currentTheme(): ThemeName | null;
};

export function createThemeController(host: ThemeHost): ThemeController {
  let current: ThemeName | null = null;

  const prefersDark = () => {
    try {
      return host.matchMedia(DARK_QUERY).matches;
    } catch {
      return false;
    }
  };
  const show = (name: string) => {
    host.document.documentElement.dataset.theme = name === "auto" ? (prefersDark() ? "dark" : "light") : name;
  };

  const applyAppTheme = (name: unknown) => {
    const theme: ThemeName = isThemeName(name) ? name : "auto";
    try {
      host.localStorage.setItem(THEME_STORAGE_KEY, theme);
    } catch {
      // The cache only saves the first frame; the theme still applies.
    }
    current = theme;
    show(theme);
  };

  return {
    applyAppTheme,
    watchSystemTheme() {
      const query = host.matchMedia(DARK_QUERY);
      const onChange = () => {
        if (current === "auto") applyAppTheme("auto");
      };
      query.addEventListener("change", onChange);
      return () => query.removeEventListener("change", onChange);
    },
    showTheme: show,
    currentTheme: () => current,
  };
}

const pageTheme = createThemeController(window);

export const applyAppTheme = pageTheme.applyAppTheme;
export const watchSystemTheme = pageTheme.watchSystemTheme;
export const showTheme = pageTheme.showTheme;

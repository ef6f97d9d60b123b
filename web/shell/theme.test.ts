import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { createThemeController, type ThemeHost } from "./theme";

function mediaQuery(initiallyDark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initiallyDark,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  const flip = (dark: boolean) => {
    query.matches = dark;
    listeners.forEach((l) => l());
  };
  return { query: query as unknown as MediaQueryList, flip, listeners };
}

function page(dark = false, storage: Storage = localStorage) {
  const media = mediaQuery(dark);
  const host: ThemeHost = { localStorage: storage, document, matchMedia: () => media.query };
  return { theme: createThemeController(host), media };
}

const shownTheme = () => document.documentElement.getAttribute("data-theme");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

describe("applyAppTheme", () => {
  test.each([
    ["neon", false, "light"],
    ["", true, "dark"],
    [undefined, false, "light"],
    [null, true, "dark"],
    [7, false, "light"],
    ["Dark", false, "light"],
    ["auto", true, "dark"],
  ])("%j is applied as auto (system dark: %s) and shows %s", (name, dark, shown) => {
    const { theme } = page(dark);
    theme.applyAppTheme(name);
    expect(localStorage.getItem("ui.theme")).toBe("auto");
    expect(theme.currentTheme()).toBe("auto");
    expect(shownTheme()).toBe(shown);
  });

  test.each(["light", "soft", "dim", "dark", "midnight", "rose", "carbon", "luxury", "lacquer", "galaxy", "twilight"])(
    "%s is cached and shown as it is, whatever the system prefers",
    (name) => {
      const { theme } = page(true);
      theme.applyAppTheme(name);
      expect(localStorage.getItem("ui.theme")).toBe(name);
      expect(shownTheme()).toBe(name);
    },
  );

  test("a storage failure is ignored and the theme still applies", () => {
    const failing = { setItem: () => { throw new DOMException("full", "QuotaExceededError"); } } as unknown as Storage;
    const { theme } = page(false, failing);
    expect(() => theme.applyAppTheme("rose")).not.toThrow();
    expect(shownTheme()).toBe("rose");
  });

  test("the direct form resolves auto but takes any other name unchecked and caches nothing", () => {
    const { theme } = page(true);
    theme.showTheme("auto");
    expect(shownTheme()).toBe("dark");
    theme.showTheme("custom-name");
    expect(shownTheme()).toBe("custom-name");
    expect(localStorage.getItem("ui.theme")).toBeNull();
  });
});

test("with auto, a switch of the system preference re-themes the page at once; a fixed theme stays", () => {
  const { theme, media } = page(false);
  theme.applyAppTheme("auto");
  const stop = theme.watchSystemTheme();
  media.flip(true);
  expect(shownTheme()).toBe("dark");
  media.flip(false);
  expect(shownTheme()).toBe("light");

  theme.applyAppTheme("galaxy");
  media.flip(true);
  expect(shownTheme()).toBe("galaxy");

  stop();
  expect(media.listeners.size).toBe(0);
});

describe("theme tokens", () => {
  // The values per theme, one row per token, columns in the order of themeOrder.
  const themeOrder = ["light", "soft", "dim", "dark", "midnight", "twilight", "rose", "carbon", "lacquer", "luxury", "galaxy"];
  const tokenRows = [
    ["--bg", "#f5f6f8", "#e7e5e0", "#454b57", "#0f1115", "#000000", "#2b303a", "#221520", "#141619", "#0a0605", "#0d0b07", "#0a0a18"],
    ["--surface", "#ffffff", "#f3f1ec", "#515866", "#171a21", "#0b0d12", "#333a46", "#2e1d2b", "#1b1e23", "#160d0b", "#17130c", "#15122c"],
    ["--surface-2", "#eef0f3", "#eae7e1", "#5b6371", "#1f242e", "#14171e", "#3c4350", "#3a2636", "#23272e", "#20110e", "#211b11", "#1e1a40"],
    ["--border", "#e3e6ea", "#d9d5cc", "#626b7b", "#262c38", "#1d212b", "#2b313c", "#4a3245", "#2c313a", "#3a1d16", "#2d2415", "#2a2552"],
    ["--border-strong", "#cdd2d9", "#c0bbb0", "#7b8497", "#39414f", "#2d3442", "#454d5b", "#64455d", "#3b424d", "#5e2f22", "#463920", "#3d3672"],
    ["--text", "#171a20", "#26231e", "#eef0f4", "#e8ebf1", "#e8ebf1", "#e9ecf2", "#faf0f6", "#e6eaf0", "#f3e7e1", "#f3ecdd", "#ece9ff"],
    ["--text-2", "#5b6472", "#625d53", "#c3c9d3", "#9aa4b2", "#939db0", "#a3acba", "#dcbccd", "#98a2b0", "#c8a99f", "#c5b58d", "#a9a2d8"],
    ["--text-3", "#8d95a3", "#918b7f", "#9aa2b0", "#6b7585", "#5f6878", "#717b8a", "#b08fa3", "#69727f", "#8f6f66", "#90825a", "#7a73a8"],
    ["--accent", "#4a42ca", "#4a42ca", "#5365e6", "#5d69df", "#5765e7", "#5566e7", "#ce3b7a", "#1e7da7", "#c54c39", "#86712e", "#7e5de1"],
    ["--accent-hover", "#3d35bd", "#3d35bd", "#3d51e3", "#4855db", "#4151e4", "#3f52e4", "#c0306d", "#1a6d91", "#b14433", "#736127", "#6d47dd"],
    ["--accent-text", "#4f46e5", "#4f46e5", "#d8ddff", "#818cf8", "#8b97ff", "#9da9ff", "#f5a3c6", "#38bdf8", "#e2553f", "#d4af37", "#a78bfa"],
    ["--accent-soft", "#eef0fe", "#e8e5fb", "#424a6e", "#23264a", "#171a36", "#333a5e", "#46283a", "#0e2a38", "#2a100b", "#2a2110", "#241f4a"],
    ["--accent-soft-border", "#d8dcfc", "#d3cef3", "#5b6494", "#34386b", "#2c3160", "#454d7a", "#6b3f58", "#1c4256", "#58241a", "#4b3b19", "#3a3270"],
    ["--danger", "#c82020", "#bd3f0c", "#ffbebe", "#f87171", "#f87171", "#f98080", "#f87171", "#f87171", "#ff7a6b", "#ef6f6f", "#fb7185"],
    ["--danger-soft", "#fee2e2", "#fde8dc", "#6b3434", "#441c1c", "#3a1313", "#3e1b1b", "#4a1e26", "#3a1313", "#3a1410", "#3a1813", "#3a1626"],
    ["--success", "#059669", "#047857", "#4ade80", "#34d399", "#34d399", "#34d399", "#34d399", "#34d399", "#5fb88a", "#5fb88a", "#34d399"],
    ["--shadow-sm", "0 1px 2px rgba(16, 24, 40, .05)", "0 1px 2px rgba(60, 50, 30, .07)", "0 1px 2px rgba(0, 0, 0, .22)", "0 1px 2px rgba(0, 0, 0, .4)", "0 1px 2px rgba(0, 0, 0, .6)", "0 1px 2px rgba(0, 0, 0, .45)", "0 1px 2px rgba(0, 0, 0, .45)", "0 1px 2px rgba(0, 0, 0, .55)", "0 1px 2px rgba(0, 0, 0, .65)", "0 1px 2px rgba(0, 0, 0, .6)", "0 1px 2px rgba(0, 0, 0, .5)"],
    ["--shadow-md", "0 6px 18px rgba(16, 24, 40, .1)", "0 6px 18px rgba(60, 50, 30, .13)", "0 7px 20px rgba(0, 0, 0, .3)", "0 8px 22px rgba(0, 0, 0, .5)", "0 8px 24px rgba(0, 0, 0, .7)", "0 8px 22px rgba(0, 0, 0, .55)", "0 8px 22px rgba(0, 0, 0, .55)", "0 8px 24px rgba(0, 0, 0, .65)", "0 10px 28px rgba(0, 0, 0, .78)", "0 10px 26px rgba(0, 0, 0, .7)", "0 10px 28px rgba(0, 0, 0, .6)"],
  ];

  beforeAll(() => {
    const style = document.createElement("style");
    style.textContent = readFileSync(resolve(process.cwd(), "shell/themes.css"), "utf8");
    document.head.appendChild(style);
  });

  const token = (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name);

  test.each(themeOrder)("%s carries the values of its column", (theme) => {
    document.documentElement.setAttribute("data-theme", theme);
    const column = themeOrder.indexOf(theme) + 1;
    for (const row of tokenRows) expect(token(row[0]), row[0]).toBe(row[column]);
    expect(token("--radius")).toBe("12px");
    expect(token("--radius-sm")).toBe("8px");
  });

  test("a page without data-theme carries the light values", () => {
    for (const row of tokenRows) expect(token(row[0]), row[0]).toBe(row[1]);
  });
});

describe("early theme script", () => {
  const source = readFileSync(resolve(process.cwd(), "public/early-theme.js"), "utf8");
  const run = (dark: boolean) => {
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: dark && q === "(prefers-color-scheme: dark)" }));
    new Function(source)();
  };

  test.each([
    ["auto", true, "dark"],
    ["auto", false, "light"],
    ["lacquer", true, "lacquer"],
    [null, true, null],
  ])("a cached %j on a dark (%s) system shows %j", (cached, dark, shown) => {
    if (cached !== null) localStorage.setItem("ui.theme", cached);
    run(dark);
    expect(shownTheme()).toBe(shown);
  });

  test("an unreadable cache sets nothing and throws nothing", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(() => run(true)).not.toThrow();
    expect(shownTheme()).toBeNull();
    vi.restoreAllMocks();
  });
});

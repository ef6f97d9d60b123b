import { INAPP_SHORTCUTS_KEY, setShortcutAccels } from "../shell/inappShortcuts";
import { clickSelection, dragOrder, gridKeyTarget, libraryKeyAction, renameTarget, siblingPath, splitForRename, type Selection } from "./selection";
import { sortEntries } from "./sorting";
import { ThumbCache, thumbRequestSize } from "./thumbnails";
import { formatSize, formatTime } from "./format";
import { cardBox, gridLayout, visibleRange } from "./gridLayout";
import type { CaptureEntry } from "../shell/commands";

const listed = ["p0", "p1", "p2", "p3", "p4"];
const none: Selection = { paths: new Set(), anchor: null };
const sel = (paths: string[], anchor: number | null): Selection => ({ paths: new Set(paths), anchor });

describe("selection by mouse", () => {
  test.each<[string, Selection, number, { ctrl: boolean; shift: boolean }, string[], number | null]>([
    ["a plain click after three ctrl-picks keeps only the clicked", sel(["p0", "p2", "p4"], 4), 1, { ctrl: false, shift: false }, ["p1"], 1],
    ["ctrl toggles on", sel(["p0"], 0), 2, { ctrl: true, shift: false }, ["p0", "p2"], 2],
    ["ctrl toggles off", sel(["p0", "p2"], 0), 2, { ctrl: true, shift: false }, ["p0"], 2],
    ["shift without an earlier click selects only the clicked", none, 3, { ctrl: false, shift: true }, ["p3"], 3],
    ["shift replaces with the range and keeps the anchor", sel(["p4"], 1), 3, { ctrl: false, shift: true }, ["p1", "p2", "p3"], 1],
    ["shift upwards", sel([], 3), 1, { ctrl: false, shift: true }, ["p1", "p2", "p3"], 3],
    ["ctrl+shift adds the range", sel(["p4"], 0), 1, { ctrl: true, shift: true }, ["p0", "p1", "p4"], 0],
  ])("%s", (_, current, index, mods, paths, anchor) => {
    const next = clickSelection(current, listed, index, mods);
    expect([...next.paths].sort()).toEqual(paths);
    expect(next.anchor).toBe(anchor);
  });
});

describe("the key table", () => {
  const key = (key: string, mods: Partial<KeyboardEvent> = {}) =>
    ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods }) as KeyboardEvent;
  test.each<[KeyboardEvent, string | null]>([
    [key("F2"), "library.rename"],
    [key("a", { ctrlKey: true }), "library.selectAll"],
    [key("A", { metaKey: true }), "library.selectAll"],
    [key("z", { ctrlKey: true }), "library.undoDelete"],
    [key("Delete"), "library.delete"],
    [key("Backspace"), "library.delete"],
    [key("a"), null],
    [key("z", { ctrlKey: true, shiftKey: true }), null],
    [key("Delete", { altKey: true }), null],
  ])("%o", (event, action) => {
    expect(libraryKeyAction(event)).toBe(action);
  });

  describe("follows the user's reassignments", () => {
    afterEach(() => localStorage.clear());
    test.each<[string, string | null, KeyboardEvent, string | null]>([
      ["a new key replaces the default", '{"library.rename":["Ctrl+R"]}', key("r", { ctrlKey: true }), "library.rename"],
      ["so the default no longer renames", '{"library.rename":["Ctrl+R"]}', key("F2"), null],
      ["an empty list turns the shortcut off", '{"library.delete":[]}', key("Delete"), null],
      ["other shortcuts keep their defaults", '{"library.delete":[]}', key("a", { ctrlKey: true }), "library.selectAll"],
      ["a list that is not one of texts counts as not stored", '{"library.rename":[1]}', key("F2"), "library.rename"],
      ["unreadable storage counts as nothing stored", "{oops", key("F2"), "library.rename"],
    ])("%s", (_name, stored, event, action) => {
      if (stored !== null) localStorage.setItem(INAPP_SHORTCUTS_KEY, stored);
      expect(libraryKeyAction(event)).toBe(action);
    });

    test("a reassignment is announced, and clearing it brings the default back", () => {
      const heard = vi.fn();
      window.addEventListener("ui-prefs-changed", heard);
      setShortcutAccels("library.undoDelete", ["Alt+Backspace"]);
      expect(libraryKeyAction(key("Backspace", { altKey: true }))).toBe("library.undoDelete");
      expect(libraryKeyAction(key("z", { ctrlKey: true }))).toBeNull();
      setShortcutAccels("library.undoDelete", null);
      expect(libraryKeyAction(key("z", { ctrlKey: true }))).toBe("library.undoDelete");
      expect(heard).toHaveBeenCalledTimes(2);
      window.removeEventListener("ui-prefs-changed", heard);
    });
  });
});

describe("drag order", () => {
  test("the third of five selected drags as 3, 4, 5, 2, 1", () => {
    expect(dragOrder("p2", new Set(listed), listed)).toEqual(["p2", "p3", "p4", "p1", "p0"]);
  });
  test("an unselected or lone card drags alone", () => {
    expect(dragOrder("p1", new Set(["p0", "p2"]), listed)).toEqual(["p1"]);
    expect(dragOrder("p1", new Set(["p1"]), listed)).toEqual(["p1"]);
  });
  test("selected paths no longer listed come last", () => {
    expect(dragOrder("p1", new Set(["gone", "p1", "p3"]), listed)).toEqual(["p1", "p3", "gone"]);
  });
});

describe("renaming in place", () => {
  test.each([
    ["a.b.png", "a.b", ".png"],
    [".env", ".env", ""],
    ["noext", "noext", ""],
  ])("%s edits %s", (name, base, ext) => expect(splitForRename(name)).toEqual({ base, ext }));

  test.each<[string, string, string | null]>([
    ["shot", "shot.png", null],
    ["  ", "shot.png", null],
    ["a:b", "shot.png", null],
    ["x/y", "shot.png", null],
    [" new ", "shot.png", "new.png"],
    ["a.c", "a.b.png", "a.c.png"],
  ])("%j on %s sends %s", (text, name, to) => expect(renameTarget(text, name)).toBe(to));

  test("the new path keeps the folder up to the later separator", () => {
    expect(siblingPath("/a/b\\c/old.png", "new.png")).toBe("/a/b\\c/new.png");
  });
});

const entry = (file_name: string, fields: Partial<CaptureEntry> = {}): CaptureEntry => ({
  path: `/s/${file_name}`,
  file_name,
  size_bytes: 0,
  modified_unix_ms: 0,
  created_unix_ms: 0,
  width: 0,
  height: 0,
  ...fields,
});

describe("sort orders", () => {
  const list = [
    entry("shot10.png", { created_unix_ms: 3, modified_unix_ms: 1, size_bytes: 30, width: 10, height: 10 }),
    entry("shot2.png", { created_unix_ms: 1, modified_unix_ms: 3, size_bytes: 10, width: 20, height: 5 }),
    entry("shot1.png", { created_unix_ms: 2, modified_unix_ms: 2, size_bytes: 20, width: 5, height: 5 }),
  ];
  const names = (key: Parameters<typeof sortEntries>[1], dir: Parameters<typeof sortEntries>[2]) =>
    sortEntries(list, key, dir).map((e) => e.file_name);
  test.each<[Parameters<typeof sortEntries>[1], Parameters<typeof sortEntries>[2], string[]]>([
    ["created", "desc", ["shot10.png", "shot1.png", "shot2.png"]],
    ["modified", "asc", ["shot10.png", "shot1.png", "shot2.png"]],
    ["size", "desc", ["shot10.png", "shot1.png", "shot2.png"]],
    ["name", "asc", ["shot1.png", "shot2.png", "shot10.png"]],
    ["name", "desc", ["shot10.png", "shot2.png", "shot1.png"]],
    // shot10 and shot2 share an area of 100: numeric name order breaks the tie.
    ["area", "asc", ["shot1.png", "shot2.png", "shot10.png"]],
    ["area", "desc", ["shot10.png", "shot2.png", "shot1.png"]],
  ])("%s %s", (key, dir, expected) => expect(names(key, dir)).toEqual(expected));
});

describe("thumbnails", () => {
  test.each([
    [232, 1, 384],
    [232, 2, 640],
    [232, 3, 768],
    [232, 5, 768],
    [80, 1, 240],
    [400, 0.5, 512],
  ])("size %i at dpr %f asks for %i", (size, dpr, expected) => expect(thumbRequestSize(size, dpr)).toBe(expected));

  test("an insertion into a cache of 801 first drops the 100 oldest", () => {
    const cache = new ThumbCache();
    for (let i = 0; i < 801; i++) cache.set(`k${i}`, `u${i}`);
    expect(cache.size).toBe(801);
    cache.set("new", "u");
    expect(cache.size).toBe(702);
    expect([cache.has("k99"), cache.has("k100"), cache.has("new")]).toEqual([false, true, true]);
  });
});

describe("details", () => {
  test.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [3 * 1048576, "3.00 MB"],
  ])("%i bytes", (bytes, text) => expect(formatSize(bytes)).toBe(text));
  test("times", () => {
    expect(formatTime(0)).toBe("-");
    expect(formatTime(new Date(2024, 0, 2, 3, 4).getTime())).toBe("2024/01/02 03:04");
  });
});

describe("the grid's windowing", () => {
  test("10,000 cards draw only the rows in view, and boxes match the windows", () => {
    const layout = gridLayout(1000, 232, "full", 10000);
    expect(layout.columns).toBe(4);
    const [first, end] = visibleRange(layout, 50 * layout.rowHeight, 700);
    expect(end - first).toBeLessThan(40);
    expect(first % layout.columns).toBe(0);
    const box = cardBox(layout, first);
    expect(box.top).toBeLessThanOrEqual(50 * layout.rowHeight);
    expect(cardBox(layout, end - 1).bottom).toBeGreaterThanOrEqual(50 * layout.rowHeight + 700 - 16);
  });
});

describe("grid keys on 7 cards, 3 to a row", () => {
  test.each<[string, string, number | null, number | null]>([
    ["Down goes one row down", "ArrowDown", 1, 4],
    ["Down from the row above the short last row stops at the last card", "ArrowDown", 5, 6],
    ["Up on the first row stays", "ArrowUp", 1, 1],
    ["Down on the last row stays", "ArrowDown", 6, 6],
    ["Right at the end stays", "ArrowRight", 6, 6],
    ["Left crosses to the row above", "ArrowLeft", 3, 2],
    ["End", "End", 2, 6],
    ["Home", "Home", 5, 0],
    ["an arrow with nothing focused starts at the first", "ArrowDown", null, 0],
    ["another key is not the grid's", "a", 2, null],
  ])("%s", (_name, key, index, target) => {
    expect(gridKeyTarget(key, index, 7, 3)).toBe(target);
  });

  test("an empty grid has nowhere to go", () => {
    expect(gridKeyTarget("Home", null, 0, 3)).toBeNull();
  });
});

import type { FolderFileEntry } from "../../shell/commands";
import { buildName, normalizeRule, preview, regexBroken, rowFromPath, type RenameRule } from "./nameBuilder";
import { reorder, toggleRange } from "./rows";

const rule = (patch: Partial<RenameRule>) => normalizeRule(patch as Record<string, unknown>);
const file = (name: string, modified = 0): FolderFileEntry => ({ ...rowFromPath(`/shots/${name}`), modified_unix_ms: modified });
const noon = new Date(2024, 2, 5, 14, 7, 9).getTime();

describe("the name builder", () => {
  test.each<[string, Partial<RenameRule>, string, number, string]>([
    ["numbering pads to the digits", { mode: "seq", seqTemplate: "Shot_{n}", seqStart: 1, seqDigits: 3 }, "a.png", 0, "Shot_001.png"],
    ["numbering never cuts", { mode: "seq", seqTemplate: "{n}", seqStart: 1, seqDigits: 2 }, "a.png", 119, "120.png"],
    ["numbering keeps the old stem", { mode: "seq", seqTemplate: "{name}_{n}", seqDigits: 1 }, "cat.jpg", 4, "cat_5.jpg"],
    ["literal replace takes dots as dots", { mode: "replace", findText: "a.b", replaceText: "X" }, "a.b-axb.png", 0, "X-axb.png"],
    ["regex replace matches any character", { mode: "replace", findText: "a.b", replaceText: "X", useRegex: true }, "a.b-axb.png", 0, "X-X.png"],
    ["regex replace fills groups", { mode: "replace", findText: "(\\d+)-(\\d+)", replaceText: "$2-$1", useRegex: true }, "1-2.png", 0, "2-1.png"],
    ["an empty find text changes nothing", { mode: "replace", findText: "" }, "a.png", 0, "a.png"],
    ["affix", { mode: "affix", prefix: "pre_", suffix: "_post" }, "a.png", 0, "pre_a_post.png"],
    ["date before the stem", { mode: "date", dateFmt: "YYYY-MM-DD_HHmmss" }, "a.png", 0, "2024-03-05_140709_a.png"],
    ["date after the stem", { mode: "date", dateFmt: "YYYYMMDD", datePos: "suffix" }, "a.png", 0, "a_20240305.png"],
    ["upper case leaves the extension", { mode: "convert", convKind: "upper" }, "straße.png", 0, "STRASSE.png"],
    ["full-width letters to half", { mode: "convert", convKind: "asciiHalf" }, "ＡＢ　１.png", 0, "AB 1.png"],
    ["half-width letters to full", { mode: "convert", convKind: "asciiFull" }, "A b.png", 0, "Ａ　ｂ.png"],
    ["katakana to full-width composes marks", { mode: "convert", convKind: "kanaFull" }, "ｶﾞｯｺｳ.png", 0, "ガッコウ.png"],
    ["katakana back to half-width", { mode: "convert", convKind: "kanaHalf" }, "ガッコウ.png", 0, "ｶﾞｯｺｳ.png"],
    ["a mark with no voiced form stays", { mode: "convert", convKind: "kanaFull" }, "ｱﾞ.png", 0, "アﾞ.png"],
    ["vu and wo compose", { mode: "convert", convKind: "kanaFull" }, "ｳﾞｦﾞﾊﾟ.png", 0, "ヴヺパ.png"],
    ["trim head", { mode: "trim", trimKind: "head", trimN: 2 }, "abcdef.png", 0, "cdef.png"],
    ["trim tail", { mode: "trim", trimKind: "tail", trimN: 2 }, "abcdef.png", 0, "abcd.png"],
    ["range delete", { mode: "trim", trimKind: "rangeDelete", trimN: 2, trimM: 3 }, "abcdef.png", 0, "aef.png"],
    ["range keep", { mode: "trim", trimKind: "rangeKeep", trimN: 3, trimM: 2 }, "abcdef.png", 0, "cd.png"],
    ["range position 0 counts as 1", { mode: "trim", trimKind: "rangeKeep", trimN: 0, trimM: 2 }, "abcdef.png", 0, "ab.png"],
    ["trim counts characters, not code units", { mode: "trim", trimKind: "head", trimN: 1 }, "😀ab.png", 0, "ab.png"],
    ["head past the end leaves a dot name", { mode: "trim", trimKind: "head", trimN: 10 }, "abcd.png", 0, ".png"],
    ["extension set trims blanks and dots", { mode: "ext", extKind: "set", extInput: "..PNG " }, "a.jpg", 0, "a.PNG"],
    ["extension lower", { mode: "ext", extKind: "lower" }, "IMG.JPG", 0, "IMG.jpg"],
    ["an empty extension removes it", { mode: "ext", extKind: "set", extInput: "" }, "a.jpg", 0, "a"],
  ])("%s", (_, patch, name, position, expected) => {
    expect(buildName(file(name, noon), position, rule(patch), 0)).toBe(expected);
  });

  test("date mode on a row without a file time uses the current time", () => {
    expect(buildName(rowFromPath("/b/x.png"), 0, rule({ mode: "date", dateFmt: "YYYY" }), noon)).toBe("2024_x.png");
  });

  test("an unbalanced parenthesis is reported and leaves the stem", () => {
    const broken = rule({ mode: "replace", findText: "(a", useRegex: true });
    expect(regexBroken(broken)).toBe(true);
    expect(buildName(file("(a.png"), 0, broken, 0)).toBe("(a.png");
    expect(regexBroken(rule({ mode: "replace", findText: "(a" }))).toBe(false);
  });

  test("stored settings of the wrong type or an unknown mode fall back to the defaults", () => {
    const r = normalizeRule({ mode: "shout", seqDigits: "9", datePos: "middle", prefix: "x" });
    expect([r.mode, r.seqDigits, r.datePos, r.prefix]).toEqual(["seq", 3, "prefix", "x"]);
  });
});

describe("board rows", () => {
  test.each([
    ["/a/b/shot.PNG", "shot", "PNG", true],
    ["C:\\x\\a.b.jpg", "a.b", "jpg", true],
    ["/a/.env", ".env", "", false],
    ["/a/notes", "notes", "", false],
  ])("%s", (path, stem, ext, image) => {
    const row = rowFromPath(path);
    expect([row.stem, row.ext, row.is_image, row.size_bytes, row.modified_unix_ms]).toEqual([stem, ext, image, 0, 0]);
  });
});

describe("the preview", () => {
  const rows = ["a.png", "b.png", "c.png"].map((n) => file(n));
  const shots = rule({ mode: "seq", seqTemplate: "Shot_{n}" });

  test("only checked rows take numbers, in display order", () => {
    const p = preview(rows, new Set(["/shots/a.png", "/shots/c.png"]), shots, 0);
    expect(p.rows.map((r) => r.newName)).toEqual(["Shot_001.png", "b.png", "Shot_002.png"]);
    expect(p.changes).toBe(2);
  });

  test("with nothing checked every row is numbered by position and nothing is to apply", () => {
    const p = preview(rows, new Set(), shots, 0);
    expect(p.rows.map((r) => r.newName)).toEqual(["Shot_001.png", "Shot_002.png", "Shot_003.png"]);
    expect(p.changes).toBe(0);
  });

  test("a template without a number makes every checked name collide", () => {
    const p = preview(rows, new Set(rows.map((r) => r.path)), rule({ mode: "seq", seqTemplate: "same" }), 0);
    expect(p.collision).toBe(true);
    expect(p.rows.every((r) => r.collides)).toBe(true);
  });

  test("collisions count only checked changes, compared exactly", () => {
    const two = [file("x.png"), file("X.png"), file("y.png")];
    const lower = rule({ mode: "convert", convKind: "lower" });
    expect(preview(two, new Set(two.map((r) => r.path)), lower, 0).collision).toBe(false);
    const same = rule({ mode: "affix", prefix: "" , suffix: ""});
    expect(preview(two, new Set(two.map((r) => r.path)), same, 0).changes).toBe(0);
    const upper = rule({ mode: "convert", convKind: "upper" });
    // x → X collides with nothing: X.png is unchanged, so not among the changes.
    const p = preview(two, new Set(two.map((r) => r.path)), upper, 0);
    expect([p.collision, p.changes]).toEqual([false, 2]);
    const seqSame = rule({ mode: "seq", seqTemplate: "s" });
    expect(preview(two, new Set(["/shots/x.png"]), seqSame, 0).collision).toBe(false);
  });

  test("dragging the last row to the top renumbers every row", () => {
    const moved = reorder(rows, 2, 0);
    const p = preview(moved, new Set(moved.map((r) => r.path)), shots, 0);
    expect(moved.map((r) => r.file_name)).toEqual(["c.png", "a.png", "b.png"]);
    expect(p.rows.map((r) => r.newName)).toEqual(["Shot_001.png", "Shot_002.png", "Shot_003.png"]);
  });
});

describe("row steps", () => {
  const paths = ["a", "b", "c", "d"];
  test.each<[string, string[], number | null, number, boolean, string[]]>([
    ["a click toggles on", [], null, 1, false, ["b"]],
    ["a click toggles off", ["b"], 1, 1, false, []],
    ["shift adds the range from the anchor", ["a"], 0, 2, true, ["a", "b", "c"]],
    ["shift upwards", [], 3, 1, true, ["b", "c", "d"]],
    ["shift without an anchor toggles", [], null, 2, true, ["c"]],
  ])("%s", (_, checked, anchor, index, shift, expected) => {
    expect([...toggleRange(paths, new Set(checked), anchor, index, shift)].sort()).toEqual(expected);
  });

  test.each<[number, number, string[]]>([
    [0, 4, ["b", "c", "d", "a"]],
    [3, 0, ["d", "a", "b", "c"]],
    [1, 3, ["a", "c", "b", "d"]],
  ])("moving row %i before %i", (from, to, expected) => {
    expect(reorder(paths, from, to)).toEqual(expected);
  });
});

import { previewPlace, previewSide } from "./preview";

describe("the hover preview", () => {
  test.each([
    [400, 360],
    [800, 560],
    [1400, 720],
  ])("a window %i high gets a side of %i", (height, side) => expect(previewSide(height)).toBe(side));

  test.each<[string, { left: number; top: number; right: number; bottom: number }, number, number, { left: number; top: number }]>([
    ["right of the thumbnail", { left: 100, top: 300, right: 148, bottom: 336 }, 1200, 800, { left: 160, top: 38 }],
    ["against the right edge when neither side fits", { left: 300, top: 300, right: 348, bottom: 336 }, 700, 600, { left: 700 - 8 - 420, top: 108 }],
  ])("%s", (_, thumb, width, height, expected) => {
    expect(previewPlace(thumb, previewSide(height), width, height)).toEqual(expected);
  });

  test("left of a thumbnail near the right edge, kept inside at the bottom", () => {
    const near = { left: 900, top: 700, right: 948, bottom: 736 };
    expect(previewPlace(near, 360, 1000, 760)).toEqual({ left: 900 - 12 - 360, top: 760 - 8 - 360 });
  });
});

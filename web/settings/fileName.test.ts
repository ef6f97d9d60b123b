import { appendToken, cleanCustomText, expandPattern, parsePattern, previewExtension, removeToken, shortenPath, type Token } from "./fileName";

test.each<[string, Token, string]>([
  ["", "%Y", "%Y"],
  ["%Y-%m-%d", "%H", "%Y-%m-%d_%H"],
  ["%Y-%m-%d_%H", "%M", "%Y-%m-%d_%H-%M"],
  ["%Y-%m-%d_", "%d", "%Y-%m-%d_%d"],
  ["%H-%M", "%Y", "%H-%M-%Y"],
  ["Shot", "%n", "Shot-%n"],
  ["%d x", "%H", "%d x_%H"],
])("appendToken(%j, %s) = %j", (pattern, token, expected) => {
  expect(appendToken(pattern, token)).toBe(expected);
});

test.each([
  ["%Y-%m-%d", 0, "%m-%d"],
  ["%Y-%m-%d", 2, "%Y-%m"],
  ["%Y-%m-%d", 3, "%Y-%m-%d"],
  ["a%Yb%mc", 1, "a%Yc"],
  ["%Y%m", 1, "%Y"],
])("removeToken(%j, %i) = %j", (pattern, index, expected) => {
  expect(removeToken(pattern, index)).toBe(expected);
});

test("only the seven letters make tokens; any other % is separator text", () => {
  expect(parsePattern("%Y%q%%n%")).toEqual([
    { kind: "token", value: "%Y" },
    { kind: "separator", value: "%q%" },
    { kind: "token", value: "%n" },
    { kind: "separator", value: "%" },
  ]);
});

test.each([
  ["00:30", new Date(2026, 0, 5, 0, 30, 7), "%I %p %H", "12 AM 00"],
  ["noon", new Date(2026, 0, 5, 12, 0, 0), "%I %p", "12 PM"],
  ["evening", new Date(2026, 11, 31, 21, 4, 9), "%Y-%m-%d_%H-%M-%S %y %I%p", "2026-12-31_21-04-09 26 09PM"],
  ["the sequence always previews as 01", new Date(2026, 0, 1), "Shot_%n", "Shot_01"],
])("expandPattern at %s", (_, at, pattern, expected) => {
  expect(expandPattern(pattern, at)).toBe(expected);
});

test.each([
  ["png", "png"],
  ["TIF", "tiff"],
  ["tiff", "tiff"],
  ["WebP", "webp"],
  ["jpeg", "jpg"],
  ["", "jpg"],
])("previewExtension(%j) = %j", (format, ext) => {
  expect(previewExtension(format)).toBe(ext);
});

test.each([
  ["a/b:c", "abc"],
  ["  Project  ", "Project"],
  ['\\/:*?"<>|%', ""],
])("cleanCustomText(%j) = %j", (text, expected) => {
  expect(cleanCustomText(text)).toBe(expected);
});

describe("shortenPath", () => {
  const long = "D:\\" + "x".repeat(67);
  test.each([
    ["60 characters stay", "/".padEnd(60, "a"), "/".padEnd(60, "a")],
    ["a drive keeps its prefix", long, "D:\\…" + long.slice(-55)],
    ["a path without a drive gets the ellipsis and its tail", "/home/" + "y".repeat(70), "…" + "y".repeat(55)],
  ])("%s", (_, path, shown) => {
    expect(shortenPath(path)).toBe(shown);
  });
});

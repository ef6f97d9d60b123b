import { afterEach, expect, test } from "vitest";
import { forgetHandOvers, HAND_OVER_PATHS_KEPT, handOverToken, handOverTokens, rememberHandOver } from "./bridge";

afterEach(() => forgetHandOvers());

test("a path's token is its own hand-over's, or that of a folder above it", () => {
  rememberHandOver(["/home/u/a.png", "/home/u/b.png"], "drop");
  rememberHandOver(["/home/u/out"], "dialog");
  rememberHandOver(["/ignored.png"], "");
  const cases: [string, string | undefined][] = [
    ["/home/u/a.png", "drop"],
    ["/home/u/out", "dialog"],
    ["/home/u/out/deeper/c.png", "dialog"],
    ["/home/u/outer/c.png", undefined],
    ["/home/u", undefined],
    ["/home/u/c.png", undefined],
    ["/ignored.png", undefined],
    ["relative.png", undefined],
    ["", undefined],
  ];
  for (const [path, token] of cases) expect(handOverToken(path), path).toBe(token);
  expect(handOverTokens(["/home/u/a.png", "/home/u/b.png", "/home/u/out/x.png", "/elsewhere.png"])).toEqual(["drop", "dialog"]);
});

test("a later hand-over of a path takes its place, and the oldest paths go first", () => {
  rememberHandOver(["/a.png"], "first");
  rememberHandOver(["/a.png"], "second");
  expect(handOverToken("/a.png")).toBe("second");
  const many = Array.from({ length: HAND_OVER_PATHS_KEPT }, (_, i) => `/many/${i}.png`);
  rememberHandOver(many, "bulk");
  expect(handOverToken("/a.png")).toBeUndefined();
  expect(handOverToken("/many/0.png")).toBe("bulk");
  expect(handOverToken(many[many.length - 1])).toBe("bulk");
});

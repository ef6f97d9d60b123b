import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { PAGES, pinIdFromSearch } from "./pages";

const read = (path: string) => readFileSync(resolve(process.cwd(), path), "utf8");

describe.each(PAGES.map((p) => [p.file, p] as const))("%s", (_, page) => {
  const doc = new DOMParser().parseFromString(read(page.file), "text/html");

  test("has its title, language and one empty root element", () => {
    expect(doc.title).toBe(page.title);
    expect(doc.documentElement.lang).toBe(page.lang);
    const root = doc.getElementById(page.rootId);
    expect(root?.parentElement).toBe(doc.body);
    expect(root?.childNodes).toHaveLength(0);
    expect([...doc.body.children].filter((e) => e.tagName !== "SCRIPT")).toEqual([root]);
  });

  test("loads only script files, the early theme script where the page is themed", () => {
    const scripts = [...doc.querySelectorAll("script")];
    for (const script of scripts) expect(script.textContent?.trim(), "inline script").toBe("");
    expect(doc.querySelectorAll("style, [style]")).toHaveLength(0);
    const early = scripts.filter((s) => s.getAttribute("src") === "/early-theme.js");
    expect(early).toHaveLength(page.earlyTheme ? 1 : 0);
    if (page.earlyTheme) {
      expect(early[0].parentElement).toBe(doc.head);
      for (const attr of ["type", "defer", "async"]) expect(early[0].hasAttribute(attr), attr).toBe(false);
    }
    const entry = scripts.filter((s) => s.type === "module");
    expect(entry.map((s) => s.getAttribute("src"))).toEqual([`/src/${page.entry}.tsx`]);
  });

  test("its entry script boots the page first, under the page's report label", () => {
    const statements = read(`src/${page.entry}.tsx`)
      .split("\n")
      .filter((line) => line.trim() !== "" && !line.startsWith("import ") && !line.startsWith("//"));
    expect(statements[0]).toBe(`bootPage(${JSON.stringify(page.reportLabel)});`);
  });
});

test.each([
  ["?id=42", 42],
  ["?id=", 0],
  ["", 0],
  ["?other=1", 0],
  ["?id=7&x=1", 7],
  ["?id=abc", 0],
])("a pinned image at %j has the id %d", (search, id) => {
  expect(pinIdFromSearch(search)).toBe(id);
});

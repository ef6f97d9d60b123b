import { entryScriptPath, PAGES, pageDocument, pinIdFromSearch } from "./pages";

describe.each(PAGES.map((p) => [p.file, p] as const))("%s", (_, page) => {
  const doc = new DOMParser().parseFromString(pageDocument(page), "text/html");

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
      // The cached theme needs its tokens: a themed small page links them.
      if (page.entry !== "main") expect(page.styles).toContain("/shell/themes.css");
    }
    const entry = scripts.filter((s) => s.type === "module");
    expect(entry.map((s) => s.getAttribute("src"))).toEqual([entryScriptPath(page)]);
  });
});

test("no two pages share a label, entry, file or root element", () => {
  for (const key of ["label", "entry", "file", "rootId"] as const) {
    expect(new Set(PAGES.map((p) => p[key])).size, key).toBe(PAGES.length);
  }
});

test("a title is text in the document, never markup", () => {
  const doc = new DOMParser().parseFromString(pageDocument({ ...PAGES[0], title: `<b>A & "B"</b>` }), "text/html");
  expect(doc.title).toBe(`<b>A & "B"</b>`);
  expect(doc.querySelectorAll("b")).toHaveLength(0);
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

// Japanese text in Chromium: drawn in each page's own font stack, three
// Japanese characters give three different glyphs, none of them the empty box
// a missing glyph is drawn as (the drawing of an unassigned code point).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHostAndBrowser } from "./support.mjs";
import { assertJapaneseGlyphs } from "./glyphs.mjs";

// Run by the test driver, which the page's policy (scripts from files only) leaves alone.
const sampler = readFileSync(resolve(new URL(".", import.meta.url).pathname, "../../tests/fixtures/pages/glyphs.js"), "utf8");

const session = useHostAndBrowser();

// The page, and the element whose font stack its Japanese text is drawn in.
const cases = [
  { file: "index.html", element: ".app-sidebar .nav-label" },
  { file: "clip-popup.html", element: "body" },
  { file: "dock.html", element: "body" },
];

for (const { file, element } of cases) {
  test(`${file} draws Japanese characters in its font stack`, async () => {
    const context = await session.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${session.origin}/${file}?transport=${session.token}`);
      await page.evaluate(() => localStorage.setItem("ui.lang", "ja"));
      await page.reload();
      await page.locator(element).first().waitFor({ state: "attached", timeout: 10000 });
      await page.evaluate(sampler);
      const seen = await page.evaluate((selector) => window.orvaneGlyphs(document.querySelector(selector)), element);
      assertJapaneseGlyphs(seen, assert);
    } finally {
      await context.close();
    }
  });
}

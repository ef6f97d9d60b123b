// The main window's page in Chromium over the test transport, in both
// languages and in a dark and a light theme. Each case leaves a screenshot in
// the test output (not compared with a golden image; checked to hold more
// than a few colours).
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { outputDir, screenshotFigures, useHostAndBrowser } from "./support.mjs";

const session = useHostAndBrowser();

before(async () => {
  await mkdir(outputDir, { recursive: true });
});

// The host answers none of the settings calls, so the page keeps the stored
// language and the theme falls back to "auto", which follows the system.
const looks = [
  { lang: "ja", scheme: "dark", library: "ライブラリ" },
  { lang: "en", scheme: "dark", library: "Library" },
  { lang: "ja", scheme: "light", library: "ライブラリ" },
  { lang: "en", scheme: "light", library: "Library" },
];

for (const look of looks) {
  test(`the main window opens with its sidebar in ${look.lang}, ${look.scheme}`, async () => {
    const context = await session.browser.newContext({ colorScheme: look.scheme, viewport: { width: 980, height: 680 } });
    try {
      const page = await context.newPage();
      const problems = [];
      page.on("pageerror", (error) => problems.push(String(error)));
      await page.goto(`${session.origin}/index.html?transport=${session.token}`);
      await page.evaluate((lang) => localStorage.setItem("ui.lang", lang), look.lang);
      await page.reload();
      const library = page.locator(".app-sidebar .nav-item").first();
      await library.waitFor({ timeout: 10000 });
      await page.waitForFunction((scheme) => document.documentElement.dataset.theme === scheme, look.scheme);
      assert.equal((await library.textContent())?.trim(), look.library);
      const png = await page.screenshot({ path: join(outputDir, `main-window-chromium-${look.lang}-${look.scheme}.png`) });
      assert.ok((await screenshotFigures(page, png)).colours >= 16, "the screenshot is blank");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
}

// The view options open upward from the bottom of the sidebar; in the
// smallest window the popover is taller than the room above its button and
// must still keep clear of the title bar and inside the window.
for (const look of [
  { lang: "ja", scheme: "dark", title: "表示オプション", width: 980, height: 680 },
  { lang: "en", scheme: "light", title: "View options", width: 1280, height: 720 },
]) {
  test(`the view options stay below the title bar in ${look.lang}, ${look.scheme}, ${look.width}x${look.height}`, async () => {
    const context = await session.browser.newContext({ colorScheme: look.scheme, viewport: { width: look.width, height: look.height } });
    try {
      const page = await context.newPage();
      await page.goto(`${session.origin}/index.html?transport=${session.token}`);
      await page.evaluate((lang) => localStorage.setItem("ui.lang", lang), look.lang);
      await page.reload();
      await page.getByRole("button", { name: look.title }).click();
      const popover = page.getByRole("dialog", { name: look.title });
      await popover.waitFor({ timeout: 10000 });
      const place = await popover.evaluate((box) => {
        const rect = box.getBoundingClientRect();
        const bar = document.querySelector(".titlebar").getBoundingClientRect();
        return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right, bar: bar.bottom };
      });
      await page.screenshot({ path: join(outputDir, `view-options-${look.lang}-${look.scheme}-${look.width}x${look.height}.png`) });
      assert.ok(place.top >= place.bar, `the popover's top ${place.top} is over the title bar, which ends at ${place.bar}`);
      assert.ok(place.bottom <= look.height && place.left >= 0 && place.right <= look.width, JSON.stringify(place));
    } finally {
      await context.close();
    }
  });
}

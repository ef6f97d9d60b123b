// The clip popup's page in Chromium over the test transport, at its default
// size: the PIN dialog the back end asks for before a secret is pasted fits
// the popup without scrolling, in both languages and both themes. Each case
// leaves a screenshot in the test output.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { outputDir, screenshotFigures, useHostAndBrowser } from "./support.mjs";

const session = useHostAndBrowser();

before(async () => {
  await mkdir(outputDir, { recursive: true });
});

const looks = [
  { lang: "ja", scheme: "dark", title: "貼り付けPINを入力" },
  { lang: "en", scheme: "light", title: "Enter paste PIN" },
];

for (const look of looks) {
  test(`the clip popup's PIN dialog fits the popup in ${look.lang}, ${look.scheme}`, async () => {
    const context = await session.browser.newContext({ colorScheme: look.scheme, viewport: { width: 340, height: 480 } });
    try {
      const page = await context.newPage();
      await page.goto(`${session.origin}/clip-popup.html?transport=${session.token}`);
      await page.evaluate((lang) => localStorage.setItem("ui.lang", lang), look.lang);
      await page.reload();
      await page.locator(".ov-clip-popup").waitFor({ timeout: 10000 });
      // As the back end asks when a secret needs the PIN; the page's event
      // stream opens with its first subscription, so ask until it hears.
      const dialog = page.getByRole("dialog", { name: look.title });
      for (let attempt = 0; attempt < 50 && !(await dialog.isVisible()); ++attempt) {
        await page.evaluate(async (token) => {
          await fetch(`/invoke/${encodeURIComponent("plugin:event|emit")}`, {
            method: "POST",
            headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
            body: JSON.stringify({ event: "secret-pin-required", payload: "s1" }),
          });
        }, session.token);
        await page.waitForTimeout(100);
      }
      await dialog.waitFor({ timeout: 1000 });
      const overflow = await dialog.evaluate((box) => ({
        wide: box.scrollWidth - box.clientWidth,
        tall: box.scrollHeight - box.clientHeight,
      }));
      const png = await page.screenshot({ path: join(outputDir, `clip-popup-pin-${look.lang}-${look.scheme}.png`) });
      assert.deepEqual(overflow, { wide: 0, tall: 0 }, "the dialog scrolls");
      assert.ok((await screenshotFigures(page, png)).colours >= 16, "the screenshot is blank");
    } finally {
      await context.close();
    }
  });
}

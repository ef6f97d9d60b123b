// The settings view's scroll keeping in Chromium: the page's layout is real
// here, unlike in the unit tests. The settings record comes from the default
// fixture, answered for the page by the test itself.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHostAndBrowser } from "./support.mjs";

const session = useHostAndBrowser();
const here = new URL(".", import.meta.url).pathname;
const defaults = JSON.parse(readFileSync(resolve(here, "../../tests/fixtures/settings/default_compact.json"), "utf8"));

async function openSettings(record) {
  const page = await session.browser.newPage({ viewport: { width: 1000, height: 1200 } });
  const saved = [];
  await page.route("**/invoke/get_settings", (route) => route.fulfill({ body: JSON.stringify(record) }));
  await page.route("**/invoke/save_settings", (route) => {
    saved.push(JSON.parse(route.request().postData()).settings);
    return route.fulfill({ body: "null" });
  });
  await page.goto(`${session.origin}/index.html?transport=${session.token}`);
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("tab", { name: "Capture & saving" }).click();
  return { page, saved };
}

const topOf = (locator) => locator.evaluate((element) => element.getBoundingClientRect().top);
const scrollToBottom = (page) =>
  page.evaluate(() => {
    const main = document.querySelector(".app-main");
    main.scrollTop = main.scrollHeight;
  });
const contentPadding = (page) =>
  page.evaluate(() => getComputedStyle(document.querySelector(".settings-column")).paddingBottom);

test("closing a block at the end of the column keeps the switch in place, then the space goes once scrolled out", async () => {
  const { page, saved } = await openSettings({ ...defaults, language: "en", edge_launcher_enabled: true });
  const launcher = page.getByRole("switch", { name: /^Edge launcher/ });
  await launcher.waitFor();
  await scrollToBottom(page);
  await page.waitForTimeout(200);
  const padding = await contentPadding(page);
  const before = await topOf(launcher);
  await launcher.click();
  await page.waitForTimeout(400);
  assert.ok(Math.abs((await topOf(launcher)) - before) <= 1, `moved from ${before} to ${await topOf(launcher)}`);
  assert.notEqual(await contentPadding(page), padding);
  // Scrolling up by hand until the added space is out of view takes it away.
  await page.mouse.move(600, 500);
  await page.mouse.wheel(0, -1500);
  await page.waitForTimeout(400);
  assert.equal(await contentPadding(page), padding);
  await page.waitForTimeout(700);
  assert.equal(saved.at(-1).edge_launcher_enabled, false);
  await page.close();
});

test("opening a block under a switch leaves the switch where it was", async () => {
  const { page } = await openSettings({ ...defaults, language: "en", edge_launcher_enabled: false });
  const launcher = page.getByRole("switch", { name: /^Edge launcher/ });
  await launcher.scrollIntoViewIfNeeded();
  await page.waitForTimeout(200);
  const before = await topOf(launcher);
  await launcher.click();
  await page.getByRole("combobox", { name: "Launcher position" }).waitFor();
  await page.waitForTimeout(300);
  assert.ok(Math.abs((await topOf(launcher)) - before) <= 1);
  await page.close();
});

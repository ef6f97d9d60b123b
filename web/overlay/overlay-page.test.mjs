// The region overlay in Chromium over the test transport, with a stand-in
// back end: the page's command calls are answered here, and the session's
// events reach it through the bridge's own dispatch, as the shell sends them.
// A drag with real pointer events must send exactly the dragged rectangle;
// Escape must cancel. Each look leaves a screenshot in the test output.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { outputDir, screenshotFigures, useHostAndBrowser } from "../e2e/support.mjs";

const session = useHostAndBrowser();

before(async () => {
  await mkdir(outputDir, { recursive: true });
});

// 1280 × 720 page pixels at 150 %: one 1920 × 1080 monitor.
const viewport = { width: 1280, height: 720 };
const scale = 1.5;
const imageSize = { w: 1920, h: 1080 };

// A frozen screen with structure: a gradient with a dark "window".
function frozenPixels() {
  const { w, h } = imageSize;
  const bytes = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const at = (y * w + x) * 4;
      const inWindow = x >= 300 && x < 1100 && y >= 200 && y < 800;
      bytes[at] = inWindow ? 30 : (x * 255) / w;
      bytes[at + 1] = inWindow ? 41 : (y * 255) / h;
      bytes[at + 2] = inWindow ? 59 : 160;
      bytes[at + 3] = 255;
    }
  }
  return bytes;
}

const pixels = frozenPixels();

function payload(extra = {}) {
  return {
    rects: [
      [300, 200, 800, 600],
      [0, 0, 1920, 1080],
    ],
    hwnds: [4097, 4098],
    monitors: [[0, 0, imageSize.w, imageSize.h]],
    workAreas: [],
    timed: false,
    ocr: false,
    translate: false,
    scroll: false,
    video: false,
    freeze: true,
    locatorRing: true,
    locatorPulse: false,
    loupe: true,
    elementFocus: true,
    clampModifier: "shift",
    ...extra,
  };
}

/** Opens the overlay with the stand-in back end; returns the page and its recorded calls. */
async function openOverlay(context, setup = async () => {}) {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  const calls = [];
  await page.route("**/invoke/**", async (route) => {
    const url = new URL(route.request().url());
    const command = decodeURIComponent(url.pathname.slice("/invoke/".length));
    const args = JSON.parse(route.request().postData() || "{}");
    calls.push({ command, args });
    const answers = {
      get_frozen_image: `${url.origin}/frozen-image/1?w=${imageSize.w}&h=${imageSize.h}`,
      element_rects_at: [],
      save_region: "/tmp/saved.png",
      ocr_region: "Quarterly report\n2026",
    };
    const body = command in answers ? answers[command] : null;
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
  });
  await page.route("**/frozen-image/**", (route) =>
    route.fulfill({ status: 200, contentType: "application/octet-stream", body: pixels }),
  );
  await page.goto(`${session.origin}/overlay.html?transport=${session.token}&label=overlay`);
  await setup(page);
  await page.waitForFunction(() => document.querySelector("[data-testid=overlay]") !== null);
  await waitFor(() => calls.some((c) => c.command === "overlay_ready"), "overlay_ready");
  return { page, calls, problems };
}

async function waitFor(check, what, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function startSession(page, extra) {
  await page.evaluate((p) => window.__ORVANE_BRIDGE__.dispatch("frozen-image-ready", JSON.stringify(p)), payload(extra));
  await page.locator("[data-testid=overlay][data-live=true][data-image=loaded]").waitFor({ timeout: 30000 });
  // Shown once painted: a first frame waits a moment for the pointer.
  await page.waitForFunction(() => document.querySelector("canvas")?.style.visibility === "visible");
}

test("a drag with real pointer events saves exactly the dragged rectangle; Escape cancels", async () => {
  const context = await session.browser.newContext({ viewport, deviceScaleFactor: scale });
  try {
    const { page, calls, problems } = await openOverlay(context);
    await startSession(page);
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(200, 180, { steps: 8 });
    await page.mouse.move(301, 251, { steps: 8 });
    await page.mouse.up();
    await waitFor(() => calls.some((c) => c.command === "save_region"), "save_region");
    const saves = calls.filter((c) => c.command === "save_region").map((c) => c.args);
    assert.deepEqual(saves, [{ x: 150, y: 150, width: 302, height: 227 }]);

    // The next session; Escape ends it.
    await startSession(page);
    await page.mouse.move(400, 300);
    await page.keyboard.press("Escape");
    await waitFor(() => calls.some((c) => c.command === "cancel_region_capture"), "cancel_region_capture");
    const cancels = calls.filter((c) => c.command === "cancel_region_capture").map((c) => c.args.reason);
    assert.ok(cancels.length >= 1 && cancels.every((r) => r === "esc-webview"), String(cancels));
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test("the frozen screen is painted at device pixels, unscaled", async () => {
  const context = await session.browser.newContext({ viewport, deviceScaleFactor: scale });
  try {
    const { page } = await openOverlay(context);
    await startSession(page, { loupe: false, locatorRing: false });
    const canvas = await page.evaluate(() => {
      const c = document.querySelector("canvas");
      return { width: c.width, height: c.height };
    });
    assert.deepEqual(canvas, { width: imageSize.w, height: imageSize.h });
    // Screenshot device pixels match the frozen image's pixels one to one.
    const png = await page.screenshot();
    const { probes: probe } = await screenshotFigures(page, png, [
      [299, 500],
      [300, 500],
    ]);
    // Column 299 is gradient, column 300 already the dark window: no blur between them.
    assert.deepEqual(probe[1], [30, 41, 59]);
    assert.notDeepEqual(probe[0], [30, 41, 59]);
  } finally {
    await context.close();
  }
});

const looks = [
  { lang: "ja", theme: "dark", hint: "テキスト抽出: 範囲をドラッグして選択", copy: "コピー" },
  { lang: "en", theme: "dark", hint: "Text extraction: drag to select a region", copy: "Copy" },
  { lang: "ja", theme: "light", hint: "テキスト抽出: 範囲をドラッグして選択", copy: "コピー" },
  { lang: "en", theme: "light", hint: "Text extraction: drag to select a region", copy: "Copy" },
];

for (const look of looks) {
  test(`the overlay in ${look.lang}, ${look.theme}: hint, highlight, loupe and result panel`, async () => {
    const context = await session.browser.newContext({ viewport, deviceScaleFactor: scale });
    try {
      const { page, problems } = await openOverlay(context, async (p) => {
        await p.evaluate(
          ([lang, theme]) => {
            localStorage.setItem("ui.lang", lang);
            localStorage.setItem("ui.theme", theme);
          },
          [look.lang, look.theme],
        );
        await p.reload();
      });
      await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, look.theme);
      await startSession(page, { ocr: true });
      await page.mouse.move(420, 330, { steps: 4 });
      await page.waitForTimeout(150);
      assert.equal((await page.locator(".ov-banner").textContent())?.trim(), look.hint);
      const hover = await page.screenshot({ path: join(outputDir, `overlay-chromium-${look.lang}-${look.theme}.png`) });
      const hovered = await screenshotFigures(page, hover);
      assert.equal(hovered.width, viewport.width * scale);
      assert.ok(hovered.colours >= 64, "the overlay screenshot is blank");

      await page.mouse.down();
      await page.mouse.move(700, 500, { steps: 6 });
      await page.mouse.up();
      await page.locator(".ov-result").waitFor({ timeout: 10000 });
      assert.match((await page.locator(".ov-result").textContent()) ?? "", new RegExp(look.copy));
      const result = await page.screenshot({
        path: join(outputDir, `overlay-chromium-result-${look.lang}-${look.theme}.png`),
      });
      assert.ok((await screenshotFigures(page, result)).colours >= 64, "the result screenshot is blank");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
}

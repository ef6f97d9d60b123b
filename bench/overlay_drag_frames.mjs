#!/usr/bin/env node
// Frame time of the region overlay while a region is dragged over a 4K frozen
// screen, in Chromium over the test transport: the page's own timing of each
// paint (median and 95th percentile) and the interval between painted frames.
// Run after scripts/build:  node bench/overlay_drag_frames.mjs [moves]
import { createRequire } from "node:module";
import { chromiumArgs, chromiumPath, startHost } from "../web/e2e/support.mjs";

// The pages' packages live in web/node_modules.
const { chromium } = createRequire(new URL("../web/package.json", import.meta.url))("playwright-core");

const moves = Number(process.argv[2] ?? 600);
const size = { w: 3840, h: 2160 };

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const pixels = Buffer.alloc(size.w * size.h * 4);
for (let i = 0; i < pixels.length; i += 4) {
  const x = (i / 4) % size.w;
  pixels[i] = x & 255;
  pixels[i + 1] = (i >> 12) & 255;
  pixels[i + 2] = 128;
  pixels[i + 3] = 255;
}

const { child, port, secret } = await startHost();
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
try {
  const page = await browser.newPage({ viewport: { width: size.w, height: size.h } });
  await page.route("**/invoke/**", (route) => {
    const url = new URL(route.request().url());
    const command = decodeURIComponent(url.pathname.slice("/invoke/".length));
    const answers = {
      get_frozen_image: `${url.origin}/frozen-image/1?w=${size.w}&h=${size.h}`,
      element_rects_at: [],
    };
    return route.fulfill({ contentType: "application/json", body: JSON.stringify(answers[command] ?? null) });
  });
  await page.route("**/frozen-image/**", (route) => route.fulfill({ body: pixels }));
  await page.goto(`http://127.0.0.1:${port}/overlay.html?transport=${secret}&label=overlay`);
  await page.waitForFunction(() => window.__ORVANE_BRIDGE__ && window.__ORVANE_OVERLAY_FRAMES__);
  await page.evaluate((s) => {
    window.__ORVANE_BRIDGE__.dispatch(
      "frozen-image-ready",
      JSON.stringify({
        rects: [[400, 300, 1600, 1000]],
        hwnds: [1],
        monitors: [[0, 0, s.w, s.h]],
        workAreas: [],
        freeze: true,
        loupe: true,
        locatorRing: true,
        locatorPulse: false,
        elementFocus: false,
      }),
    );
  }, size);
  await page.locator("[data-image=loaded]").waitFor({ timeout: 30000 });
  await page.mouse.move(200, 200);
  await page.mouse.down();
  await page.evaluate(() => {
    window.__ORVANE_OVERLAY_FRAMES__.reset();
    window.__benchIntervals = [];
    let last = performance.now();
    const tick = (t) => {
      window.__benchIntervals.push(t - last);
      last = t;
      if (!window.__benchStop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  for (let i = 0; i < moves; i++) {
    const t = i / moves;
    await page.mouse.move(200 + t * 3400, 200 + t * 1800 + 100 * Math.sin(i / 10));
  }
  await page.mouse.up();
  const figures = await page.evaluate(() => {
    window.__benchStop = true;
    return { paints: [...window.__ORVANE_OVERLAY_FRAMES__.frames], intervals: window.__benchIntervals.slice(1) };
  });
  const paints = figures.paints.sort((a, b) => a - b);
  const intervals = figures.intervals.sort((a, b) => a - b);
  console.log(`overlay drag on a ${size.w}x${size.h} frozen image, ${moves} pointer moves (Chromium, software)`);
  console.log(`  paints:          ${paints.length}`);
  console.log(`  paint time ms:   median ${percentile(paints, 50).toFixed(2)}  p95 ${percentile(paints, 95).toFixed(2)}`);
  console.log(
    `  frame interval:  median ${percentile(intervals, 50).toFixed(2)}  p95 ${percentile(intervals, 95).toFixed(2)} ms (60 Hz = 16.7)`,
  );
} finally {
  await browser.close();
  child.kill("SIGTERM");
}

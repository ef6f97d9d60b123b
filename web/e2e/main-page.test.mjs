// The main page in Chromium, talking to the real shell through the loopback
// test transport.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { chromiumArgs, chromiumPath, startHost } from "./support.mjs";

let host;
let origin;
let token;
let context;
let profile;

before(async () => {
  const started = await startHost();
  host = started.child;
  origin = `http://127.0.0.1:${started.port}`;
  token = started.secret;
  profile = await mkdtemp(join(tmpdir(), "orvane-e2e-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
  });
});

after(async () => {
  await context?.close();
  host?.kill("SIGTERM");
  if (profile) await rm(profile, { recursive: true, force: true });
});

test("the main page opens with its sidebar over the transport", async () => {
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  const calls = [];
  page.on("request", (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith("/invoke/")) calls.push(decodeURIComponent(path.slice("/invoke/".length)));
  });
  const stream = page.waitForResponse((response) => new URL(response.url()).pathname === "/events");
  await page.goto(`${origin}/index.html?transport=${token}`);
  await page.locator(".app-sidebar .nav-item").first().waitFor({ timeout: 10000 });
  // The start-up calls went to the back end (which answers few of them here).
  await page.waitForFunction(() => document.documentElement.dataset.theme !== undefined);
  for (const command of ["get_settings", "app_theme", "video_status", "workspace_board_load"]) {
    assert.ok(calls.includes(command), command);
  }
  assert.deepEqual(problems, []);
  // Events reach the page's bridge over its stream (which carries the token
  // in a header): the back end's tab request switches the view.
  const settings = page.getByRole("button", { name: "Settings" });
  assert.equal((await stream).status(), 200);
  const sent = await fetch(`${origin}/invoke/${encodeURIComponent("plugin:event|emit_to")}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "X-Orvane-Label": "main" },
    body: JSON.stringify({ target: "main", event: "navigate-tab", payload: "settings" }),
  });
  assert.equal(sent.status, 200);
  await page.waitForFunction((button) => button.className.includes("active"), await settings.elementHandle(), {
    timeout: 10000,
  });
});

test("the transport refuses calls without the token in their header", async () => {
  const refused = [
    fetch(`${origin}/invoke/app_build_info`, { method: "POST", body: "{}" }),
    fetch(`${origin}/invoke/app_build_info`, {
      method: "POST",
      body: "{}",
      headers: { Authorization: `Bearer ${"0".repeat(token.length)}` },
    }),
    fetch(`${origin}/invoke/app_build_info?token=${token}`, { method: "POST", body: "{}" }),
    fetch(`${origin}/events?token=${token}`),
  ];
  for (const response of await Promise.all(refused)) assert.equal(response.status, 403, response.url);
});

// Reads Server-Sent Events frames from the transport until `count` arrived.
async function readEvents(label, count, trigger) {
  const response = await fetch(`${origin}/events`, {
    headers: { Authorization: `Bearer ${token}`, "X-Orvane-Label": label },
  });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  const events = [];
  await trigger();
  const deadline = Date.now() + 10000;
  while (events.length < count && Date.now() < deadline) {
    const { value, done } = await reader.read();
    if (done) break;
    text += decoder.decode(value, { stream: true });
    let end;
    while ((end = text.indexOf("\n\n")) >= 0) {
      const frame = text.slice(0, end);
      text = text.slice(end + 2);
      if (frame.startsWith("data: ")) events.push(JSON.parse(frame.slice(6)));
    }
  }
  await reader.cancel();
  return events;
}

test("events reach the event streams of their window only", async () => {
  const call = (command, args) =>
    fetch(`${origin}/invoke/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "X-Orvane-Label": "main" },
      body: JSON.stringify(args),
    });
  const events = await readEvents("main", 2, async () => {
    assert.equal((await call("plugin:event|emit_to", { target: "overlay", event: "skip", payload: 0 })).status, 200);
    await call("plugin:event|emit_to", { target: "main", event: "mine", payload: { n: 1 } });
    await call("plugin:event|emit", { event: "all", payload: "x" });
  });
  assert.deepEqual(
    events.map((e) => [e.event, JSON.parse(e.payload)]),
    [
      ["mine", { n: 1 }],
      ["all", "x"],
    ],
  );
});

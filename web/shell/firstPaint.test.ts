// @vitest-environment node
// The built pages in a real browser, served under the shell's content security
// policy: nothing a page loads may be refused, and a cached theme is on the
// document before its first frame.
import { readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { extname, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { chromiumArgs, chromiumPath } from "../e2e/chromium.mjs";
import { PAGES } from "./pages";

const dist = resolve(process.cwd(), "dist");

// The policy the shell sends with every page, read from where the shell defines it.
function shellPolicy(): string {
  const header = readFileSync(resolve(process.cwd(), "../src/shell/assets.h"), "utf8");
  const literal = /content_security_policy\s*=\s*((?:"[^"]*"\s*)+);/.exec(header);
  if (!literal) throw new Error("no content security policy in src/shell/assets.h");
  return [...literal[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join("");
}

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

let server: Server;
let browser: Browser;
let origin: string;

beforeAll(async () => {
  statSync(resolve(dist, "index.html")); // the pages must be built first (scripts/build)
  const policy = shellPolicy();
  server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://localhost").pathname;
    const file = resolve(dist, "." + (path === "/" ? "/index.html" : path));
    try {
      const body = readFileSync(file);
      response.writeHead(200, {
        "Content-Type": types[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": policy,
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
}, 30_000);

afterAll(async () => {
  await browser?.close();
  await new Promise((done) => server?.close(done));
});

// Collected inside the page from its very start: policy violations, and the
// theme and background token the first frame is drawn with.
function watchPage() {
  const w = window as unknown as { violations: string[]; firstFrame?: { theme: string | null; bg: string } };
  w.violations = [];
  document.addEventListener("securitypolicyviolation", (e) => w.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  requestAnimationFrame(() => {
    const root = document.documentElement;
    w.firstFrame = { theme: root.getAttribute("data-theme"), bg: getComputedStyle(root).getPropertyValue("--bg").trim() };
  });
}

type Scheme = "light" | "dark";
const tabs = {} as Record<Scheme, { page: Page; problems: string[] }>;

beforeAll(async () => {
  for (const colorScheme of ["light", "dark"] as const) {
    const context = await browser.newContext({ colorScheme });
    await context.addInitScript(watchPage);
    const page = await context.newPage();
    const problems: string[] = [];
    page.on("console", (m) => void (m.type() === "error" && problems.push(m.text())));
    page.on("pageerror", (e) => void problems.push(e.message));
    // Any page of the origin gives access to its local storage.
    await page.goto(`${origin}/early-theme.js`);
    tabs[colorScheme] = { page, problems };
  }
}, 30_000);

async function open(file: string, scheme: Scheme, cachedTheme?: string) {
  const { page, problems } = tabs[scheme];
  problems.length = 0;
  await page.evaluate((t) => {
    if (t === null) localStorage.removeItem("ui.theme");
    else localStorage.setItem("ui.theme", t);
  }, cachedTheme ?? null);
  await page.goto(`${origin}/${file}`, { waitUntil: "load" });
  await page.waitForFunction(() => "firstFrame" in window);
  const seen = await page.evaluate(() => {
    const w = window as unknown as { violations: string[]; firstFrame: { theme: string | null; bg: string } };
    return { violations: w.violations, firstFrame: w.firstFrame };
  });
  return { ...seen, problems: [...problems] };
}

test.each(PAGES.map((p) => p.file))("%s loads with nothing refused by the policy", async (file) => {
  const seen = await open(file, "light");
  expect(seen.violations).toEqual([]);
  expect(seen.problems.filter((p) => /Content Security Policy|Refused/i.test(p))).toEqual([]);
}, 20_000);

test.each([
  ["auto", "dark", "dark", "#0f1115"],
  ["auto", "light", "light", "#f5f6f8"],
  ["galaxy", "light", "galaxy", "#0a0a18"],
  [undefined, "dark", null, "#0f1115"],
  [undefined, "light", null, "#f5f6f8"],
] as const)("the main page with %j cached on a %s system paints its first frame as %j", async (cached, scheme, theme, bg) => {
  const seen = await open("index.html", scheme, cached);
  expect(seen.firstFrame).toEqual({ theme, bg });
  expect(seen.violations).toEqual([]);
}, 20_000);

// Only the shown language's catalogue is fetched at start; the other comes
// when another window switches the language, and the page then shows it.
test.each([
  ["index.html", "en", "ja"],
  ["overlay.html", "ja", "en"],
] as const)("%s in %s fetches that catalogue alone, and the other on a switch", async (file, first, second) => {
  const { page } = tabs.light;
  const fetched: string[] = [];
  const watch = (request: { url(): string }) => {
    const name = /\/translations-(ja|en)-[^/]*\.js$/.exec(request.url());
    if (name) fetched.push(name[1]);
  };
  await page.evaluate((lang) => localStorage.setItem("ui.lang", lang), first);
  page.on("request", watch);
  try {
    await page.goto(`${origin}/${file}`, { waitUntil: "load" });
    await page.waitForFunction(() => document.body.innerText.trim() !== "" || document.querySelector("[id$=root] *"));
    expect(fetched).toEqual([first]);

    const other = await page.context().newPage();
    await other.goto(`${origin}/early-theme.js`);
    await other.evaluate((lang) => localStorage.setItem("ui.lang", lang), second);
    await other.close();
    await page.waitForFunction((lang) => document.documentElement.lang === lang, second);
    expect(fetched).toEqual([first, second]);
  } finally {
    page.off("request", watch);
  }
}, 20_000);

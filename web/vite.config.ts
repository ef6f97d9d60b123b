import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { entryScriptPath, PAGES, pageDocument, pageEntryModule } from "./shell/pages";

const root = fileURLToPath(new URL(".", import.meta.url));

// Every window label has one HTML entry at the root; the build output is
// embedded into the executable, so file names stay stable apart from hashes.
const entries = Object.fromEntries(PAGES.map((page) => [page.entry, resolve(root, page.file)]));

const ENTRY_PREFIX = "\0page-entry:";

/** Serves each page's HTML entry and entry script from its row in the page table. */
function pageEntries(): Plugin {
  const byDocument = new Map(PAGES.map((page) => [resolve(root, page.file), page]));
  const byScript = new Map(PAGES.map((page) => [entryScriptPath(page), page]));
  return {
    name: "orvane-page-entries",
    enforce: "pre",
    resolveId(id) {
      if (byDocument.has(id)) return id;
      const page = byScript.get(id);
      return page ? ENTRY_PREFIX + page.entry : null;
    },
    load(id) {
      const page = byDocument.get(id);
      if (page) return pageDocument(page);
      if (id.startsWith(ENTRY_PREFIX)) {
        const entry = PAGES.find((p) => p.entry === id.slice(ENTRY_PREFIX.length))!;
        return pageEntryModule(entry, (path) => resolve(root, path));
      }
      return null;
    },
  };
}

export default defineConfig({
  plugins: [pageEntries(), react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: entries,
      output: {
        // React, the command bridge, the crash guard, the language store and
        // the rest of the page boot load first on every page.
        manualChunks(id: string) {
          if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return "crashGuard";
          if (/\/shell\/(bridge|bootPage|crashGuard|CrashBoundary|externalLinks|i18n\/index|mountPage|pages|startPage)\.tsx?$/.test(id))
            return "crashGuard";
          // Each language's catalogue is a chunk of its own, loaded only by a
          // page that shows that language.
          const catalogue = /\/shell\/i18n\/(ja|en)(\/|\.ts$)/.exec(id);
          if (catalogue) return `translations-${catalogue[1]}`;
          if (/\/src\/(PagePlaceholder|videoHud)\.tsx?$/.test(id)) return "pages";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    // Role queries over a rendered main window take seconds on a loaded
    // machine; five seconds failed tests that were only slow.
    testTimeout: 20_000,
    // One worker a core: the default leaves one core idle, half the machine on two cores.
    maxWorkers: availableParallelism(),
    // Files share a worker's modules and document instead of loading them anew
    // each (a third of the time on two cores); the setup file resets the rest.
    pool: "threads",
    isolate: false,
    setupFiles: ["shell/testSetup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
  },
});

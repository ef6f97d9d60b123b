import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { PAGES } from "./shell/pages";

const root = fileURLToPath(new URL(".", import.meta.url));

// Every window label has one HTML entry at the root; the build output is
// embedded into the executable, so file names stay stable apart from hashes.
const entries = Object.fromEntries(PAGES.map((page) => [page.entry, resolve(root, page.file)]));

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: entries,
      output: {
        // React, the command bridge, the crash guard and the rest of the page
        // boot load first on every page.
        manualChunks(id: string) {
          if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return "crashGuard";
          if (/\/shell\/(bridge|bootPage|crashGuard|externalLinks|mountPage|pages)\.tsx?$/.test(id)) return "crashGuard";
          if (/\/shell\/i18n\//.test(id)) return "translations";
          if (/\/src\/PagePlaceholder\.tsx$/.test(id)) return "pages";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
  },
});

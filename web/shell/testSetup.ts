// Test files share their worker's module world and document (see
// vite.config.ts), so every file starts here from what a newly loaded page
// has: an empty document and storage, real timers, no stubbed globals, a
// bridge nobody listens to, a page not yet booted, and the start
// language with its texts arrived (a page renders only once they have;
// component tests render at once). Files run under the node environment have
// no page.
if (typeof window !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  const { unbootPage } = await import("./bootPage");
  const { resetPageBridge } = await import("./fakeBridge");
  const { detectLang, LANG_STORAGE_KEY, setLang } = await import("./i18n");

  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  emptyDocument();
  localStorage.clear();
  sessionStorage.clear();
  resetPageBridge();
  unbootPage();
  const lang = detectLang(navigator);
  localStorage.setItem(LANG_STORAGE_KEY, lang);
  await setLang(lang);

  // What Testing Library sets up for the first file that imports it, for
  // every file: React's act() environment, and no tree left rendered after a test.
  beforeAll(() => void Object.assign(globalThis, { IS_REACT_ACT_ENVIRONMENT: true }));
  afterEach(() => cleanup());
}

function emptyDocument(): void {
  const root = document.documentElement;
  root.replaceChildren(document.head ?? document.createElement("head"), document.body ?? document.createElement("body"));
  for (const element of [root, document.head, document.body]) {
    for (const name of element.getAttributeNames()) element.removeAttribute(name);
    if (element !== root) element.replaceChildren();
  }
}

export {};

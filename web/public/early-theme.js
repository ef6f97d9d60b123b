// Applies the cached theme while the document head is parsed, before the first
// paint: the theme setting itself reaches a page only after its scripts run.
// A file rather than an inline script, so the pages' script policy stays 'self'.
(function () {
  try {
    var theme = localStorage.getItem("ui.theme");
    if (!theme) return;
    if (theme === "auto") theme = matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
    document.documentElement.setAttribute("data-theme", theme);
  } catch (e) {
    // Without the cache the page starts with the default tokens.
  }
})();

// The Chromium every browser test drives: Debian's, with the flags that keep
// it quiet and off the network.
export const chromiumPath = process.env.ORVANE_CHROMIUM ?? "/usr/bin/chromium";

export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

import type ja from "../ja/ui";

export default {
  "ui.updater.checking": "Checking for updates…",
  "ui.updater.downloading": "Downloading the update… {pct}%",
  "ui.updater.ready": "The update is ready.",
  "ui.updater.restart": "Restart to apply",
  "ui.updater.available": "Version {version} is available.",
  "ui.updater.updateNow": "Update now",
  "ui.updater.upToDate": "You are on the latest version.",
  "ui.updater.failed": "Could not check for updates.",
  "ui.updater.retry": "Try again",
  "ui.updater.checkTitle": "Check whether a newer version is available",
  "ui.updater.check": "Check for updates",
  "ui.slider.resetHint": "Double-click to reset to {reset} (hover and use ←/→ to fine-tune, Shift for larger steps)",
  "ui.slider.inputTitle": "Type a value ({min}–{max})",
} satisfies Record<keyof typeof ja, string>;

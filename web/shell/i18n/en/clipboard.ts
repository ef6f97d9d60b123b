// The clipboard history view and the clip popup.
import type ja from "../ja/clipboard";

const en: Record<keyof typeof ja, string> = {
  "clipboard.list.tabHistory": "History",
  "clipboard.list.tabTemplates": "Snippets",
  "clipboard.list.title": "Clipboard history",
  "clipboard.list.syncBadge": "⇄ Syncing",
  "clipboard.list.syncBadgeTitle": "What you copy on this PC is synced with your paired devices.",
  "clipboard.list.openPopup": "Open popup",
  "clipboard.list.openPopupTitle": "Open the paste popup at the cursor — the same one the hotkey opens.",
  "clipboard.list.clear": "Clear history",
  "clipboard.list.clearConfirm": "Clear the clipboard history except pinned entries?",
  "clipboard.list.empty": "No history yet. Anything you copy collects here.",
  "clipboard.list.imageAlt": "Image clip",
  "clipboard.list.timestamp": "{y}-{mo}-{d} {h}:{mi}:{s}",
  "clipboard.list.itemTitle": "Click to see the full text",
  "clipboard.list.copied": "✓ Copied",
  "clipboard.list.pin": "Pin",
  "clipboard.list.unpin": "Unpin",
  "clipboard.list.copyAll": "Copy all",
  "clipboard.list.copyAllTitle": "Copy the full text to the clipboard",
  "clipboard.list.closeEsc": "Close (Esc)",
  "clipboard.list.detailHint": "Select text and press Ctrl+C to copy just part of it.",
  "clipboard.templates.none": "No snippets yet.",
  "clipboard.popup.dragToMove": "Drag to move",
  "clipboard.popup.resizeOnTitle": "Resize mode: on. Drag an edge to resize (the size is remembered). The popup stays open while this is on. Click to turn it off.",
  "clipboard.popup.resizeOffTitle": "Resize mode: click to turn on. Drag an edge to resize; the popup stays open while this is on.",
};
export default en;

export default {
  "dock.pin.header": "Drag to move the window / Wheel to zoom / Double-click to fit / Ctrl+C copy / Ctrl+W close",
  "dock.pin.close": "Close (Esc)",
  "dock.tray.copied": "✓ Copied",
  "dock.tray.saved": "✓ Saved",
  "dock.tray.pin": "Pin (stays in the tray after saving or dragging out, until you unpin)",
  "dock.tray.unpin": "Unpin",
};

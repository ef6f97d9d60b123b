export default {
  "dock.pin.header": "ドラッグで窓を移動 ／ ホイールで拡大縮小 ／ ダブルクリックで元の大きさ ／ Ctrl+C コピー ／ Ctrl+W 閉じる",
  "dock.pin.close": "閉じる (Esc)",
  "dock.tray.copied": "✓ コピーしました",
  "dock.tray.saved": "✓ 保存しました",
  "dock.tray.pin": "ピン留め（保存やドラッグで渡したあとも、解除するまでトレイに残す）",
  "dock.tray.unpin": "ピン留めを解除",
};

// The sequence paste as the popup shows it: a button cycling its mode and,
// while it runs, the history tab showing its queue.
import type { ClipSeqStatus } from "../shell/commands";
import type { Translate } from "../shell/i18n";

export const SEQ_OFF: ClipSeqStatus = { mode: "off", remaining: 0, items: [] };

/** The sequence paste's next mode: off, newest first, oldest first, off. */
export function nextSeqMode(mode: string): string {
  return mode === "off" ? "lifo" : mode === "lifo" ? "fifo" : "off";
}

/** The queue as it stands right after a mode change, before the back end answers. */
export function seqAfter(status: ClipSeqStatus, mode: string): ClipSeqStatus {
  if (mode === "off" || status.mode === "off") return { mode, remaining: 0, items: [] };
  return { mode, remaining: status.remaining, items: [...status.items].reverse() };
}

/** The button's label, and the foot's line while the queue is shown. */
export function seqTexts(t: Translate, seq: ClipSeqStatus): { label: string; foot: string } {
  const order = (full: boolean) =>
    t(seq.mode === "fifo" ? (full ? "clipboard.popup.seqOrderOldestFull" : "clipboard.popup.seqOrderOldest") : full ? "clipboard.popup.seqOrderNewestFull" : "clipboard.popup.seqOrderNewest");
  const label =
    seq.mode === "off"
      ? t("clipboard.popup.seqOff")
      : seq.remaining > 0
        ? t("clipboard.popup.seqBadgeCount", { order: order(false), count: seq.remaining })
        : t("clipboard.popup.seqBadge", { order: order(false) });
  const foot =
    seq.remaining > 0 ? t("clipboard.popup.footSeqCount", { order: order(true), count: seq.remaining }) : t("clipboard.popup.footSeqEmpty", { order: order(true) });
  return { label, foot };
}

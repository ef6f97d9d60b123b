import { useEffect, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { ScrollProgress } from "../shell/commands";
import { useT } from "../shell/i18n";
import "./scrollstatus.css";

// "start" and "end" put the card at that side; any other word centres it.
const flexOf = (word: string) => (word === "start" ? "flex-start" : word === "end" ? "flex-end" : "center");

/**
 * The scroll capture's status window: one card, hugging the side of the
 * window that faces the region, with the capture's mode, what it stitched so
 * far, and the buttons that end it (stop without saving, save so far, or in
 * manual mode finish). Nothing shows before the first `scroll-progress`.
 */
export function ScrollStatusPage() {
  const t = useT();
  const [progress, setProgress] = useState<ScrollProgress | null>(null);

  useEffect(() => listen("scroll-progress", (payload) => setProgress(payload)), []);

  if (!progress) return null;
  const manual = progress.phase === "manual";
  const call = (command: "scroll_abort" | "scroll_manual_done") => () => {
    invoke(command).catch((error: unknown) => console.error(`${command} failed`, error));
  };
  return (
    <div
      className="scrollstatus"
      style={{ justifyContent: flexOf(progress.alignX), alignItems: flexOf(progress.alignY) }}
      data-testid="scrollstatus-layer"
    >
      <div className="scrollstatus-card">
        <div className="scrollstatus-head">
          {!manual && <span className="scrollstatus-spinner" data-testid="scrollstatus-spinner" aria-hidden="true" />}
          <span className="scrollstatus-mode">{t(manual ? "capture.scroll.manual" : "capture.scroll.running")}</span>
          <span className="scrollstatus-count">
            {t("capture.scroll.progress", { count: progress.count, height: progress.height })}
          </span>
        </div>
        <div className="scrollstatus-buttons">
          <button type="button" className="scrollstatus-stop" title={t("capture.scroll.stopTitle")} onClick={call("scroll_abort")}>
            {t("capture.scroll.stop")}
          </button>
          <button type="button" className="scrollstatus-save" onClick={call("scroll_manual_done")}>
            {t(manual ? "capture.scroll.finish" : "capture.scroll.saveSoFar")}
          </button>
        </div>
        {manual && <div className="scrollstatus-tip">{t("capture.scroll.tip")}</div>}
      </div>
    </div>
  );
}

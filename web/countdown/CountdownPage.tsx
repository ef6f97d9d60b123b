import { useEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { dialFrame, readStart, readTick, RING_LENGTH, RING_RADIUS, type CountdownKind } from "./dial";
import "./countdown.css";

type Count = { total: number; endMs: number; kind: CountdownKind };

/**
 * The countdown window's page: a round dial counting down to the capture.
 * Each `countdown-start` restarts it on the page's own clock; a tick only
 * matters to a page that missed every start. After each applied event the
 * page reports its paint, which the back end waits for before it counts.
 */
export function CountdownPage() {
  const t = useT();
  const [count, setCount] = useState<Count | null>(null);
  const [frame, setFrame] = useState({ shown: 0, offset: 0 });
  const applied = useRef(false);

  useEffect(() => {
    const painted = () => requestAnimationFrame(() => invoke("countdown_painted").catch(() => {}));
    const offStart = listen("countdown-start", (payload) => {
      const { total, kind } = readStart(payload);
      applied.current = true;
      setCount({ total, kind, endMs: performance.now() + total * 1000 });
      painted();
    });
    const offTick = listen("countdown-tick", (payload) => {
      if (applied.current) return;
      const { total, remaining, kind } = readTick(payload);
      applied.current = true;
      setCount({ total, kind, endMs: performance.now() + remaining * 1000 });
      painted();
    });
    return () => {
      offStart();
      offTick();
    };
  }, []);

  useEffect(() => {
    if (!count) return;
    let handle = 0;
    const draw = () => {
      const f = dialFrame(count.endMs, performance.now(), count.total);
      setFrame({ shown: f.shown, offset: f.offset });
      if (f.remaining > 0) handle = requestAnimationFrame(draw);
    };
    draw();
    return () => cancelAnimationFrame(handle);
  }, [count]);

  if (!count) return null;
  return (
    <div className="countdown">
      <div className="countdown-dial">
        <svg width="200" height="200" viewBox="0 0 200 200" aria-hidden="true">
          <defs>
            <linearGradient id="countdown-arc" x1="0" y1="0" x2="1" y2="1">
              <stop offset="0%" stopColor="#38bdf8" />
              <stop offset="100%" stopColor="#6366f1" />
            </linearGradient>
          </defs>
          <circle cx="100" cy="100" r={RING_RADIUS} className="countdown-track" />
          <circle
            cx="100"
            cy="100"
            r={RING_RADIUS}
            className="countdown-arc"
            data-testid="countdown-arc"
            strokeDasharray={RING_LENGTH}
            strokeDashoffset={frame.offset}
            transform="rotate(-90 100 100)"
          />
        </svg>
        <div className="countdown-center">
          <div className="countdown-number" data-testid="countdown-number">{frame.shown}</div>
          <div className="countdown-unit">{t("common.seconds")}</div>
        </div>
      </div>
      <div className="countdown-hint">{t(count.kind === "video" ? "capture.countdown.videoHint" : "capture.countdown.freezeHint")}</div>
      <div className="countdown-cancel">
        <kbd>Esc</kbd> {t("capture.countdown.cancelSuffix")}
      </div>
    </div>
  );
}

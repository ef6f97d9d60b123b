import { useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { filmstripLayout, filmstripMaxWidth, markPositions, type Handle, type Range } from "./model";

const TRACK_HEIGHT = 56;

/** The filmstrip of `path`: thumbnails sized to the strip, asked 250 ms after its layout last changed. */
function useFilmstrip(path: string, videoW: number, videoH: number, strip: React.RefObject<HTMLDivElement | null>) {
  const [layout, setLayout] = useState<{ count: number; thumbWidth: number } | null>(null);
  const [frames, setFrames] = useState<string[]>([]);
  useEffect(() => {
    const element = strip.current;
    if (!element || videoW <= 0 || videoH <= 0) return;
    const measure = () => {
      const next = filmstripLayout(element.clientWidth, element.clientHeight, videoW, videoH);
      setLayout((old) => (old && old.count === next.count && old.thumbWidth === next.thumbWidth ? old : next));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [strip, videoW, videoH]);
  useEffect(() => {
    if (!layout) return;
    let live = true;
    const timer = window.setTimeout(() => {
      const maxWidth = filmstripMaxWidth(layout.thumbWidth, window.devicePixelRatio || 1);
      void invoke("video_filmstrip", { path, count: layout.count, maxWidth }).then(
        (urls) => live && setFrames(urls),
        () => {},
      );
    }, 250);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [path, layout]);
  return { layout, frames };
}

export interface TimelineProps {
  path: string;
  duration: number;
  videoW: number;
  videoH: number;
  sel: Range;
  active: Handle;
  position: number;
  keeps: readonly Range[];
  cuts: readonly Range[];
  gaps: readonly Range[];
  disabled: boolean;
  /** A press on the strip: its x in the strip's own pixels and its width. */
  onPress: (x: number, width: number) => void;
  onDrag: (x: number, width: number) => void;
  onRelease: () => void;
  onRemoveKeep: (index: number) => void;
  onRemoveCut: (index: number) => void;
  handleRefs: { start: React.RefObject<HTMLButtonElement | null>; end: React.RefObject<HTMLButtonElement | null> };
}

/** The track: filmstrip, shading outside the selection, keeps, cuts, removed gaps, handles and the playhead. */
export function Timeline(props: TimelineProps) {
  const t = useT();
  const strip = useRef<HTMLDivElement | null>(null);
  const { layout, frames } = useFilmstrip(props.path, props.videoW, props.videoH, strip);
  const [hover, setHover] = useState<number | null>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const d = Math.max(1, props.duration);
  const pct = (ms: number) => `${(Math.min(Math.max(ms, 0), d) / d) * 100}%`;
  const span = (r: Range) => ({ left: pct(r.start), width: `${((r.end - r.start) / d) * 100}%` });
  const whole = props.sel.start < 1 && props.sel.end > props.duration - 1;
  const ranges = [
    ...props.keeps.map((r, i) => ({ r, kind: "keep" as const, i })),
    ...props.cuts.map((r, i) => ({ r, kind: "cut" as const, i })),
  ];
  const xs = markPositions(
    ranges.map((m) => m.r),
    props.duration,
    width,
  );
  const hoverTime = hover === null ? null : (hover / Math.max(1, width)) * props.duration;

  const pointer = (event: React.PointerEvent<HTMLDivElement>, phase: "down" | "move") => {
    const box = strip.current?.getBoundingClientRect();
    if (!box) return;
    const x = event.clientX - box.left;
    if (phase === "down") {
      event.currentTarget.setPointerCapture?.(event.pointerId);
      props.onPress(x, box.width);
    } else props.onDrag(x, box.width);
  };

  const tiles = frames.length > 0 ? frames : new Array<string>(layout?.count ?? 10).fill("");
  return (
    <div className="ve-timeline">
      <div className="ve-marks" aria-hidden={ranges.length === 0}>
        {ranges.map((m, k) => {
          const under = hoverTime !== null && hoverTime >= m.r.start && hoverTime <= m.r.end;
          return (
            <button
              key={`${m.kind}-${m.i}`}
              type="button"
              className={`ve-mark ve-mark-${m.kind}`}
              style={{ left: xs[k] - 9, opacity: hoverTime === null || under ? 1 : 0.45 }}
              title={t("misc.video.undoEdit")}
              disabled={props.disabled}
              onClick={() => (m.kind === "keep" ? props.onRemoveKeep(m.i) : props.onRemoveCut(m.i))}
            >
              ×
            </button>
          );
        })}
      </div>
      <div
        ref={strip}
        className="ve-strip"
        style={{ height: TRACK_HEIGHT }}
        onPointerDown={(e) => !props.disabled && e.button === 0 && pointer(e, "down")}
        onPointerMove={(e) => {
          const box = strip.current?.getBoundingClientRect();
          if (box) setHover(e.clientX - box.left);
          if (e.buttons & 1 && !props.disabled) pointer(e, "move");
        }}
        onPointerUp={() => props.onRelease()}
        onPointerLeave={() => setHover(null)}
        data-testid="ve-strip"
      >
        <div className="ve-frames">
          {tiles.map((url, i) =>
            url ? (
              <img key={i} src={url} alt="" draggable={false} style={{ width: layout?.thumbWidth ?? 60 }} />
            ) : (
              <span key={i} className="ve-frame-empty" style={{ width: layout?.thumbWidth ?? 60 }} />
            ),
          )}
        </div>
        {props.gaps.map((g, i) => (
          <span key={`g${i}`} className="ve-gap" style={span(g)} />
        ))}
        {props.keeps.map((r, i) => (
          <span key={`k${i}`} className="ve-keep" style={span(r)} />
        ))}
        {props.cuts.map((r, i) => (
          <span key={`c${i}`} className="ve-cut" style={span(r)} />
        ))}
        <span className="ve-shade" style={{ left: 0, width: pct(props.sel.start) }} />
        <span className="ve-shade" style={{ left: pct(props.sel.end), right: 0 }} />
        {!whole && <span className="ve-selection" style={span(props.sel)} />}
        {(["start", "end"] as const).map((h) => (
          <button
            key={h}
            ref={props.handleRefs[h]}
            type="button"
            className={`ve-handle ve-handle-${h} ${whole ? "is-faint" : ""} ${props.active === h ? "is-active" : ""}`}
            style={{ left: pct(h === "start" ? props.sel.start : props.sel.end) }}
            aria-label={t(h === "start" ? "misc.video.startHandle" : "misc.video.endHandle")}
            tabIndex={-1}
          />
        ))}
        <span className="ve-playhead" style={{ left: pct(props.position) }} />
      </div>
    </div>
  );
}

// The editor's view of the picture: zoomed and panned, with what the active
// tool draws over it (the heal brush and its stroke, the crop rectangle).
// Coordinates handed to the tools are image pixels. The middle button pans in
// every tool; the left button pans where the tool does not draw.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { Zoom } from "../imagetools/useZoom";
import { followPointer } from "../imagetools/pointerDrag";
import type { Area } from "../imagetools/macros";
import { moveRect, resizeRect, spanRect, type Handle } from "./crop";
import type { Point, Rect } from "./heal";
import type { Picture } from "./history";

export type StageTool =
  | { kind: "view" }
  | { kind: "heal"; radius: number; busy: boolean; onStroke(points: Point[]): void }
  | { kind: "crop"; rect: Rect; onChange(rect: Rect): void };

type Props = {
  picture: Picture;
  /** What is shown: the picture, or a preview of an edit over it. */
  shownUrl: string;
  /** A turn shown while the rotation is chosen, in degrees clockwise. */
  previewAngle: number;
  zoom: Zoom;
  tool: StageTool;
  /** Filled with the part of the picture in view, for the macros' placement. */
  visibleArea: { current: () => Area };
};

const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
const HANDLE_PX = 10;

function handlePoint(r: Rect, h: Handle): Point {
  const x = h.includes("w") ? r.x : h.includes("e") ? r.x + r.width : r.x + r.width / 2;
  const y = h.includes("n") ? r.y : h.includes("s") ? r.y + r.height : r.y + r.height / 2;
  return { x, y };
}

export function EditorStage({ picture, shownUrl, previewAngle, zoom, tool, visibleArea }: Props) {
  const canvas = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLDivElement | null>(null);
  const [stroke, setStroke] = useState<Point[] | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const { width, height } = picture;
  const f = zoom.factor;

  const imagePoint = (event: { clientX: number; clientY: number }): Point => {
    const r = canvas.current?.getBoundingClientRect();
    return r ? { x: (event.clientX - r.left) / f, y: (event.clientY - r.top) / f } : { x: 0, y: 0 };
  };

  visibleArea.current = () => {
    const view = area.current?.getBoundingClientRect();
    const shown = canvas.current?.getBoundingClientRect();
    if (!view || !shown || f <= 0 || view.width === 0) return { x: 0, y: 0, w: width, h: height };
    const left = Math.max(0, (view.left - shown.left) / f);
    const top = Math.max(0, (view.top - shown.top) / f);
    const right = Math.min(width, (view.right - shown.left) / f);
    const bottom = Math.min(height, (view.bottom - shown.top) / f);
    return { x: left, y: top, w: Math.max(1, right - left), h: Math.max(1, bottom - top) };
  };

  const pan = (event: ReactPointerEvent) => {
    const el = area.current;
    if (!el) return;
    const start = { x: event.clientX, y: event.clientY, left: el.scrollLeft, top: el.scrollTop };
    followPointer((e) => {
      el.scrollLeft = start.left - (e.clientX - start.x);
      el.scrollTop = start.top - (e.clientY - start.y);
    });
    event.preventDefault();
  };

  const paint = (event: ReactPointerEvent) => {
    if (tool.kind !== "heal" || tool.busy) return;
    const points = [imagePoint(event)];
    setStroke(points);
    followPointer((e) => {
      points.push(imagePoint(e));
      setStroke([...points]);
    });
    const end = () => {
      window.removeEventListener("pointerup", end);
      setStroke(null);
      tool.onStroke(points);
    };
    window.addEventListener("pointerup", end);
    event.preventDefault();
  };

  const dragCrop = (event: ReactPointerEvent, handle: Handle | "move" | "span") => {
    if (tool.kind !== "crop") return;
    event.stopPropagation();
    event.preventDefault();
    const start = imagePoint(event);
    const from = tool.rect;
    const onChange = tool.onChange;
    followPointer((e) => {
      const p = imagePoint(e);
      if (handle === "move") onChange(moveRect(from, p.x - start.x, p.y - start.y, width, height));
      else if (handle === "span") onChange(spanRect(start, p, width, height));
      else onChange(resizeRect(from, handle, p, width, height));
    });
  };

  const onPointerDown = (event: ReactPointerEvent) => {
    if (event.button === 1) return pan(event);
    if (event.button !== 0) return;
    if (tool.kind === "heal") return paint(event);
    if (tool.kind === "crop") return dragCrop(event, "span");
    zoom.onPointerDown(event);
  };

  const brush = tool.kind === "heal" ? tool.radius : 0;
  return (
    <div
      className={`ed-stage${tool.kind === "view" && !zoom.fit ? " pannable" : ""}`}
      ref={(node) => {
        area.current = node;
        zoom.areaRef(node);
      }}
      onWheel={zoom.onWheel}
      onPointerDown={onPointerDown}
      onPointerMove={(e) => tool.kind === "heal" && setPointer(imagePoint(e))}
      onPointerLeave={() => setPointer(null)}
      data-testid="editor-stage"
    >
      <div className="ed-canvas" ref={canvas} style={{ width: width * f, height: height * f }}>
        <img
          className={f >= 2 ? "ed-picture pixels" : "ed-picture"}
          src={shownUrl}
          alt=""
          draggable={false}
          style={previewAngle ? { transform: `rotate(${previewAngle}deg)` } : undefined}
        />
        <svg className="ed-overlay" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" aria-hidden="true">
          {stroke && (
            <polyline
              className="ed-stroke"
              points={stroke.map((p) => `${p.x},${p.y}`).join(" ")}
              strokeWidth={brush * 2}
            />
          )}
          {tool.kind === "heal" && pointer && !tool.busy && (
            <circle className="ed-brush" cx={pointer.x} cy={pointer.y} r={brush} strokeWidth={1.5 / f} />
          )}
          {tool.kind === "crop" && (
            <>
              <path
                className="ed-crop-shade"
                fillRule="evenodd"
                d={`M0 0H${width}V${height}H0Z M${tool.rect.x} ${tool.rect.y}h${tool.rect.width}v${tool.rect.height}h${-tool.rect.width}Z`}
              />
              <rect
                className="ed-crop-rect"
                x={tool.rect.x}
                y={tool.rect.y}
                width={tool.rect.width}
                height={tool.rect.height}
                strokeWidth={1.5 / f}
                // Over the whole picture a press starts a new rectangle; over a part, it moves that part.
                onPointerDown={(e) =>
                  e.button === 0 && dragCrop(e, tool.rect.width === width && tool.rect.height === height ? "span" : "move")
                }
              />
              {HANDLES.map((h) => {
                const p = handlePoint(tool.rect, h);
                const s = HANDLE_PX / f;
                return (
                  <rect
                    key={h}
                    className={`ed-crop-handle h-${h}`}
                    x={p.x - s / 2}
                    y={p.y - s / 2}
                    width={s}
                    height={s}
                    strokeWidth={1 / f}
                    onPointerDown={(e) => e.button === 0 && dragCrop(e, h)}
                  />
                );
              })}
            </>
          )}
        </svg>
      </div>
    </div>
  );
}

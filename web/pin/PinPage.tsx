import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { invoke, windowService } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { pinIdFromSearch } from "../shell/pages";
import {
  HEADER_HEIGHT,
  clampPan,
  fitScale,
  isZoomed,
  keepView,
  keyAction,
  wheelFactor,
  zoomAt,
  type Size,
  type View,
} from "./pinView";
import "./pin.css";

const ignore = () => undefined;

/** One pinned image: fitted to the window, zoomed by wheel and keys, panned by dragging while zoomed. */
export function PinPage({ pinId = pinIdFromSearch(location.search) }: { pinId?: number }) {
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [image, setImage] = useState<Size | null>(null);
  const [box, setBox] = useState<Size | null>(null);
  const [view, setView] = useState<View>({ scale: 0, panX: 0, panY: 0 });
  const [hover, setHover] = useState(false);
  const [panning, setPanning] = useState(false);
  const grab = useRef<{ x: number; y: number; panX: number; panY: number } | null>(null);

  const fit = fitScale(image, box);
  const zoomed = isZoomed(fit, view.scale);

  useEffect(() => {
    invoke("get_pin_image", { id: pinId }).then(setSrc, ignore);
  }, [pinId]);

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const measure = () => setBox({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (image && box) setView((v) => keepView(v, image, box));
  }, [image, box]);

  const zoomBy = useCallback(
    (factor: number, ox = 0, oy = 0) => {
      if (image && box) setView((v) => zoomAt(v, factor, ox, oy, image, box));
    },
    [image, box],
  );
  const fitNow = useCallback(() => setView({ scale: fit, panX: 0, panY: 0 }), [fit]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = keyAction(event, zoomed, box?.width ?? 0);
      if (action.kind === "none") return;
      if (action.kind !== "close" || event.key !== "Escape") event.preventDefault();
      if (action.kind === "close") invoke("close_pin", { id: pinId }).catch(ignore);
      else if (action.kind === "copy") invoke("copy_pin_image", { id: pinId }).catch(ignore);
      else if (action.kind === "fit") fitNow();
      else if (action.kind === "zoom") zoomBy(action.factor);
      else if (image && box)
        setView((v) => clampPan({ ...v, panX: v.panX + action.dx, panY: v.panY + action.dy }, image, box));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [zoomed, box, image, pinId, fitNow, zoomBy]);

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const rect = element.getBoundingClientRect();
      const ox = event.clientX - rect.left - rect.width / 2;
      const oy = event.clientY - rect.top - rect.height / 2;
      zoomBy(wheelFactor(event.deltaY, event.ctrlKey || event.metaKey), ox, oy);
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [zoomBy]);

  const touched = () => invoke("pin_touched", { id: pinId }).catch(ignore);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    touched();
    if (event.detail >= 2) return;
    if (!zoomed) {
      windowService.startDragging().catch(ignore);
      return;
    }
    grab.current = { x: event.clientX, y: event.clientY, panX: view.panX, panY: view.panY };
    setPanning(true);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const start = grab.current;
    if (!start || !image || !box) return;
    const next = { scale: view.scale, panX: start.panX + event.clientX - start.x, panY: start.panY + event.clientY - start.y };
    setView(clampPan(next, image, box));
  };
  const endPan = (event: ReactPointerEvent<HTMLDivElement>) => {
    grab.current = null;
    setPanning(false);
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };

  const width = box?.width ?? 0;
  const height = box?.height ?? 0;
  const shownWidth = image ? image.width * view.scale : 0;
  const shownHeight = image ? image.height * view.scale : 0;
  const imageStyle: React.CSSProperties = image
    ? {
        width: shownWidth,
        height: shownHeight,
        left: width / 2 - shownWidth / 2 + view.panX,
        top: height / 2 - shownHeight / 2 + view.panY,
        imageRendering: view.scale > 2 ? "pixelated" : "auto",
      }
    : { width: "100%", height: "100%", left: 0, top: 0, objectFit: "contain" };

  return (
    <div
      ref={root}
      className="pin-root"
      data-testid="pin-root"
      style={{ cursor: zoomed ? (panning ? "grabbing" : "grab") : "default" }}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <div
        className="pin-area"
        data-testid="pin-area"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPan}
        onPointerCancel={endPan}
        onDoubleClick={fitNow}
      >
        {src && (
          <img
            className="pin-image"
            data-testid="pin-image"
            alt=""
            src={src}
            draggable={false}
            style={imageStyle}
            onLoad={(event) =>
              setImage({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })
            }
          />
        )}
      </div>
      {hover && (
        <div
          className="pin-header"
          data-testid="pin-header"
          title={t("dock.pin.header")}
          style={{ height: HEADER_HEIGHT }}
          onPointerDown={(event) => {
            // The header moves the window, zoomed or not.
            event.stopPropagation();
            touched();
            if (event.button === 0) windowService.startDragging().catch(ignore);
          }}
          onDoubleClick={(event) => event.stopPropagation()}
        >
          {zoomed && <span className="pin-zoom">{Math.round(view.scale * 100)}%</span>}
          <button
            type="button"
            className="pin-close"
            title={t("dock.pin.close")}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={() => invoke("close_pin", { id: pinId }).catch(ignore)}
          >
            ✕
          </button>
        </div>
      )}
      <div className="pin-frame" aria-hidden="true" />
    </div>
  );
}

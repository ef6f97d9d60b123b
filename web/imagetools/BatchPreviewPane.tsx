// The focused file as the batch options would turn it out, with zoom, pan
// and a press-and-hold comparison with the unprocessed image.
import { useEffect, useMemo, useRef, useState } from "react";
import { handOverToken, invoke } from "../shell/bridge";
import type { BatchPreview } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import { useDevicePixelRatio } from "../library/useViewOptions";
import type { BatchOptsRecord } from "./batchOptions";
import { BATCH_SIZES, BATCH_START_SIZE, SingleFlight, batchNeed, grownLimit } from "./preview";
import { useZoom, ZoomBar } from "./useZoom";

export type FocusedFile = { path: string; file_name: string };

type Result = { path: string; preview: BatchPreview };

export function BatchPreviewPane({ file, opts }: { file: FocusedFile | null; opts: BatchOptsRecord }) {
  const t = useT();
  const dpr = useDevicePixelRatio();
  const [maxSize, setMaxSize] = useState(BATCH_START_SIZE);
  const [result, setResult] = useState<Result | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [original, setOriginal] = useState<{ path: string; url: string } | null>(null);
  const [comparing, setComparing] = useState(false);
  const focusedPath = useRef<string | null>(file?.path ?? null);
  focusedPath.current = file?.path ?? null;

  const optsJson = useMemo(() => JSON.stringify(opts), [opts]);
  const flight = useMemo(
    () =>
      new SingleFlight<Result>({
        // A rendering made for a file that is no longer focused is never shown.
        onResult: (_key, r) => {
          if (r.path !== focusedPath.current) return;
          setResult(r);
          setError(null);
        },
        onError: (_key, e) => setError(errorText(e)),
        onBusy: setBusy,
      }),
    [],
  );
  useEffect(() => () => flight.close(), [flight]);

  const path = file?.path ?? null;
  useEffect(() => {
    if (path === null) return;
    const key = JSON.stringify([path, optsJson, maxSize]);
    flight.submit(key, () =>
      invoke("batch_preview", { path, opts: JSON.parse(optsJson), maxSize, token: handOverToken(path) }).then((preview) => ({
        path,
        preview,
      })),
    );
  }, [path, optsJson, maxSize, flight]);

  const shown = result && file && result.path === file.path ? result.preview : null;
  const zoom = useZoom(shown?.out_w ?? 0, shown?.out_h ?? 0, { min: 0.05, max: 8 }, file !== null);

  // Ask for more pixels only as far as the zoomed display needs, never fewer.
  useEffect(() => {
    if (!shown) return;
    setMaxSize((current) => grownLimit(BATCH_SIZES, current, batchNeed(shown, zoom.factor, dpr)));
  }, [shown, zoom.factor, dpr]);

  const startCompare = () => {
    setComparing(true);
    if (!file || (original && original.path === file.path)) return;
    const path = file.path;
    invoke("batch_preview", { path, opts: JSON.parse(optsJson), maxSize, original: true, token: handOverToken(path) })
      .then((p) => setOriginal({ path, url: p.url }))
      .catch(() => {});
  };
  const stopCompare = () => setComparing(false);

  if (!file) return <div className="it-pane it-pane-empty">{t("batch.preview.empty")}</div>;

  const showOriginal = comparing && original && original.path === file.path;
  const url = showOriginal ? original.url : shown?.url;
  return (
    <div className="it-pane">
      <ZoomBar zoom={zoom} />
      <div
        className={`it-stage${zoom.fit ? "" : " zoomed"}`}
        ref={zoom.areaRef}
        onWheel={shown ? zoom.onWheel : undefined}
        onPointerDown={zoom.onPointerDown}
      >
        {!shown && <div className="it-stage-note">{t("common.loading")}</div>}
        {shown && url && (
          <img
            className="it-stage-image"
            src={url}
            alt=""
            draggable={false}
            style={{ width: shown.out_w * zoom.factor, height: shown.out_h * zoom.factor }}
          />
        )}
        {shown && busy && <div className="it-stage-overlay">{t("common.loading")}</div>}
        {comparing && <div className="it-stage-badge">{t("batch.preview.compare")}</div>}
      </div>
      <div className="it-pane-bar">
        <span className="it-pane-name" title={file.path}>
          {file.file_name}
        </span>
        {shown && (
          <span className="it-pane-dims">
            {t("batch.preview.dims", { sw: shown.src_w, sh: shown.src_h, ow: shown.out_w, oh: shown.out_h })}
          </span>
        )}
        {error && <span className="it-danger">{t("batch.preview.error", { error })}</span>}
        <button
          type="button"
          className={comparing ? "active" : ""}
          title={t("batch.preview.compareTitle")}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture?.(e.pointerId);
            startCompare();
          }}
          onPointerUp={stopCompare}
          onPointerCancel={stopCompare}
          onLostPointerCapture={stopCompare}
          onKeyDown={(e) => {
            if ((e.key === " " || e.key === "Enter") && !e.repeat) {
              e.preventDefault();
              startCompare();
            }
          }}
          onKeyUp={(e) => (e.key === " " || e.key === "Enter") && stopCompare()}
        >
          {t("batch.preview.compare")}
        </button>
      </div>
    </div>
  );
}

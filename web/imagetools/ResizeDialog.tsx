// The resize settings: mode, sizes, long-edge and ratio presets, and arrow
// keys that step through the long-edge presets.
import { useEffect, useRef } from "react";
import { useT, type Translate } from "../shell/i18n";
import {
  LONG_EDGE_PRESETS,
  RATIO_PRESETS,
  fieldNumber,
  stepLongEdge,
  type BatchOptsRecord,
  type BatchSettings,
  type ResizeMode,
} from "./batchOptions";

export function resizeSummary(t: Translate, opts: BatchOptsRecord): string {
  if (opts.resize_mode === "longEdge") return t("batch.resize.summaryLongEdge", { px: opts.long_edge });
  if (opts.resize_mode === "percent") return t("batch.resize.summaryPercent", { percent: opts.percent });
  return t(opts.keep_aspect ? "batch.resize.summaryExactKeep" : "batch.resize.summaryExact", { w: opts.width, h: opts.height });
}

const MODES: readonly { mode: ResizeMode; label: "batch.resize.modeLongEdge" | "batch.resize.modePercent" | "batch.resize.modeExact" }[] = [
  { mode: "longEdge", label: "batch.resize.modeLongEdge" },
  { mode: "percent", label: "batch.resize.modePercent" },
  { mode: "exact", label: "batch.resize.modeExact" },
];

type Props = { settings: BatchSettings; onChange(patch: Partial<BatchSettings>): void; onClose(): void };

export function ResizeDialog({ settings, onChange, onClose }: Props) {
  const t = useT();
  const ref = useRef<HTMLDivElement>(null);
  const longEdge = fieldNumber(settings.longEdgeText, 1, 0xffffffff, 1);

  useEffect(() => {
    if (!(document.activeElement instanceof HTMLInputElement)) ref.current?.focus();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const inField = event.target instanceof HTMLInputElement;
    if (event.key === "Escape" || (event.key === "Enter" && !inField)) {
      event.preventDefault();
      onClose();
      return;
    }
    if (inField) return;
    const dir = event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : 0;
    if (dir === 0) return;
    event.preventDefault();
    onChange({ resizeMode: "longEdge", longEdgeText: String(stepLongEdge(longEdge, dir)) });
  };

  return (
    <div className="it-backdrop" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="it-dialog" role="dialog" aria-modal="true" aria-label={t("batch.resize.modalTitle")} tabIndex={-1} ref={ref} onKeyDown={onKeyDown}>
        <h3>{t("batch.resize.modalTitle")}</h3>
        <div className="it-row" role="group" aria-label={t("batch.resize.method")}>
          <span>{t("batch.resize.method")}</span>
          {MODES.map(({ mode, label }) => (
            <button type="button" key={mode} className={settings.resizeMode === mode ? "active" : ""} onClick={() => onChange({ resizeMode: mode })}>
              {t(label)}
            </button>
          ))}
        </div>
        {settings.resizeMode === "longEdge" && (
          <label className="it-field">
            {t("batch.resize.longEdge")}
            <input type="number" min={1} value={settings.longEdgeText} onChange={(e) => onChange({ longEdgeText: e.target.value })} />
          </label>
        )}
        {settings.resizeMode === "percent" && (
          <label className="it-field">
            {t("batch.resize.scale")}
            <input type="number" min={1} max={2000} value={settings.percentText} onChange={(e) => onChange({ percentText: e.target.value })} />
          </label>
        )}
        {settings.resizeMode === "exact" && (
          <div className="it-row">
            <label className="it-field">
              {t("common.width")}
              <input type="number" min={1} value={settings.widthText} onChange={(e) => onChange({ widthText: e.target.value })} />
            </label>
            <span>×</span>
            <label className="it-field">
              {t("common.height")}
              <input type="number" min={1} value={settings.heightText} onChange={(e) => onChange({ heightText: e.target.value })} />
            </label>
            <label>
              <input type="checkbox" checked={settings.keepAspect} onChange={(e) => onChange({ keepAspect: e.target.checked })} />
              {t("batch.resize.keepAspect")}
            </label>
          </div>
        )}
        <div className="it-muted">{t("batch.resize.presetLongEdge")}</div>
        <div className="it-presets">
          {LONG_EDGE_PRESETS.map((px) => (
            <button
              type="button"
              key={px}
              className={settings.resizeMode === "longEdge" && longEdge === px ? "active" : ""}
              title={t("batch.resize.presetLongEdgeTitle", { px })}
              onClick={() => onChange({ resizeMode: "longEdge", longEdgeText: String(px) })}
            >
              {px}
            </button>
          ))}
        </div>
        <div className="it-muted">{t("batch.resize.presetRatio")}</div>
        <div className="it-row">
          {RATIO_PRESETS.map((p) => (
            <button type="button" key={p.label} onClick={() => onChange({ resizeMode: "percent", percentText: String(p.percent) })}>
              {p.label}
            </button>
          ))}
        </div>
        <div className="it-dialog-buttons">
          <button type="button" onClick={onClose}>{t("common.close")}</button>
        </div>
      </div>
    </div>
  );
}

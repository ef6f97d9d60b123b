// Edits one set of colour and tone adjustments: it shows the value it is
// given and reports every change as a whole new value.
import { useState } from "react";
import { useT } from "../shell/i18n";
import {
  DETAIL_SLIDERS,
  HDR_SLIDERS,
  MAIN_SLIDERS,
  addPreset,
  deletePreset,
  detailInUse,
  isNeutralAdjust,
  overlayNeutral,
  readLastAdjust,
  readPresets,
  writePresets,
  type AdjustFlag,
  type AdjustValues,
  type SliderRow,
} from "./adjust";

type Props = { value: AdjustValues; onChange(next: AdjustValues): void };

const TOGGLES: readonly { member: AdjustFlag; label: "autoContrast" | "autoLevel" | "autoColor" | "negative" | "hdr" }[] = [
  { member: "auto_contrast", label: "autoContrast" },
  { member: "auto_level", label: "autoLevel" },
  { member: "auto_color", label: "autoColor" },
  { member: "invert", label: "negative" },
  { member: "hdr_enabled", label: "hdr" },
];

export function AdjustControls({ value, onChange }: Props) {
  const t = useT();
  const [favOpen, setFavOpen] = useState(false);
  const [detailOpen, setDetailOpen] = useState(false);
  const [presets, setPresets] = useState(readPresets);
  const [name, setName] = useState("");
  const last = readLastAdjust();

  const set = <K extends keyof AdjustValues>(member: K, v: AdjustValues[K]) => onChange({ ...value, [member]: v });
  const store = (list: typeof presets) => {
    setPresets(list);
    writePresets(list);
  };
  const add = () => {
    const list = addPreset(presets, name, value);
    if (!list) return;
    store(list);
    setName("");
  };
  const canAdd = name.trim() !== "" && !isNeutralAdjust(value);

  const toggleTitle = (label: (typeof TOGGLES)[number]["label"]) =>
    label === "negative" ? t("editor.adjust.negative.title") : label === "hdr" ? t("editor.adjust.hdr.title") : t("editor.adjust.auto.title");
  const toggleText = (label: (typeof TOGGLES)[number]["label"]) =>
    label === "hdr" ? "HDR" : t(`editor.adjust.${label}` as const);

  return (
    <div className="it-adjust">
      <div className="it-adjust-presets">
        <button type="button" disabled={!last} title={t("editor.adjust.presets.lastTitle")} onClick={() => last && onChange(overlayNeutral(last))}>
          {t("editor.adjust.presets.last")}
        </button>
        <button type="button" title={t("editor.adjust.presets.favTitle")} onClick={() => setFavOpen((o) => !o)}>
          {(favOpen ? "▾ " : "▸ ") + t("editor.adjust.presets.fav") + (presets.length > 0 ? ` (${presets.length})` : "")}
        </button>
      </div>
      {favOpen && (
        <div className="it-adjust-favs">
          {presets.length === 0 && <div className="it-muted">{t("editor.adjust.presets.empty")}</div>}
          {presets.map((p, i) => (
            <div className="it-adjust-fav" key={`${p.name}-${i}`}>
              <button type="button" title={t("editor.adjust.presets.applyTitle")} onClick={() => onChange(overlayNeutral(p.params))}>
                {p.name}
              </button>
              <button
                type="button"
                className="it-icon"
                title={t("editor.adjust.presets.deleteTitle", { name: p.name })}
                aria-label={t("editor.adjust.presets.deleteTitle", { name: p.name })}
                onClick={() => store(deletePreset(presets, p.name))}
              >
                ×
              </button>
            </div>
          ))}
          <div className="it-adjust-fav-add">
            <input
              type="text"
              value={name}
              placeholder={t("editor.adjust.presets.namePlaceholder")}
              aria-label={t("editor.adjust.presets.namePlaceholder")}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
                e.preventDefault();
                e.stopPropagation();
                add();
              }}
            />
            <button type="button" disabled={!canAdd} title={t("editor.adjust.presets.addTitle")} onClick={add}>
              {t("editor.adjust.presets.add")}
            </button>
          </div>
        </div>
      )}
      <div className="it-adjust-toggles">
        {TOGGLES.map(({ member, label }) => (
          <button
            type="button"
            key={member}
            className={value[member] ? "active" : ""}
            aria-pressed={value[member]}
            title={toggleTitle(label)}
            onClick={() => set(member, !value[member])}
          >
            {toggleText(label)}
          </button>
        ))}
      </div>
      {value.hdr_enabled && HDR_SLIDERS.map((row) => <Slider key={row.member} row={row} value={value} set={set} />)}
      {MAIN_SLIDERS.map((row) => <Slider key={row.member} row={row} value={value} set={set} />)}
      <button
        type="button"
        className={`it-adjust-detail${!detailOpen && detailInUse(value) ? " marked" : ""}`}
        title={t("editor.adjust.detail.title")}
        aria-expanded={detailOpen}
        onClick={() => setDetailOpen((o) => !o)}
      >
        {(detailOpen ? "▾ " : "▸ ") + t("editor.adjust.detail")}
        {!detailOpen && detailInUse(value) && <span className="it-badge">{t("editor.adjust.detail.active")}</span>}
      </button>
      {detailOpen && DETAIL_SLIDERS.map((row) => <Slider key={row.member} row={row} value={value} set={set} />)}
    </div>
  );
}

function Slider({ row, value, set }: { row: SliderRow; value: AdjustValues; set(member: SliderRow["member"], v: number): void }) {
  const t = useT();
  const v = value[row.member];
  return (
    <label className={`it-slider${row.track ? ` track-${row.track}` : ""}`}>
      <span className="it-slider-label">{t(row.label)}</span>
      <input
        type="range"
        min={row.min}
        max={row.max}
        step={1}
        value={v}
        aria-label={t(row.label)}
        onChange={(e) => set(row.member, Number(e.target.value))}
        // A double click puts the slider back to its reset value, as the page's other sliders do.
        onDoubleClick={() => set(row.member, row.reset)}
      />
      <span className="it-slider-value">{v}</span>
    </label>
  );
}

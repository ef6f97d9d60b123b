// The rotate tool's side: quarter turns at once, or any angle shown turning
// on the picture until it is applied; the corners a slanted turn opens are
// transparent, white or black, and "keep size" cuts the turned picture back to
// its size instead of growing the canvas.
import { useT } from "../shell/i18n";
import { Choices, PanelButtons, RangeRow } from "./PanelParts";

export type RotateBackground = "transparent" | "white" | "black";
export type RotateSettings = { angle: number; background: RotateBackground; keepSize: boolean };

const BACKGROUNDS: readonly { value: RotateBackground; label: "editor.imgrotate.transparent" | "editor.imgrotate.white" | "editor.imgrotate.black" }[] = [
  { value: "transparent", label: "editor.imgrotate.transparent" },
  { value: "white", label: "editor.imgrotate.white" },
  { value: "black", label: "editor.imgrotate.black" },
];

/** An angle as the slider and the back end take it: -180 to 180 degrees. */
export function normalAngle(degrees: number): number {
  const d = ((degrees % 360) + 360) % 360;
  return d > 180 ? d - 360 : d;
}

type Props = {
  value: RotateSettings;
  busy: boolean;
  onChange(next: RotateSettings): void;
  onTurn(degrees: number): void;
  onApply(): void;
  onCancel(): void;
};

export function RotatePanel({ value, busy, onChange, onTurn, onApply, onCancel }: Props) {
  const t = useT();
  return (
    <section className="ed-panel-section">
      <h3>{t("editor.imgrotate.title")}</h3>
      <div className="it-row">
        <button type="button" disabled={busy} title={t("editor.imgrotate.leftTitle")} onClick={() => onTurn(-90)}>
          ⟲ 90°
        </button>
        <button type="button" disabled={busy} title={t("editor.imgrotate.rightTitle")} onClick={() => onTurn(90)}>
          ⟳ 90°
        </button>
        <button type="button" disabled={busy} onClick={() => onTurn(180)}>
          180°
        </button>
      </div>
      <RangeRow
        label={t("editor.imgrotate.angle")}
        min={-180}
        max={180}
        step={0.5}
        value={value.angle}
        shown={`${value.angle}°`}
        reset={0}
        onChange={(angle) => onChange({ ...value, angle })}
      />
      <div className="it-field">
        <span>{t("editor.imgrotate.corners")}</span>
        <Choices
          label={t("editor.imgrotate.corners")}
          choices={BACKGROUNDS.map((b) => ({ value: b.value, label: t(b.label) }))}
          value={value.background}
          onChange={(background) => onChange({ ...value, background })}
        />
      </div>
      <label className="it-radio" title={t("editor.imgrotate.keepSizeTitle")}>
        <input type="checkbox" checked={value.keepSize} onChange={(e) => onChange({ ...value, keepSize: e.target.checked })} />
        {t("editor.imgrotate.keepSize")}
      </label>
      <PanelButtons applyLabel={t("editor.imgrotate.apply")} applyDisabled={value.angle === 0 || busy} onApply={onApply} onCancel={onCancel} />
    </section>
  );
}

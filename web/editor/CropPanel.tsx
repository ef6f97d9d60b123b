// The crop tool's side: the margins cut from each edge as numbers (the
// rectangle on the picture follows them, and they follow its drags), the size
// kept, and the apply.
import { useT } from "../shell/i18n";
import { marginsOf, rectOfMargins, wholePicture, type Margins } from "./crop";
import type { Rect } from "./heal";
import { PanelButtons } from "./PanelParts";

const EDGES: readonly { edge: keyof Margins; label: "editor.crop.left" | "editor.crop.top" | "editor.crop.right" | "editor.crop.bottom" }[] = [
  { edge: "left", label: "editor.crop.left" },
  { edge: "top", label: "editor.crop.top" },
  { edge: "right", label: "editor.crop.right" },
  { edge: "bottom", label: "editor.crop.bottom" },
];

type Props = {
  rect: Rect;
  width: number;
  height: number;
  busy: boolean;
  onChange(rect: Rect): void;
  onApply(): void;
  onCancel(): void;
};

export function CropPanel({ rect, width, height, busy, onChange, onApply, onCancel }: Props) {
  const t = useT();
  const margins = marginsOf(rect, width, height);
  const whole = rect.width === width && rect.height === height;
  return (
    <section className="ed-panel-section">
      <h3>{t("editor.crop.title")}</h3>
      <p className="it-muted">{t("editor.crop.hint")}</p>
      <div className="it-crop">
        {EDGES.map(({ edge, label }) => (
          <label key={edge}>
            {t(label)}
            <input
              type="number"
              min={0}
              step={1}
              value={margins[edge]}
              aria-label={t(label)}
              onChange={(e) => onChange(rectOfMargins({ ...margins, [edge]: Number(e.target.value) }, width, height))}
            />
          </label>
        ))}
      </div>
      <p className="ed-size">{t("editor.crop.size", { width: rect.width, height: rect.height })}</p>
      <div className="it-row">
        <button type="button" disabled={whole} onClick={() => onChange(wholePicture(width, height))}>
          {t("editor.crop.reset")}
        </button>
      </div>
      <PanelButtons applyLabel={t("editor.crop.apply")} applyDisabled={whole || busy} onApply={onApply} onCancel={onCancel} />
    </section>
  );
}

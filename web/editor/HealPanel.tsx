// The heal tool's settings: repair mends a blemish, remove takes an object out
// and fills in what lay behind it; the brush size and the softness of the
// healed edge (0 leaves it to the mode).
import { useT } from "../shell/i18n";
import type { HealMode } from "./heal";
import { Choices, RangeRow } from "./PanelParts";

export type HealSettings = { mode: HealMode; brush: number; feather: number };

export function HealPanel({ value, onChange, busy }: { value: HealSettings; onChange(next: HealSettings): void; busy: boolean }) {
  const t = useT();
  return (
    <section className="ed-panel-section">
      <h3>{t("editor.heal.title")}</h3>
      <p className="it-muted">{t("editor.heal.hint")}</p>
      <Choices
        label={t("editor.heal.mode")}
        choices={[
          { value: "repair", label: t("editor.heal.repair") },
          { value: "remove", label: t("editor.heal.remove") },
        ]}
        value={value.mode}
        onChange={(mode) => onChange({ ...value, mode })}
      />
      {/* Said under the choice rather than as its tooltip, which would lie over the sliders below. */}
      <p className="it-muted">{t(value.mode === "repair" ? "editor.heal.repairTitle" : "editor.heal.removeTitle")}</p>
      <RangeRow label={t("editor.heal.brush")} min={4} max={200} step={1} value={value.brush} onChange={(brush) => onChange({ ...value, brush })} />
      <RangeRow
        label={t("editor.heal.feather")}
        min={0}
        max={20}
        step={1}
        value={value.feather}
        shown={value.feather === 0 ? t("common.auto") : value.feather}
        onChange={(feather) => onChange({ ...value, feather })}
      />
      {busy && <p className="ed-busy">{t("editor.heal.busy")}</p>}
    </section>
  );
}

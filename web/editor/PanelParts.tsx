// The pieces the tool panels share: a row of choices, a labelled slider with
// its value, and the row of buttons that applies the tool or leaves it.
import type { ReactNode } from "react";
import { useT } from "../shell/i18n";

type RangeProps = {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  /** The value as the row shows it; the number itself when not given. */
  shown?: ReactNode;
  onChange(value: number): void;
  /** A double click puts the slider back here, as the page's other sliders do. */
  reset?: number;
};

export function RangeRow({ label, min, max, step, value, shown, onChange, reset }: RangeProps) {
  return (
    <label className="it-slider">
      <span className="it-slider-label">{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
        onDoubleClick={reset === undefined ? undefined : () => onChange(reset)}
      />
      <span className="it-slider-value">{shown ?? value}</span>
    </label>
  );
}

type ButtonsProps = { applyLabel: string; applyDisabled: boolean; onApply(): void; onCancel(): void; children?: ReactNode };

/** Apply first, then what the tool adds, then Cancel. */
export function PanelButtons({ applyLabel, applyDisabled, onApply, onCancel, children }: ButtonsProps) {
  const t = useT();
  return (
    <div className="ed-panel-buttons">
      <button type="button" className="primary" disabled={applyDisabled} onClick={onApply}>
        {applyLabel}
      </button>
      {children}
      <button type="button" onClick={onCancel}>
        {t("common.cancel")}
      </button>
    </div>
  );
}

export type Choice<V extends string> = { value: V; label: string; title?: string };

/** One of a few choices, each a button shown pressed while it is the value. */
export function Choices<V extends string>({ label, choices, value, onChange }: { label: string; choices: readonly Choice<V>[]; value: V; onChange(value: V): void }) {
  return (
    <div className="it-seg" role="group" aria-label={label}>
      {choices.map((c) => (
        <button
          type="button"
          key={c.value}
          className={value === c.value ? "active" : ""}
          aria-pressed={value === c.value}
          title={c.title}
          onClick={() => onChange(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

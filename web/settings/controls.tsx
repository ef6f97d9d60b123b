// The control idioms the settings cards share, and the card itself.
import { useId, type ReactNode } from "react";
import { dialogService, openerService } from "../shell/bridge";
import { translateKey, useT, type TranslationKey } from "../shell/i18n";
import type { AppSettings } from "../shell/commands";
import type { TabId } from "./navigation";
import { TABS } from "./navigation";

/** The keys of the record that hold a flag. */
export type FlagKey = { [K in keyof AppSettings]: AppSettings[K] extends boolean ? K : never }[keyof AppSettings];
export type FlagRow = { key: FlagKey; title: TranslationKey; desc?: TranslationKey };

/** What every card gets: the working copy and the one way to change it. */
export type CardProps = {
  settings: AppSettings;
  update(partial: Partial<AppSettings>): void;
};

/** A card: found by the tabs, the contents list and the search through this shape alone. */
export function Card({ tab, title, children }: { tab: TabId; title: ReactNode; children?: ReactNode }) {
  const t = useT();
  const label = TABS.find((x) => x.id === tab)!.label;
  return (
    <section className="card settings-card" data-tab={tab} data-tab-label={t(label)}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

export function SwitchRow({
  title,
  desc,
  checked,
  onChange,
  disabled = false,
  className = "",
}: {
  title: ReactNode;
  desc?: ReactNode;
  checked: boolean;
  onChange(next: boolean): void;
  disabled?: boolean;
  className?: string;
}) {
  const id = useId();
  return (
    <label className={`switch-row settings-switch-row ${disabled ? "is-disabled" : ""} ${className}`} htmlFor={id}>
      <span className="settings-switch-text">
        <span className="title">{title}</span>
        {desc !== undefined && <span className="desc">{desc}</span>}
      </span>
      <button
        id={id}
        type="button"
        role="switch"
        aria-checked={checked}
        className={`switch ${checked ? "on" : ""}`}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      />
    </label>
  );
}

export type Choice<V> = { value: V; label: string; title?: string };

function ChoiceButtons<V extends string | number>({
  choices,
  value,
  onSelect,
  label,
  groupClass,
  buttonClass,
}: {
  choices: readonly Choice<V>[];
  value: V | undefined;
  onSelect(value: V): void;
  label?: string;
  groupClass: string;
  buttonClass: string;
}) {
  return (
    <div className={groupClass} role="group" aria-label={label}>
      {choices.map((c) => (
        <button
          key={String(c.value)}
          type="button"
          className={`${buttonClass} ${c.value === value ? "active" : ""}`}
          aria-pressed={c.value === value}
          title={c.title}
          onClick={() => onSelect(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

type ChoiceProps<V> = { choices: readonly Choice<V>[]; value: V | undefined; onSelect(value: V): void; label?: string };

/** A row of buttons, the selected one marked active. */
export function Chips<V extends string | number>(props: ChoiceProps<V>) {
  return <ChoiceButtons {...props} groupClass="settings-chips" buttonClass="settings-chip" />;
}

/** Chips drawn as one joined group, with an accessible label. */
export function Segmented<V extends string>(props: ChoiceProps<V> & { label: string }) {
  return <ChoiceButtons {...props} groupClass="seg-group" buttonClass="seg-btn" />;
}

/** A native list; a stored value that is none of the choices selects nothing. */
export function Select<V extends string | number>({
  choices,
  value,
  onSelect,
  label,
  minWidth,
  groups,
  title,
}: {
  choices: readonly Choice<V>[];
  value: V | undefined;
  onSelect(value: V): void;
  label: string;
  minWidth?: number;
  groups?: readonly { label: string; choices: readonly Choice<V>[] }[];
  title?: string;
}) {
  const all = [...choices, ...(groups ?? []).flatMap((g) => g.choices)];
  const known = all.some((c) => c.value === value);
  const option = (c: Choice<V>) => (
    <option key={String(c.value)} value={String(c.value)}>
      {c.label}
    </option>
  );
  return (
    <select
      aria-label={label}
      title={title}
      style={minWidth ? { minWidth } : undefined}
      value={known ? String(value) : ""}
      onChange={(e) => {
        const picked = all.find((c) => String(c.value) === e.target.value);
        if (picked) onSelect(picked.value);
      }}
    >
      {!known && <option value="" disabled hidden />}
      {choices.map(option)}
      {groups?.map((g) => (
        <optgroup key={g.label} label={g.label}>
          {g.choices.map(option)}
        </optgroup>
      ))}
    </select>
  );
}

/** The number a field stores for what was typed: the fallback for nothing or 0, then limited to the range. */
export function fieldNumber(typed: string, min: number, max: number, fallback: number): number {
  const n = Number(typed);
  const value = typed.trim() === "" || Number.isNaN(n) || n === 0 ? fallback : n;
  return Math.min(max, Math.max(min, value));
}

export function NumberField({
  value,
  min,
  max,
  step = 1,
  fallback,
  unit,
  label,
  onChange,
  disabled = false,
  width,
  title,
}: {
  value: number;
  min: number;
  max: number;
  step?: number;
  fallback: number;
  unit?: string;
  label: string;
  onChange(value: number): void;
  disabled?: boolean;
  width?: number;
  title?: string;
}) {
  return (
    <span className="settings-number">
      <input
        type="number"
        aria-label={label}
        title={title}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        style={width ? { width } : undefined}
        onChange={(e) => onChange(fieldNumber(e.target.value, min, max, fallback))}
      />
      {unit && <span className="settings-unit">{unit}</span>}
    </span>
  );
}

/** A range with a number box and a unit; a double click on the bar sets the
 * reset value. Under a sub-heading that already names it, the label is only
 * read out (`labelShown` false). */
export function SliderBar({
  value,
  min,
  max,
  step,
  unit,
  label,
  labelShown = true,
  resetValue,
  onChange,
}: {
  value: number;
  min: number;
  max: number;
  step: number;
  unit: string;
  label: string;
  labelShown?: boolean;
  resetValue: number;
  onChange(value: number): void;
}) {
  const t = useT();
  const limit = (v: number) => Math.min(max, Math.max(min, v));
  return (
    <div className="ov-sliderbar settings-slider">
      {labelShown && <span className="settings-slider-label">{label}</span>}
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={limit(value)}
        title={t("ui.slider.resetHint", { reset: `${resetValue}${unit}` })}
        onChange={(e) => onChange(Number(e.target.value))}
        onDoubleClick={() => onChange(limit(resetValue))}
      />
      <input
        type="number"
        className="ov-sliderbar-number"
        aria-label={`${label} (${unit})`}
        title={t("ui.slider.inputTitle", { min, max })}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => {
          const n = Number(e.target.value);
          if (e.target.value.trim() !== "" && !Number.isNaN(n)) onChange(limit(n));
        }}
      />
      <span className="settings-unit">{unit}</span>
    </div>
  );
}

const CORNERS: readonly { value: string; label: TranslationKey }[] = [
  { value: "top-left", label: "settings.corner.topLeft" },
  { value: "top-right", label: "settings.corner.topRight" },
  { value: "bottom-left", label: "settings.corner.bottomLeft" },
  { value: "bottom-right", label: "settings.corner.bottomRight" },
];

export function CornerPicker({ value, onSelect, label }: { value: string; onSelect(v: string): void; label: string }) {
  const t = useT();
  return (
    <div className="settings-corners" role="group" aria-label={label}>
      {CORNERS.map((c) => (
        <button
          key={c.value}
          type="button"
          className={c.value === value ? "active" : ""}
          aria-pressed={c.value === value}
          onClick={() => onSelect(c.value)}
        >
          {t(c.label)}
        </button>
      ))}
    </div>
  );
}

/** A labelled block of one control inside a card; one row for the search. */
export function Field({ label, children, note }: { label: ReactNode; children: ReactNode; note?: ReactNode }) {
  return (
    <div className="settings-field">
      <div className="settings-field-label">{label}</div>
      <div className="settings-field-body">{children}</div>
      {note !== undefined && <p className="muted settings-note">{note}</p>}
    </div>
  );
}

/** Asks before a change that cannot be taken back; true only for OK. */
export async function confirmDestructive(title: string, body: string, okText: string): Promise<boolean> {
  try {
    return await dialogService.message(body, {
      title,
      kind: "warning",
      okLabel: okText,
      cancelLabel: translateKey("common.cancel"),
    });
  } catch {
    return false;
  }
}

export function openExternal(url: string): void {
  openerService.openUrl(url).catch(() => {});
}

export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      onClick={(e) => {
        e.preventDefault();
        openExternal(href);
      }}
    >
      {children}
    </a>
  );
}

/** One switch row per flag of the record. */
export function FlagRows({ rows, settings, update }: CardProps & { rows: readonly FlagRow[] }) {
  const t = useT();
  return (
    <>
      {rows.map((row) => (
        <SwitchRow
          key={row.key}
          title={t(row.title)}
          desc={row.desc && t(row.desc)}
          checked={settings[row.key] === true}
          onChange={(v) => update({ [row.key]: v })}
        />
      ))}
    </>
  );
}

import { useEffect, useState } from "react";
import { normalizeField, type FieldRule } from "./model";

/** A number box with its presets list; leaving it normalises the text. */
export function PresetField(props: {
  label: string;
  value: string;
  onChange: (text: string) => void;
  rule: FieldRule;
  presets: { value: number; label: string }[];
  disabled: boolean;
  choicesTitle: string;
}) {
  const [open, setOpen] = useState(false);
  const [index, setIndex] = useState(0);
  const pick = (value: number) => {
    props.onChange(String(value));
    setOpen(false);
  };
  useEffect(() => {
    if (!open) return;
    const closeList = () => setOpen(false);
    window.addEventListener("resize", closeList);
    return () => window.removeEventListener("resize", closeList);
  }, [open]);
  return (
    <label className="ve-field" onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setOpen(false)}>
      <span>{props.label}</span>
      <input
        type="text"
        inputMode="numeric"
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={() => props.onChange(String(normalizeField(props.value, props.rule)))}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" && (e.altKey || !open)) {
            e.preventDefault();
            setOpen(true);
          } else if (open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
            e.preventDefault();
            setIndex((i) => (i + (e.key === "ArrowDown" ? 1 : props.presets.length - 1)) % props.presets.length);
          } else if (open && e.key === "Enter") {
            e.preventDefault();
            e.stopPropagation();
            pick(props.presets[index].value);
          } else if (open && e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
          }
        }}
      />
      <button type="button" title={props.choicesTitle} disabled={props.disabled} onClick={() => setOpen((o) => !o)}>
        ▾
      </button>
      {open && (
        <ul className="ve-presets" role="listbox">
          {props.presets.map((p, i) => (
            <li key={p.value} role="option" aria-selected={i === index} className={i === index ? "is-active" : ""}>
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => pick(p.value)}>
                {p.label ? `${p.label} ${p.value}` : p.value}
              </button>
            </li>
          ))}
        </ul>
      )}
    </label>
  );
}


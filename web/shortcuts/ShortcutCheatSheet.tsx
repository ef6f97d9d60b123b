// The shortcut sheet F1 opens over the main window: every global hotkey with
// its action and whether it could be registered, the double taps, the keys
// of this window by where they act, the editor macros' keys and the region
// overlay's keys. Hotkeys and double taps change here as in the settings view
// (saved through the settings, which tells the settings view); the rest is
// listed. Esc or the close button closes it.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import type { AppSettings, Hotkeys } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT, type TranslationKey } from "../shell/i18n";
import { shortcutAccels } from "../shell/inappShortcuts";
import { DOUBLE_TAP_CHOICES, HOTKEY_ACTIONS, displayAccelerator, duplicateActions, type HotkeyAction } from "../settings/hotkeys";
import { useKeyRecorder } from "../settings/useKeyRecorder";
import { HotkeyRow } from "../settings/HotkeyRow";
import { FIXED_EDITOR_ROWS, GROUP_TITLES, INAPP_ROWS, OVERLAY_ROWS, type FixedRow, type SheetGroup } from "./catalogue";
import "./shortcuts.css";

export const HOTKEYS_CHANGED_EVENT = "ov-hotkeys-changed";
/** The conflicts are asked again this long after a save, once the back end registered again. */
export const CONFLICT_QUERY_DELAY_MS = 400;

type DoubleTapKey = "double_ctrl_action" | "double_shift_action" | "double_alt_action";
const DOUBLE_TAPS: readonly { key: DoubleTapKey; label: TranslationKey }[] = [
  { key: "double_ctrl_action", label: "settings.hotkeys.dblCtrl" },
  { key: "double_shift_action", label: "settings.hotkeys.dblShift" },
  { key: "double_alt_action", label: "settings.hotkeys.dblAlt" },
];

type Macro = { name: string; accel: string };

/** A key as the sheet shows it: the settings view's display form, Esc for Escape. */
const keyText = (accel: string) => (displayAccelerator(accel) ?? "").replace(/\bEscape\b/g, "Esc");

function Keys({ keys }: { keys: readonly string[] }) {
  return (
    <span className="sc-keys">
      {keys.map((k, i) => (
        <kbd key={`${k}-${i}`}>{k}</kbd>
      ))}
    </span>
  );
}

export function ShortcutCheatSheet({ onClose }: { onClose(): void }) {
  const t = useT();
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [conflicts, setConflicts] = useState<string[]>([]);
  const [macros, setMacros] = useState<Macro[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const open = useRef(true);
  const dialog = useRef<HTMLDivElement>(null);

  const readConflicts = useCallback(
    () => void invoke("get_hotkey_conflicts").then((ids) => open.current && setConflicts(ids), () => {}),
    [],
  );

  useEffect(() => {
    open.current = true;
    dialog.current?.focus();
    invoke("get_settings").then((s) => open.current && setSettings(s), () => {});
    readConflicts();
    Promise.all([invoke("get_editor_macro_shortcuts"), invoke("macro_list")]).then(
      ([keys, list]) => {
        if (!open.current) return;
        const named = list
          .filter((m) => typeof keys[m.id] === "string" && keys[m.id] !== "")
          .map((m) => ({ name: m.name, accel: keys[m.id] as string }));
        setMacros(named);
      },
      () => {},
    );
    return () => {
      open.current = false;
    };
  }, [readConflicts]);

  // A change is written on top of the record as the back end holds it now,
  // so nothing the settings view changed meanwhile is set back.
  const change = useCallback(
    async (edit: (record: AppSettings) => AppSettings) => {
      try {
        const next = edit(await invoke("get_settings"));
        await invoke("save_settings", { settings: next });
        if (!open.current) return;
        setSettings(next);
        setNotice(t("misc.cheatsheet.saved"));
        window.dispatchEvent(new Event(HOTKEYS_CHANGED_EVENT));
        setTimeout(readConflicts, CONFLICT_QUERY_DELAY_MS);
      } catch (error) {
        if (open.current) setNotice(t("misc.cheatsheet.saveFailed", { error: errorText(error) }));
      }
    },
    [readConflicts, t],
  );

  const setHotkey = (action: HotkeyAction, accelerator: string) =>
    void change((record) => ({ ...record, hotkeys: { ...record.hotkeys, [action]: accelerator } as Hotkeys }));
  const [recording, setRecording] = useKeyRecorder(setHotkey);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const hotkeys = settings?.hotkeys;
  const shown = HOTKEY_ACTIONS.filter((a) => !a.recording || settings?.video_capture_enabled);
  const duplicates = hotkeys ? duplicateActions(hotkeys) : new Set<HotkeyAction>();
  const fixed = (row: FixedRow) => row.keys.map((k) => ("word" in k ? t(k.word) : k.text));
  const groups: SheetGroup[] = ["app", "library", "editor", "translate"];

  return (
    <div className="sc-backdrop" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="sc-sheet" role="dialog" aria-modal="true" aria-label={t("misc.cheatsheet.title")} tabIndex={-1} ref={dialog}>
        <header className="sc-head">
          <h2>{t("misc.cheatsheet.title")}</h2>
          {notice && (
            <span className="sc-notice" role="status">
              {notice}
            </span>
          )}
          <button type="button" className="icon-btn" title={t("misc.cheatsheet.close")} aria-label={t("misc.cheatsheet.close")} onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="sc-body">
          <section className="sc-section sc-wide">
            <h3>{t("misc.cheatsheet.global")}</h3>
            <p className="sc-note">{t(settings?.hotkeys_enabled === false ? "misc.cheatsheet.hotkeysOff" : "misc.cheatsheet.intro")}</p>
            <table className="sc-table">
              <tbody>
                {shown.map((a) => (
                  <HotkeyRow
                    key={a.id}
                    action={a.id}
                    label={t(a.label)}
                    accelerator={hotkeys?.[a.id] ?? ""}
                    recording={recording === a.id}
                    duplicate={duplicates.has(a.id)}
                    conflict={conflicts.includes(a.id)}
                    disabled={!settings}
                    onRecord={() => setRecording(recording === a.id ? null : a.id)}
                    onClear={() => setHotkey(a.id, "")}
                  />
                ))}
              </tbody>
            </table>
          </section>
          <section className="sc-section">
            <h3>{t("misc.cheatsheet.doubleTap")}</h3>
            {DOUBLE_TAPS.map((row) => (
              <label className="sc-row" key={row.key}>
                <span>{t(row.label)}</span>
                <select
                  value={settings?.[row.key] ?? "off"}
                  disabled={!settings}
                  aria-label={t(row.label)}
                  onChange={(e) => {
                    const value = e.target.value;
                    void change((record) => ({ ...record, [row.key]: value }));
                  }}
                >
                  {DOUBLE_TAP_CHOICES.map((c) => (
                    <option key={c.value} value={c.value}>
                      {t(c.label)}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </section>
          {groups.map((group) => (
            <section className="sc-section" key={group}>
              <h3>{t(GROUP_TITLES[group])}</h3>
              {INAPP_ROWS.filter((r) => r.group === group).map((r) => (
                <div className="sc-row" key={r.id}>
                  <span>{t(r.label)}</span>
                  <Keys keys={shortcutAccels(r.id).map(keyText)} />
                </div>
              ))}
              {group === "editor" &&
                FIXED_EDITOR_ROWS.map((r) => (
                  <div className="sc-row" key={r.label}>
                    <span>{t(r.label)}</span>
                    <Keys keys={fixed(r)} />
                  </div>
                ))}
            </section>
          ))}
          {macros.length > 0 && (
            <section className="sc-section">
              <h3>{t("misc.cheatsheet.macros")}</h3>
              {macros.map((m) => (
                <div className="sc-row" key={m.name + m.accel}>
                  <span>{m.name}</span>
                  <Keys keys={[keyText(m.accel)]} />
                </div>
              ))}
            </section>
          )}
          <section className="sc-section">
            <h3>{t("misc.cheatsheet.overlay")}</h3>
            {OVERLAY_ROWS.map((r) => (
              <div className="sc-row" key={r.label}>
                <span>{t(r.label)}</span>
                <Keys keys={fixed(r)} />
              </div>
            ))}
          </section>
        </div>
      </div>
    </div>
  );
}

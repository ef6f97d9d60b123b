// The hotkeys card (a key recorder per action, with its warnings, the reset
// and the double-tap actions) and the Print Screen card.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import type { AppSettings, Hotkeys, PrintScreenStatus } from "../../shell/commands";
import { useLang, useT } from "../../shell/i18n";
import { Card, Select, SwitchRow, confirmDestructive, type CardProps } from "../controls";
import {
  DOUBLE_TAP_CHOICES,
  HOTKEY_ACTIONS,
  alternativeAccelerator,
  displayAccelerator,
  duplicateActions,
  type HotkeyAction,
} from "../hotkeys";
import { useOpening } from "../opening";
import { useKeyRecorder } from "../useKeyRecorder";
import { HotkeyRow } from "../HotkeyRow";

type DoubleTapKey = "double_ctrl_action" | "double_shift_action" | "double_alt_action";
const DOUBLE_TAP_ROWS: readonly { key: DoubleTapKey; label: "settings.hotkeys.dblCtrl" | "settings.hotkeys.dblShift" | "settings.hotkeys.dblAlt" }[] = [
  { key: "double_ctrl_action", label: "settings.hotkeys.dblCtrl" },
  { key: "double_shift_action", label: "settings.hotkeys.dblShift" },
  { key: "double_alt_action", label: "settings.hotkeys.dblAlt" },
];

export function HotkeysCard({ settings, update, conflicts }: CardProps & { conflicts: string[] }) {
  const t = useT();
  const hotkeys = settings.hotkeys;
  const setAccelerator = (action: HotkeyAction, accelerator: string) =>
    update({ hotkeys: { ...hotkeys, [action]: accelerator } as Hotkeys });
  const [recording, setRecording] = useKeyRecorder(setAccelerator);
  const shown = HOTKEY_ACTIONS.filter((a) => !a.recording || settings.video_capture_enabled);
  const duplicates = duplicateActions(hotkeys);
  const unassigned = shown.filter((a) => !hotkeys[a.id]);
  const alternative = alternativeAccelerator(
    DOUBLE_TAP_ROWS.map((r) => settings[r.key]),
    hotkeys,
    settings.clipboard_popup_enabled,
  );

  const reset = async () => {
    const ok = await confirmDestructive(
      t("settings.hotkeys.resetConfirm.title"),
      t("settings.hotkeys.resetConfirm.body"),
      t("common.resetConfirmOk"),
    );
    if (!ok) return;
    try {
      update({ hotkeys: await invoke("default_hotkeys") });
    } catch (error) {
      console.error("Failed to load default hotkeys:", error);
    }
  };

  return (
    <Card tab="general" title={t("settings.hotkeys.title")}>
      <p className="muted settings-note">
        {t("settings.hotkeys.cheatsheetPre")}
        <button type="button" className="link-button" onClick={() => window.dispatchEvent(new Event("ov-open-cheatsheet"))}>
          {t("settings.hotkeys.cheatsheetLink")}
        </button>
        {t("settings.hotkeys.cheatsheetPost")}
      </p>
      <table className="settings-hotkeys">
        <tbody>
          {shown.map((a) => (
            <HotkeyRow
              key={a.id}
              action={a.id}
              label={t(a.label)}
              accelerator={hotkeys[a.id] ?? ""}
              recording={recording === a.id}
              duplicate={duplicates.has(a.id)}
              conflict={conflicts.includes(a.id)}
              onRecord={() => setRecording(recording === a.id ? null : a.id)}
              onClear={() => setAccelerator(a.id, "")}
            />
          ))}
        </tbody>
      </table>
      {unassigned.length > 0 && (
        <p className="muted settings-note">
          {t("settings.hotkeys.unassigned", {
            count: unassigned.length,
            names: unassigned.map((a) => t(a.label)).join(t("settings.hotkeys.namesJoin")),
          })}
        </p>
      )}
      <div className="settings-buttons">
        <button type="button" onClick={() => void reset()}>
          {t("common.reset")}
        </button>
      </div>
      <p className="muted settings-note">{t("settings.hotkeys.note")}</p>
      <div className="settings-field">
        <h3>{t("settings.hotkeys.doubleTapTitle")}</h3>
        <p className="muted settings-note">{t("settings.hotkeys.doubleTapDesc")}</p>
        {DOUBLE_TAP_ROWS.map((row) => (
          <div key={row.key} className="settings-inline">
            <span className="settings-inline-label">{t(row.label)}</span>
            <Select
              label={t(row.label)}
              choices={DOUBLE_TAP_CHOICES.map((c) => ({ value: c.value, label: t(c.label) }))}
              value={settings[row.key]}
              onSelect={(v) => update({ [row.key]: v } as Partial<AppSettings>)}
            />
          </div>
        ))}
      </div>
      <p className="muted settings-note">
        {t("settings.hotkeys.doubleTapElevated1")}
        <b>{t("settings.hotkeys.doubleTapElevated2")}</b>
        {alternative ? (
          <>
            {t("settings.hotkeys.doubleTapElevated3")}
            <span className="kbd">{displayAccelerator(alternative)}</span>
            {t("settings.hotkeys.doubleTapElevated4")}
          </>
        ) : (
          t("settings.hotkeys.doubleTapElevatedGeneric")
        )}
      </p>
      <SwitchRow
        title={t("settings.hotkeys.elevatedHintTitle")}
        desc={t("settings.hotkeys.elevatedHintDesc")}
        checked={settings.elevated_hint_enabled}
        onChange={(on) => update(on ? { elevated_hint_enabled: true, elevated_hint_shown: 0 } : { elevated_hint_enabled: false })}
      />
    </Card>
  );
}

/** Shown only when the back end reports the Print Screen assignment as something it can change. */
export function PrintScreenCard() {
  const t = useT();
  const lang = useLang();
  const opening = useOpening();
  const [status, setStatus] = useState<PrintScreenStatus | null>(null);
  const [backupLost, setBackupLost] = useState<string[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    let open = true;
    opening.printScreenStatus.then((s) => open && setStatus(s));
    opening.printScreenBackupLost.then((list) => open && list && setBackupLost(list));
    return () => {
      open = false;
    };
  }, [opening]);
  if (!status?.available) return null;
  const setPriority = async (prioritize: boolean) => {
    try {
      await invoke("set_printscreen_priority", { prioritize });
      setMessage(t(prioritize ? "settings.printscreen.priorityOn" : "settings.printscreen.priorityOff"));
      setStatus(await invoke("printscreen_status").catch(() => null));
    } catch (error) {
      setMessage(t("settings.printscreen.priorityFailed", { error: String(error) }));
    }
  };
  return (
    <Card tab="general" title={t("settings.printscreen.title")}>
      {status.snipping_enabled ? (
        <div className="settings-field">
          <p>
            {t("settings.printscreen.snippingOnPre")}
            <b>{t("settings.printscreen.snippingOnBold")}</b>
            {t("settings.printscreen.snippingOnPost")}
          </p>
          <button type="button" className="primary" onClick={() => void setPriority(true)}>
            {t("settings.printscreen.prioritize")}
          </button>
        </div>
      ) : (
        <div className="settings-field">
          <p>{t("settings.printscreen.snippingOff")}</p>
          <button type="button" onClick={() => void setPriority(false)}>
            {t("settings.printscreen.restore")}
          </button>
        </div>
      )}
      <p className="muted settings-note">
        {t("settings.printscreen.noteText")}
        {/* Two sentences: English parts them with a space, Japanese with its full stop alone. */}
        {lang === "en" ? " " : ""}
        <b>{t("settings.printscreen.noteBold")}</b>
      </p>
      {backupLost.length > 0 && <p className="settings-note is-danger">{t("settings.printscreen.backupLost")}</p>}
      <p className="muted settings-note">
        {t("settings.printscreen.elevated1")}
        <b>{t("settings.printscreen.elevated2")}</b>
        {t("settings.printscreen.elevated3")}
        <span className="kbd">Shift+PrintScreen</span>
        {t("settings.printscreen.elevated4")}
      </p>
      {message && <p className="muted settings-message">{message}</p>}
    </Card>
  );
}

// The hotkeys card (a key recorder per action, with its warnings, the reset
// and the double-tap actions) and the Print Screen card.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import type { AppSettings, Hotkeys, PrintScreenStatus } from "../../shell/commands";
import { useT } from "../../shell/i18n";
import { Card, Select, SwitchRow, confirmDestructive, type CardProps } from "../controls";
import {
  DOUBLE_TAP_CHOICES,
  HOTKEY_ACTIONS,
  acceleratorOf,
  alternativeAccelerator,
  displayAccelerator,
  duplicateActions,
  isBareKey,
  type HotkeyAction,
} from "../hotkeys";
import { useOpening } from "../opening";

const suspendHotkeys = (suspended: boolean) =>
  void invoke("set_hotkeys_enabled", { enabled: !suspended }).catch(() => {});

/**
 * Records one accelerator for `action`: the first key pressed or released
 * that is not a lone modifier; Esc ends it without a result. Global hotkeys
 * stay suspended exactly while a row records.
 */
function useKeyRecorder(onKey: (action: HotkeyAction, accelerator: string) => void) {
  const [recording, setRecording] = useState<HotkeyAction | null>(null);
  const latest = useRef(onKey);
  latest.current = onKey;
  const active = recording !== null;

  useEffect(() => {
    if (!active) return;
    suspendHotkeys(true);
    return () => suspendHotkeys(false);
  }, [active]);

  useEffect(() => {
    if (!recording) return;
    const take = (event: KeyboardEvent) => {
      if (event.type === "keydown" && event.code === "Escape" && !event.ctrlKey && !event.altKey && !event.shiftKey) {
        event.preventDefault();
        event.stopPropagation();
        setRecording(null);
        return;
      }
      const accelerator = acceleratorOf(event);
      if (!accelerator) return;
      event.preventDefault();
      event.stopPropagation();
      setRecording(null);
      latest.current(recording, accelerator);
    };
    window.addEventListener("keydown", take, true);
    window.addEventListener("keyup", take, true);
    return () => {
      window.removeEventListener("keydown", take, true);
      window.removeEventListener("keyup", take, true);
    };
  }, [recording]);

  return [recording, setRecording] as const;
}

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
          {shown.map((a) => {
            const accelerator = hotkeys[a.id] ?? "";
            const isRecording = recording === a.id;
            const display = displayAccelerator(accelerator);
            return (
              <tr key={a.id} data-action={a.id}>
                <th scope="row">{t(a.label)}</th>
                <td>
                  <button
                    type="button"
                    className={`kbd settings-recorder ${isRecording ? "is-recording" : ""} ${display ? "" : "is-unset"}`}
                    title={t("settings.hotkeys.recordTitle")}
                    onClick={() => setRecording(isRecording ? null : a.id)}
                  >
                    {isRecording ? t("settings.hotkeys.recording") : (display ?? t("misc.shortcut.unassigned"))}
                  </button>
                  {accelerator !== "" && !isRecording && (
                    <button
                      type="button"
                      className="icon-btn"
                      title={t("settings.hotkeys.clearTitle")}
                      aria-label={t("settings.hotkeys.clearTitle")}
                      onClick={() => setAccelerator(a.id, "")}
                    >
                      ✕
                    </button>
                  )}
                  {duplicates.has(a.id) && (
                    <span className="settings-warn" title={t("settings.hotkeys.dupeTitle")}>
                      {t("settings.hotkeys.dupe")}
                    </span>
                  )}
                  {!isRecording && isBareKey(accelerator) && (
                    <span className="settings-warn" title={t("settings.hotkeys.bareTitle")}>
                      {t("settings.hotkeys.bare")}
                    </span>
                  )}
                  {conflicts.includes(a.id) && (
                    <span className="settings-warn is-danger" title={t("settings.hotkeys.conflictTitle")}>
                      {t("settings.hotkeys.conflict")}
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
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

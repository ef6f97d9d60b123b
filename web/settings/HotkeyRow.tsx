// One hotkey's row as the settings view and the shortcut sheet show it: the
// action, the recorder button (the key, or the prompt while it records), the
// clear button and the warnings for a key another action has, a bare key and a
// key that could not be registered.
import { useT } from "../shell/i18n";
import { displayAccelerator, isBareKey } from "./hotkeys";

type Props = {
  action: string;
  label: string;
  accelerator: string;
  recording: boolean;
  duplicate: boolean;
  conflict: boolean;
  disabled?: boolean;
  onRecord(): void;
  onClear(): void;
};

export function HotkeyRow({ action, label, accelerator, recording, duplicate, conflict, disabled, onRecord, onClear }: Props) {
  const t = useT();
  const display = displayAccelerator(accelerator);
  return (
    <tr data-action={action}>
      <th scope="row">{label}</th>
      <td>
        <button
          type="button"
          className={`kbd settings-recorder ${recording ? "is-recording" : ""} ${display ? "" : "is-unset"}`}
          disabled={disabled}
          title={t("settings.hotkeys.recordTitle")}
          onClick={onRecord}
        >
          {recording ? t("settings.hotkeys.recording") : (display ?? t("misc.shortcut.unassigned"))}
        </button>
        {accelerator !== "" && !recording && (
          <button type="button" className="icon-btn" title={t("settings.hotkeys.clearTitle")} aria-label={t("settings.hotkeys.clearTitle")} onClick={onClear}>
            ✕
          </button>
        )}
        {duplicate && (
          <span className="settings-warn" title={t("settings.hotkeys.dupeTitle")}>
            {t("settings.hotkeys.dupe")}
          </span>
        )}
        {!recording && isBareKey(accelerator) && (
          <span className="settings-warn" title={t("settings.hotkeys.bareTitle")}>
            {t("settings.hotkeys.bare")}
          </span>
        )}
        {conflict && (
          <span className="settings-warn is-danger" title={t("settings.hotkeys.conflictTitle")}>
            {t("settings.hotkeys.conflict")}
          </span>
        )}
      </td>
    </tr>
  );
}

// The media-player rename card: the switch, the name source, each player's
// live status, the automatic set-up of MPV and VLC, and the VLC password. A
// password typed here goes only to the desktop's secret store, through its
// own command: never into the settings record, the page's storage or a text.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import { gated } from "../../shell/availability";
import type { PlayerDiagnosis } from "../../shell/commands";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Card, NumberField, Select, SwitchRow, type CardProps } from "../controls";

const SOURCES: readonly { value: string; label: TranslationKey }[] = [
  { value: "position", label: "settings.rename.sourcePosition" },
  { value: "filename", label: "settings.rename.sourceFilename" },
  { value: "folder", label: "settings.rename.sourceFolder" },
  { value: "filename_position", label: "settings.rename.sourceFilenamePosition" },
  { value: "folder_position", label: "settings.rename.sourceFolderPosition" },
];

type PlayerKey = keyof PlayerDiagnosis;
const PLAYERS: readonly { key: PlayerKey; name: string; hint: TranslationKey; configure: "enable_mpv_ipc" | "enable_vlc_http" | null }[] = [
  { key: "mpc", name: "MPC-HC / MPC-BE", hint: "settings.rename.mpcHint", configure: null },
  { key: "mpv", name: "MPV", hint: "settings.rename.mpvHint", configure: "enable_mpv_ipc" },
  { key: "vlc", name: "VLC", hint: "settings.rename.vlcHint", configure: "enable_vlc_http" },
];

/** The status text of one player and whether it reads as good news. */
export function playerStatusText(key: PlayerKey, value: string | undefined): { text: TranslationKey | null; ok: boolean } {
  switch (value) {
    case undefined:
    case "":
      return { text: null, ok: false };
    case "ok":
      return { text: "settings.rename.statusOk", ok: true };
    case "configured":
      return { text: "settings.rename.statusConfigured", ok: true };
    case "no_password":
      return { text: "settings.rename.statusNoPassword", ok: false };
    case "not_configured":
      return { text: "settings.rename.statusNotConfigured", ok: false };
    default:
      return { text: key === "mpc" ? "settings.rename.statusMpcIdle" : "settings.rename.statusIdle", ok: false };
  }
}

/** The VLC password field: saved or deleted in the secret store on its own, then `onStored`. */
function VlcPassword({ recheck, onStored }: { recheck: unknown; onStored(): void }) {
  const t = useT();
  const [input, setInput] = useState("");
  const [stored, setStored] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  // Read again after every status check: the automatic set-up may have stored one.
  useEffect(() => {
    let open = true;
    invoke("has_vlc_password").then(
      (has) => open && setStored(has),
      () => {},
    );
    return () => {
      open = false;
    };
  }, [recheck]);

  const keep = async (password: string) => {
    setBusy(true);
    setMessage(null);
    try {
      await invoke("set_vlc_password", { password });
      setStored(password !== "");
      setInput("");
      setMessage(t(password !== "" ? "settings.rename.vlcSavedMsg" : "settings.rename.vlcDeletedMsg"));
      onStored();
    } catch (error) {
      // The field keeps what was typed for another try; the refusal never holds it.
      setMessage(t("settings.rename.vlcSaveFailed", { error: String(error) }));
    }
    setBusy(false);
  };

  return (
    <>
      <input
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder={t(stored ? "settings.rename.vlcSavedPlaceholder" : "settings.rename.vlcPassword")}
        aria-label={t("settings.rename.vlcPassword")}
        value={input}
        onChange={(e) => setInput(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && input !== "" && !busy) void keep(input);
        }}
      />
      <button type="button" {...gated("set_vlc_password", { disabled: busy || input === "" })} onClick={() => void keep(input)}>
        {t("common.save")}
      </button>
      <button type="button" {...gated("set_vlc_password", { disabled: busy || !stored })} onClick={() => void keep("")}>
        {t("common.delete")}
      </button>
      {message && <span className="muted settings-message">{message}</span>}
    </>
  );
}

export function RenameCard({ settings, update, reloadSettings }: CardProps & { reloadSettings(): Promise<void> }) {
  const t = useT();
  const [status, setStatus] = useState<PlayerDiagnosis | null>(null);
  const [diagnosis, setDiagnosis] = useState<PlayerDiagnosis | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [configuring, setConfiguring] = useState(false);

  const test = async () => {
    setStatus(null);
    setStatus(await invoke("smart_rename_status").catch(() => null));
  };
  const diagnose = async () => {
    setDiagnosis(null);
    try {
      setDiagnosis(await invoke("smart_rename_diagnose"));
    } catch (error) {
      setMessage(t("settings.rename.diagnoseFailed", { error: String(error) }));
    }
  };
  const configure = async (command: "enable_mpv_ipc" | "enable_vlc_http") => {
    setConfiguring(true);
    try {
      setMessage(await invoke(command));
      // The VLC set-up stored its port in the record (its generated password stays in the
      // desktop's secret store): show the record without saving it back.
      if (command === "enable_vlc_http") await reloadSettings();
    } catch (error) {
      setMessage(
        t(command === "enable_mpv_ipc" ? "settings.rename.mpvFailed" : "settings.rename.vlcFailed", { error: String(error) }),
      );
    }
    setConfiguring(false);
    await test();
  };

  return (
    <Card tab="tools" title={t("settings.rename.title")}>
      <SwitchRow
        title={t("settings.rename.toggleTitle")}
        desc={t("settings.rename.toggleDesc")}
        checked={settings.smart_rename_enabled}
        onChange={(v) => update({ smart_rename_enabled: v })}
      />
      {settings.smart_rename_enabled && (
        <>
          <p className="muted settings-note">{t("settings.rename.autoConfigNote")}</p>
          <p className="settings-note is-accent">
            {t("settings.rename.liveNote1")}
            <b>{t("settings.rename.liveNote2")}</b>
            {t("settings.rename.liveNote3")}
          </p>
          <div className="settings-field">
            <div className="settings-inline">
              <span>{t("settings.rename.sourceLabel")}</span>
              <Select
                label={t("settings.rename.sourceLabel")}
                minWidth={260}
                choices={SOURCES.map((s) => ({ value: s.value, label: t(s.label) }))}
                value={settings.smart_rename_source || "position"}
                onSelect={(v) => update({ smart_rename_source: v })}
              />
            </div>
            <p className="muted settings-note">{t("settings.rename.sourceHint")}</p>
          </div>
          <div className="settings-players">
            {PLAYERS.map((player) => {
              const shown = playerStatusText(player.key, status?.[player.key]);
              return (
                <div key={player.key} className="settings-player" data-player={player.key}>
                  <div className="settings-player-text">
                    <b>{player.name}</b>
                    <span className="muted">{t(player.hint)}</span>
                  </div>
                  <span className={`settings-player-status ${shown.ok ? "is-ok" : "muted"}`}>
                    {shown.text ? t(shown.text) : "—"}
                  </span>
                  {player.configure && (
                    <button type="button" {...gated(player.configure, { disabled: configuring })} onClick={() => void configure(player.configure!)}>
                      {t("settings.rename.autoConfig")}
                    </button>
                  )}
                </div>
              );
            })}
          </div>
          <div className="settings-buttons">
            <button type="button" {...gated("smart_rename_status", { disabled: configuring })} onClick={() => void test()}>
              {t("settings.rename.test")}
            </button>
            <button type="button" {...gated("smart_rename_diagnose", { disabled: configuring })} onClick={() => void diagnose()}>
              {t("settings.rename.diagnose")}
            </button>
            {message && <span className="muted settings-message">{message}</span>}
          </div>
          {diagnosis && (
            <pre className="settings-diagnosis">{`MPC: ${diagnosis.mpc}\nMPV: ${diagnosis.mpv}\nVLC: ${diagnosis.vlc}`}</pre>
          )}
          <details className="settings-field">
            <summary>{t("settings.rename.vlcManual")}</summary>
            <div className="settings-inline">
              <VlcPassword recheck={status} onStored={() => void test()} />
              <NumberField
                label={t("settings.rename.vlcPort")}
                title={t("settings.rename.vlcPort")}
                min={1}
                max={65535}
                fallback={8080}
                width={92}
                value={settings.vlc_http_port}
                onChange={(v) => update({ vlc_http_port: v })}
              />
            </div>
          </details>
        </>
      )}
    </Card>
  );
}

// The General tab's cards other than the hotkey ones: device sync, language,
// theme, menu position, start-up and window, and the settings backup.
import { useEffect, useState } from "react";
import { dialogService, handOverToken, invoke, listen, saveTargetToken } from "../../shell/bridge";
import type { AppSettings } from "../../shell/commands";
import { LANGUAGES, setLang, useT, type TranslationKey } from "../../shell/i18n";
import { applyAppTheme } from "../../shell/theme";
import { Card, Chips, SwitchRow, confirmDestructive, type CardProps } from "../controls";
import { useOpening } from "../opening";
import { DeviceSyncPane } from "../panes/DeviceSyncPane";

/** The device-sync pane's host: the pane draws the six switches itself, with the engine, this device and its peers. */
export function SyncCard({ settings, update }: CardProps) {
  const t = useT();
  return (
    <Card tab="general" title={t("settings.sync.title")}>
      <DeviceSyncPane settings={settings} update={update} />
    </Card>
  );
}

export function LanguageCard({ update, settings }: CardProps) {
  const t = useT();
  return (
    <Card tab="general" title="言語 / Language">
      <Chips
        choices={LANGUAGES.map((l) => ({ value: l.value, label: l.label }))}
        value={settings.language === "en" ? "en" : settings.language === "ja" ? "ja" : undefined}
        onSelect={(lang) => {
          update({ language: lang });
          setLang(lang);
        }}
      />
      <p className="muted settings-note">{t("settings.language.hint")}</p>
    </Card>
  );
}

const THEMES: readonly { value: string; label: TranslationKey }[] = [
  { value: "auto", label: "common.auto" },
  { value: "light", label: "settings.theme.light" },
  { value: "soft", label: "settings.theme.soft" },
  { value: "dim", label: "settings.theme.dim" },
  { value: "dark", label: "settings.theme.dark" },
  { value: "midnight", label: "settings.theme.midnight" },
  { value: "twilight", label: "settings.theme.twilight" },
  { value: "rose", label: "settings.theme.rose" },
  { value: "galaxy", label: "settings.theme.galaxy" },
  { value: "carbon", label: "settings.theme.carbon" },
  { value: "luxury", label: "settings.theme.luxury" },
  { value: "lacquer", label: "settings.theme.lacquer" },
];

export function ThemeCard({ settings, update }: CardProps) {
  const t = useT();
  const current = settings.theme || "auto";
  return (
    <Card tab="general" title={t("settings.theme.title")}>
      <div className="settings-themes">
        {THEMES.map((theme) => (
          <button
            key={theme.value}
            type="button"
            className={`theme-option ${theme.value === current ? "active" : ""}`}
            aria-pressed={theme.value === current}
            onClick={() => {
              update({ theme: theme.value });
              applyAppTheme(theme.value);
            }}
          >
            <span className={`theme-swatch t-${theme.value} ${theme.value}`} aria-hidden="true" />
            <span className="theme-option-label">{t(theme.label)}</span>
          </button>
        ))}
      </div>
    </Card>
  );
}

const SIDEBAR_KEY = "ui.sidebarPos";
const SIDEBAR_POSITIONS = ["left", "right", "bottom"] as const;
type SidebarPos = (typeof SIDEBAR_POSITIONS)[number];

function readSidebarPos(): SidebarPos {
  try {
    const stored = localStorage.getItem(SIDEBAR_KEY);
    return (SIDEBAR_POSITIONS as readonly string[]).includes(stored ?? "") ? (stored as SidebarPos) : "left";
  } catch {
    return "left";
  }
}

/** A page preference: the menu moves at once and the record is not touched. */
export function MenuCard() {
  const t = useT();
  const [pos, setPos] = useState<SidebarPos>(readSidebarPos);
  const labels: Record<SidebarPos, TranslationKey> = {
    left: "settings.menu.left",
    right: "settings.menu.right",
    bottom: "settings.menu.bottom",
  };
  return (
    <Card tab="general" title={t("settings.menu.title")}>
      <Chips
        choices={SIDEBAR_POSITIONS.map((p) => ({ value: p, label: t(labels[p]) }))}
        value={pos}
        onSelect={(p) => {
          setPos(p);
          try {
            localStorage.setItem(SIDEBAR_KEY, p);
          } catch {
            // The menu still moves for this session.
          }
          window.dispatchEvent(new Event("ui-prefs-changed"));
        }}
      />
      <p className="muted settings-note">{t("settings.menu.hint")}</p>
    </Card>
  );
}

export function StartupCard({ settings, update }: CardProps) {
  const t = useT();
  const opening = useOpening();
  const [autostart, setAutostart] = useState(false);
  useEffect(() => {
    let open = true;
    opening.autostart.then((on) => open && on !== null && setAutostart(on));
    const unlisten = listen("autostart-changed", (on) => setAutostart(on === true));
    return () => {
      open = false;
      unlisten();
    };
  }, [opening]);
  const switchAutostart = async (enabled: boolean) => {
    setAutostart(enabled);
    try {
      await invoke("set_autostart", { enabled });
      setAutostart(await invoke("get_autostart"));
    } catch {
      await invoke("get_autostart").then(setAutostart, () => {});
    }
  };
  return (
    <Card tab="general" title={t("settings.startup.title")}>
      <SwitchRow
        title={t("settings.behavior.autostartTitle")}
        desc={t("settings.behavior.autostartDesc")}
        checked={autostart}
        onChange={(v) => void switchAutostart(v)}
      />
      {autostart && (
        <SwitchRow
          title={t("settings.behavior.quietTitle")}
          desc={t("settings.behavior.quietDesc")}
          checked={settings.autostart_quiet}
          onChange={(v) => update({ autostart_quiet: v })}
        />
      )}
      <SwitchRow
        title={t("settings.behavior.closeToTray.title")}
        desc={t("settings.behavior.closeToTray.desc")}
        checked={settings.close_to_tray}
        onChange={(v) => update({ close_to_tray: v })}
      />
      <div className="settings-field">
        <h3>{t("settings.behavior.trayLeftClick.title")}</h3>
        <p className="muted settings-note">{t("settings.behavior.trayLeftClick.desc")}</p>
      </div>
    </Card>
  );
}

/** The export's proposed name: the current date in UTC. */
export function exportFileName(now: Date): string {
  return `orvane-settings-${now.toISOString().slice(0, 10)}.json`;
}

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

export function BackupCard({ replaceFromBackEnd }: { replaceFromBackEnd(record: AppSettings): void }) {
  const t = useT();
  const [message, setMessage] = useState<string | null>(null);
  const exportSettings = async () => {
    const path = await dialogService.save({ defaultPath: exportFileName(new Date()), filters: JSON_FILTER }).catch(() => null);
    if (!path) return;
    try {
      await invoke("export_settings", { path, token: saveTargetToken(path) });
      setMessage(t("settings.backup.exported"));
    } catch (error) {
      setMessage(t("settings.backup.exportFailed", { error: String(error) }));
    }
  };
  const importSettings = async () => {
    const chosen = await dialogService.open({ multiple: false, filters: JSON_FILTER }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    const ok = await confirmDestructive(
      t("settings.backup.importConfirm.title"),
      t("settings.backup.importConfirm.body"),
      t("settings.backup.importConfirm.ok"),
    );
    if (!ok) return;
    try {
      replaceFromBackEnd(await invoke("import_settings", { path, token: handOverToken(path) }));
      setMessage(t("settings.backup.imported"));
    } catch (error) {
      setMessage(t("settings.backup.importFailed", { error: String(error) }));
    }
  };
  return (
    <Card tab="general" title={t("settings.backup.title")}>
      <p className="muted settings-note">
        {t("settings.backup.desc1")}
        <b>{t("settings.backup.desc2")}</b>
        {t("settings.backup.desc3")}
      </p>
      <div className="settings-buttons">
        <button type="button" onClick={() => void exportSettings()}>
          {t("settings.backup.export")}
        </button>
        <button type="button" onClick={() => void importSettings()}>
          {t("settings.backup.import")}
        </button>
      </div>
      {message && <p className="muted settings-message">{message}</p>}
    </Card>
  );
}

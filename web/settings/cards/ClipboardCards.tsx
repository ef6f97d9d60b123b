// The Clipboard tab: the clipboard card and the secret-snippet card over the
// vault's own state, which is not part of the record.
import { useCallback, useEffect, useState } from "react";
import { invoke, listen } from "../../shell/bridge";
import { gated } from "../../shell/availability";
import type { VaultStatus } from "../../shell/commands";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Card, FlagRows, Select, SliderBar, SwitchRow, type CardProps, type FlagRow } from "../controls";
import { useOpening } from "../opening";
import { PinDialog, VaultDialog } from "../../templates/vaultDialogs";

type MasterMode = "setup" | "unlock" | "change";

const CLIPBOARD_ROWS: readonly FlagRow[] = [
  { key: "auto_clipboard", title: "settings.clipboard.autoCopy.title", desc: "settings.clipboard.autoCopy.desc" },
  { key: "clipboard_history_enabled", title: "settings.clipboard.history.title", desc: "settings.clipboard.history.desc" },
  { key: "clipboard_popup_enabled", title: "settings.clipboard.popup.title", desc: "settings.clipboard.popup.desc" },
  { key: "clipboard_paste_auto", title: "settings.clipboard.pasteAuto.title", desc: "settings.clipboard.pasteAuto.desc" },
  { key: "clip_popup_tooltip_enabled", title: "settings.clipboard.tooltip.title", desc: "settings.clipboard.tooltip.desc" },
  { key: "show_vault_in_clip_popup", title: "settings.clipboard.vaultTab.title", desc: "settings.clipboard.vaultTab.desc" },
];

export function ClipboardCard({ settings, update }: CardProps) {
  const t = useT();
  return (
    <Card tab="clipboard" title={t("settings.clipboard.title")}>
      <FlagRows rows={CLIPBOARD_ROWS} settings={settings} update={update} />
      <div className="settings-field">
        <h3>{t("settings.clipboard.cornerRadius")}</h3>
        <SliderBar
          label={t("settings.clipboard.cornerRadius")}
          labelShown={false}
          min={0}
          max={24}
          step={1}
          unit="px"
          resetValue={10}
          value={settings.clip_popup_corner_radius}
          onChange={(v) => update({ clip_popup_corner_radius: v })}
        />
      </div>
      <p className="muted settings-note">{t("settings.clipboard.resizeNote")}</p>
      <p className="muted settings-note">
        {t("settings.clipboard.footerNote1")}
        <b>{t("settings.clipboard.footerNote2")}</b>
        {t("settings.clipboard.footerNote3")}
      </p>
    </Card>
  );
}

const NO_VAULT: VaultStatus = {
  has_master: false,
  unlocked: false,
  has_pin: false,
  hello_available: false,
  hello_checking: false,
  hello_ready: false,
  migrate_due: false,
  wait_sec: 0,
  remember_available: false,
  remembered: false,
};

const AUTO_LOCK: readonly { value: number; label: TranslationKey }[] = [
  { value: 0, label: "settings.secret.autoLockOff" },
  { value: 5, label: "settings.secret.ttl5m" },
  { value: 15, label: "settings.secret.autoLock15m" },
  { value: 30, label: "settings.secret.ttl30m" },
  { value: 60, label: "settings.secret.ttl1h" },
];

const PIN_TTL: readonly { value: number; label: TranslationKey }[] = [
  { value: 0, label: "settings.secret.ttlEvery" },
  { value: 30, label: "settings.secret.ttl30s" },
  { value: 60, label: "settings.secret.ttl1m" },
  { value: 180, label: "settings.secret.ttl3m" },
  { value: 300, label: "settings.secret.ttl5m" },
  { value: 600, label: "settings.secret.ttl10m" },
  { value: 1800, label: "settings.secret.ttl30m" },
  { value: 3600, label: "settings.secret.ttl1h" },
  { value: 10800, label: "settings.secret.ttl3h" },
  { value: 21600, label: "settings.secret.ttl6h" },
  { value: 43200, label: "settings.secret.ttl12h" },
  { value: 86400, label: "settings.secret.ttl24h" },
  { value: 999999999, label: "settings.secret.ttlForever" },
];

export function SecretCard({ settings, update }: CardProps) {
  const t = useT();
  const opening = useOpening();
  const [vault, setVault] = useState<VaultStatus>(NO_VAULT);
  const [dialog, setDialog] = useState<MasterMode | null>(null);
  const [pinDialog, setPinDialog] = useState(false);
  const [helloBusy, setHelloBusy] = useState(false);
  const [helloError, setHelloError] = useState<string | null>(null);

  const readStatus = useCallback(() => {
    invoke("vault_status").then(
      (status) => setVault({ ...NO_VAULT, ...status }),
      () => {},
    );
  }, []);
  useEffect(() => {
    let open = true;
    opening.vaultStatus.then((status) => open && status && setVault({ ...NO_VAULT, ...status }));
    const unlisten = listen("vault-changed", readStatus);
    return () => {
      open = false;
      unlisten();
    };
  }, [opening, readStatus]);

  const lock = (forget: boolean) => {
    invoke("vault_lock", { forget }).finally(readStatus).catch(() => {});
  };
  const switchHello = async (on: boolean) => {
    setHelloBusy(true);
    setHelloError(null);
    try {
      await invoke(on ? "vault_hello_enable" : "vault_hello_disable");
    } catch (error) {
      setHelloError(String(error));
    } finally {
      setHelloBusy(false);
      readStatus();
    }
  };

  const status = !vault.has_master
    ? t("settings.secret.masterUnset")
    : vault.unlocked
      ? t("settings.secret.masterUnlocked")
      : t("settings.secret.masterLocked");
  const clear = settings.secret_clipboard_clear_sec;

  return (
    <Card tab="clipboard" title={t("settings.secret.title")}>
      <p className="muted settings-note">
        {t("settings.secret.intro1")}
        <b>{t("settings.secret.intro2")}</b>
      </p>
      <div className="settings-field">
        <p className="settings-vault-status">{status}</p>
        <div className="settings-buttons">
          {!vault.has_master && (
            <button type="button" className="primary" {...gated("vault_setup_master")} onClick={() => setDialog("setup")}>
              {t("settings.secret.setMaster")}
            </button>
          )}
          {vault.has_master && !vault.unlocked && (
            <button type="button" className="primary" {...gated("vault_unlock")} onClick={() => setDialog("unlock")}>
              {t("settings.secret.unlock")}
            </button>
          )}
          {vault.has_master && vault.unlocked && (
            <>
              <button type="button" {...gated("vault_change_master")} onClick={() => setDialog("change")}>
                {t("settings.secret.changeMaster")}
              </button>
              <button type="button" {...gated("vault_lock")} onClick={() => lock(false)}>
                {t("settings.secret.lockNow")}
              </button>
            </>
          )}
          {vault.has_master && vault.remembered && (
            <button type="button" {...gated("vault_lock", { title: t("settings.secret.forgetTitle") })} onClick={() => lock(true)}>
              {t("settings.secret.forget")}
            </button>
          )}
        </div>
      </div>
      {vault.has_master && vault.hello_available && (
        <SwitchRow
          title={t("settings.secret.hello")}
          desc={
            <>
              {t("settings.secret.helloDesc")}
              {helloError && <span className="settings-note is-danger"> {helloError}</span>}
            </>
          }
          checked={vault.hello_ready}
          disabled={helloBusy || (!vault.hello_ready && !vault.unlocked)}
          onChange={(on) => void switchHello(on)}
        />
      )}
      {vault.has_master && (
        <div className="settings-field">
          <h3>{t("settings.secret.autoLockTitle")}</h3>
          <p className="muted settings-note">{t("settings.secret.autoLockDesc")}</p>
          <Select
            label={t("settings.secret.autoLockTitle")}
            minWidth={220}
            choices={AUTO_LOCK.map((c) => ({ value: c.value, label: t(c.label) }))}
            value={settings.vault_auto_lock_min}
            onSelect={(v) => update({ vault_auto_lock_min: v })}
          />
        </div>
      )}
      {vault.has_master && (
        <div className="settings-field">
          <h3>{t("settings.secret.pinTitle")}</h3>
          <p className="muted settings-note">
            {t("settings.secret.pinDesc")}
            <b>{t(vault.has_pin ? "settings.secret.pinSet" : "settings.secret.pinUnset")}</b>
          </p>
          <button type="button" {...gated("vault_set_paste_pin")} onClick={() => setPinDialog(true)}>
            {t(vault.has_pin ? "settings.secret.pinChange" : "settings.secret.pinSetup")}
          </button>
          {vault.has_pin && (
            <>
              <h3>{t("settings.secret.ttlTitle")}</h3>
              <p className="muted settings-note">{t("settings.secret.ttlDesc")}</p>
              <Select
                label={t("settings.secret.ttlTitle")}
                minWidth={220}
                choices={PIN_TTL.map((c) => ({ value: c.value, label: t(c.label) }))}
                value={settings.secret_pin_ttl_sec}
                onSelect={(v) => update({ secret_pin_ttl_sec: v })}
              />
            </>
          )}
        </div>
      )}
      <div className="settings-field">
        <h3>{t("settings.secret.clearTitle")}</h3>
        <p className="muted settings-note">{t("settings.secret.clearDesc")}</p>
        <SliderBar
          label={clear === 0 ? t("settings.secret.clearNever") : t("settings.secret.clearTitle")}
          labelShown={clear === 0}
          min={0}
          max={120}
          step={5}
          unit={t("settings.unit.sec")}
          resetValue={10}
          value={clear}
          onChange={(v) => update({ secret_clipboard_clear_sec: v })}
        />
      </div>
      {dialog && (
        <VaultDialog
          mode={dialog}
          onCancel={() => setDialog(null)}
          onDone={() => {
            setDialog(null);
            readStatus();
          }}
        />
      )}
      {pinDialog && (
        <PinDialog
          mode="manage"
          hasPin={vault.has_pin}
          onCancel={() => setPinDialog(false)}
          onDone={() => {
            setPinDialog(false);
            readStatus();
          }}
        />
      )}
    </Card>
  );
}

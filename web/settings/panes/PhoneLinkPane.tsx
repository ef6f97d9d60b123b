// The phone-link pane of the Tools tab. It draws its card only when the back
// end reports phone link as available; while it is asked, and when the back
// end refuses or answers that it is not available, it draws nothing.
import { useState } from "react";
import { invoke } from "../../shell/bridge";
import { errorText } from "../../shell/errorText";
import { useT } from "../../shell/i18n";
import { Card, SwitchRow, confirmDestructive } from "../controls";
import { usePolled } from "./usePolled";

export function PhoneLinkPane() {
  const t = useT();
  const [status, refresh] = usePolled(() => invoke("mobile_link_status"), null);
  const [message, setMessage] = useState<{ text: string; danger: boolean } | null>(null);
  if (!status || !("ok" in status) || !status.ok.available) return null;
  const link = status.ok;

  const act = async (run: () => Promise<unknown>, done: string) => {
    try {
      await run();
      setMessage({ text: done, danger: false });
    } catch (error) {
      setMessage({ text: t("settings.phone.failed", { error: errorText(error) }), danger: true });
    }
    refresh();
  };

  return (
    <Card tab="tools" title={t("settings.phone.title")}>
      <SwitchRow
        title={t("settings.phone.enabled")}
        checked={link.enabled}
        onChange={(enabled) => void act(() => invoke("mobile_link_set_enabled", { enabled }), t("settings.phone.saved"))}
      />
      <p className="muted settings-note">
        {t(link.running ? "settings.phone.running" : "settings.phone.stopped", { name: link.pc_name, port: link.port })}
      </p>
      {link.error && <p className="muted settings-note is-danger">{link.error}</p>}
      {link.addresses.length > 0 && <p className="muted settings-note">{link.addresses.join(", ")}</p>}
      <ul className="settings-sync-peers">
        {link.devices.map((device) => (
          <li key={device.device_id}>
            <span className="settings-sync-name">{device.name}</span>
            <span className="muted">{device.platform}</span>
            <button
              type="button"
              className="link-button"
              onClick={async () => {
                const sure = await confirmDestructive(
                  t("settings.phone.unpairTitle"),
                  t("settings.phone.unpairBody", { name: device.name }),
                  t("settings.phone.unpair"),
                );
                if (sure) await act(() => invoke("mobile_link_unpair", { deviceId: device.device_id }), t("settings.phone.saved"));
              }}
            >
              {t("settings.phone.unpair")}
            </button>
          </li>
        ))}
      </ul>
      <div className="settings-inline">
        <button type="button" onClick={() => void act(() => invoke("mobile_link_start_pairing"), t("settings.phone.pairing"))}>
          {t("settings.phone.pair")}
        </button>
        {link.outbox > 0 && (
          <button type="button" onClick={() => void act(() => invoke("mobile_link_outbox_clear"), t("settings.phone.saved"))}>
            {t("settings.phone.outboxClear", { count: link.outbox })}
          </button>
        )}
      </div>
      {message && <p className={`muted settings-note ${message.danger ? "is-danger" : ""}`}>{message.text}</p>}
    </Card>
  );
}

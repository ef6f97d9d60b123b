// The device-sync pane inside the sync card: the engine's state, this
// device's id and QR code, the paired and waiting devices, and pairing a new
// one. Each query shows loading, its answer or the back end's refusal; the
// actions show their failure text under the pane.
import { useState } from "react";
import { invoke } from "../../shell/bridge";
import { gated } from "../../shell/availability";
import type { SyncPeers, SyncStatus } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { useT, type Translate } from "../../shell/i18n";
import { confirmDestructive } from "../controls";
import { usePolled, type Polled } from "./usePolled";

export const SYNC_POLL_MS = 3000;

function engineText(t: Translate, status: SyncStatus): string {
  if (!status.installed) return t("settings.sync.notInstalled");
  const state = t(status.running ? "settings.sync.running" : "settings.sync.stopped");
  return t("settings.sync.status", { status: state }) + (status.version ? ` · ${status.version}` : "");
}

function Failed({ t, state }: { t: Translate; state: Polled<unknown> }) {
  if (state === null) return <p className="muted settings-note">{t("common.loading")}</p>;
  if ("error" in state) return <p className="muted settings-note is-danger">{t("settings.callFailed", { error: state.error })}</p>;
  return null;
}

export function DeviceSyncPane() {
  const t = useT();
  const [status, refreshStatus] = usePolled(() => invoke("sync_status"), SYNC_POLL_MS);
  const [peers, refreshPeers] = usePolled<SyncPeers>(() => invoke("sync_peers"), SYNC_POLL_MS);
  const myId = status && "ok" in status ? (status.ok.my_id ?? null) : null;
  const [qr] = usePolled(() => (myId ? invoke("sync_device_qr") : Promise.resolve("")), null, [myId]);
  const [pairId, setPairId] = useState("");
  const [pairName, setPairName] = useState("");
  const [message, setMessage] = useState<{ text: string; danger: boolean } | null>(null);

  // True when the call went through; a failure keeps what the user typed.
  const act = async (run: () => Promise<unknown>, done: string, failed: (error: string) => string) => {
    try {
      await run();
      setMessage({ text: done, danger: false });
      refreshStatus();
      refreshPeers();
      return true;
    } catch (error) {
      setMessage({ text: failed(errorText(error)), danger: true });
      return false;
    }
  };
  const add = (deviceId: string, name: string) =>
    act(
      () => invoke("sync_add_device", { deviceId, name }),
      t("settings.sync.added", { name: name || deviceId }),
      (error) => t("settings.sync.addFailed", { error }),
    );
  const remove = async (deviceId: string, name: string) => {
    const sure = await confirmDestructive(
      t("settings.sync.removeConfirmTitle"),
      t("settings.sync.removeConfirmBody", { name: name || deviceId }),
      t("settings.sync.remove"),
    );
    if (!sure) return;
    await act(
      () => invoke("sync_remove_device", { deviceId }),
      t("settings.sync.removed", { name: name || deviceId }),
      (error) => t("settings.sync.removeFailed", { error }),
    );
  };

  return (
    <div className="settings-sync-pane" data-testid="device-sync-pane">
      {status && "ok" in status ? (
        <>
          <p className="muted settings-note">{engineText(t, status.ok)}</p>
          {status.ok.error && <p className="muted settings-note is-danger">{status.ok.error}</p>}
          {myId && (
            <div className="settings-sync-me">
              <span>{t("settings.sync.myId")}</span>
              <code className="settings-sync-id">{myId}</code>
              {qr && "ok" in qr && qr.ok.startsWith("data:image/") && (
                <img className="settings-sync-qr" src={qr.ok} alt={t("settings.sync.qrAlt")} width={128} height={128} />
              )}
              {qr && "error" in qr && <p className="muted settings-note is-danger">{t("settings.callFailed", { error: qr.error })}</p>}
            </div>
          )}
        </>
      ) : (
        <Failed t={t} state={status} />
      )}

      <h3 className="settings-subhead">{t("settings.sync.peers")}</h3>
      {peers && "ok" in peers ? (
        <>
          {peers.ok.peers.length === 0 ? (
            <p className="muted settings-note">{t("settings.sync.noPeers")}</p>
          ) : (
            <ul className="settings-sync-peers">
              {peers.ok.peers.map((peer) => (
                <li key={peer.device_id}>
                  <span className={`settings-sync-dot ${peer.connected ? "is-on" : ""}`} aria-hidden />
                  <span className="settings-sync-name">{peer.name || peer.device_id}</span>
                  <span className="muted">{t(peer.connected ? "settings.sync.connected" : "settings.sync.offline")}</span>
                  <button type="button" className="link-button" {...gated("sync_remove_device")} onClick={() => void remove(peer.device_id, peer.name)}>
                    {t("settings.sync.remove")}
                  </button>
                </li>
              ))}
            </ul>
          )}
          {peers.ok.pending.length > 0 && (
            <ul className="settings-sync-peers is-pending">
              {peers.ok.pending.map((p) => (
                <li key={p.device_id}>
                  <span className="settings-sync-name">{p.name || p.device_id}</span>
                  <span className="muted">{t("settings.sync.waiting", { address: p.address })}</span>
                  <button type="button" {...gated("sync_add_device")} onClick={() => void add(p.device_id, p.name)}>
                    {t("settings.sync.accept")}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      ) : (
        <Failed t={t} state={peers} />
      )}

      <h3 className="settings-subhead">{t("settings.sync.pairTitle")}</h3>
      <div className="settings-inline settings-sync-pair">
        {([
          ["settings.sync.pairId", pairId, setPairId],
          ["settings.sync.pairName", pairName, setPairName],
        ] as const).map(([label, value, set]) => (
          <input key={label} type="text" aria-label={t(label)} placeholder={t(label)} value={value} onChange={(e) => set(e.target.value)} />
        ))}
        <button
          type="button"
          {...gated("sync_add_device", { disabled: pairId.trim() === "" })}
          onClick={() =>
            void add(pairId.trim(), pairName.trim()).then((ok) => {
              if (!ok) return;
              setPairId("");
              setPairName("");
            })
          }
        >
          {t("settings.sync.pairAdd")}
        </button>
      </div>
      <div className="settings-inline">
        <button
          type="button"
          {...gated("sync_open_ui")}
          onClick={() =>
            void invoke("sync_open_ui").catch((e) => setMessage({ text: t("settings.sync.openFailed", { error: errorText(e) }), danger: true }))
          }
        >
          {t("settings.sync.openUi")}
        </button>
        <button
          type="button"
          {...gated("clipboard_sync_clear")}
          onClick={() =>
            void act(
              () => invoke("clipboard_sync_clear"),
              t("settings.sync.clipboardCleared"),
              (error) => t("settings.sync.clipboardClearFailed", { error }),
            )
          }
        >
          {t("settings.sync.clipboardClear")}
        </button>
      </div>
      {message && (
        <p className={`muted settings-note ${message.danger ? "is-danger" : ""}`} role="status">
          {message.text}
        </p>
      )}
    </div>
  );
}

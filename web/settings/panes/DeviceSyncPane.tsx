// The device-sync pane of the General tab: the sync switch, the engine's
// state, this device's ID (also as a QR code), pairing and unpairing,
// approving waiting devices, and the clipboard-related switches. It holds
// no setting of its own: the view hands it the six values and their change
// handlers, and saves the record itself. Everything else comes through
// commands polled every 3 s while it is shown.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import type { AppSettings, SyncPeers, SyncStatus } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { useT, type Translate } from "../../shell/i18n";
import { SwitchRow } from "../controls";
import { confirmDialog } from "../../sync/confirm";
import "../../sync/sync.css";

export const SYNC_POLL_MS = 3000;
// The clips each device keeps in its own clipboard file.
const CLIP_CAP = 200;

type SyncKeys = "sync_enabled" | "clipboard_sync_enabled" | "clipboard_sync_apply" | "clipboard_image_sync_enabled" | "templates_sync_enabled" | "palette_sync_enabled";
export type DeviceSyncPaneProps = {
  settings: Pick<AppSettings, SyncKeys>;
  update(partial: Partial<Pick<AppSettings, SyncKeys>>): void;
};

function Dot({ on, title }: { on: boolean; title?: string }) {
  return <span className={`sync-dot ${on ? "is-on" : ""}`} title={title} aria-hidden={title === undefined} />;
}

function Emph({ t, pre, emph, post }: { t: Translate; pre: Parameters<Translate>[0]; emph: Parameters<Translate>[0]; post: Parameters<Translate>[0] }) {
  return (
    <>
      {t(pre)}
      <strong>{t(emph)}</strong>
      {t(post)}
    </>
  );
}

export function DeviceSyncPane({ settings, update }: DeviceSyncPaneProps) {
  const t = useT();
  const [status, setStatus] = useState<SyncStatus | null>(null);
  // How many answers in a row reported a stopped engine's failure, and the last.
  const [failing, setFailing] = useState<{ error: string; polls: number } | null>(null);
  const [peers, setPeers] = useState<SyncPeers | null>(null);
  const [showcase, setShowcase] = useState(false);
  const [copied, setCopied] = useState(false);
  const [qr, setQr] = useState<string | null>(null);
  const [deviceId, setDeviceId] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // What a running engine's status said once (its key lasting this run only): kept while the pane shows.
  const [notice, setNotice] = useState<string | null>(null);

  const refresh = () => {
    invoke("sync_status").then((next) => {
      setStatus(next);
      const error = !next.running ? next.error : null;
      setFailing((was) => (error ? { error, polls: (was?.polls ?? 0) + 1 } : null));
      if (next.running && next.error) setNotice(next.error);
    }, () => {});
    invoke("sync_peers").then(setPeers, () => {});
  };
  useEffect(() => {
    invoke("app_build_info").then((info) => setShowcase(info.demo), () => {});
    refresh();
    const timer = setInterval(refresh, SYNC_POLL_MS);
    return () => clearInterval(timer);
  }, []);

  const add = async (id: string, deviceName: string, clearFields: boolean) => {
    const trimmed = id.trim();
    if (!trimmed) return;
    setBusy(true);
    setError(null);
    try {
      await invoke("sync_add_device", { deviceId: trimmed, name: deviceName.trim() });
      if (clearFields) {
        setDeviceId("");
        setName("");
      }
      refresh();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const unpair = async (id: string, peerName: string) => {
    const sure = await confirmDialog(t("sync.peer.removeConfirm", { name: peerName }), {
      title: t("sync.peer.removeConfirmTitle"),
      okLabel: t("sync.peer.remove"),
      cancelLabel: t("common.cancel"),
      destructive: true,
    });
    if (!sure) return;
    setBusy(true);
    setError(null);
    try {
      await invoke("sync_remove_device", { deviceId: id });
      refresh();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const toggleQr = () => {
    if (qr !== null) setQr(null);
    else invoke("sync_device_qr").then(setQr, () => {});
  };
  const copyId = () => {
    if (!status?.my_id) return;
    navigator.clipboard?.writeText(status.my_id).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1200);
      },
      () => {},
    );
  };
  const clearClipboard = async () => {
    const sure = await confirmDialog(t("sync.clipboard.clearConfirm"), {
      title: t("sync.clipboard.clear"),
      okLabel: t("sync.clipboard.clear"),
      cancelLabel: t("common.cancel"),
      destructive: true,
    });
    if (sure) invoke("clipboard_sync_clear").catch(() => {});
  };

  const on = settings.sync_enabled;
  const installed = status?.installed ?? false;
  const running = status?.running ?? false;
  const live = on && installed && running;
  return (
    <div className="sync-pane" data-testid="device-sync-pane">
      <SwitchRow title={t("sync.toggle.title")} desc={t("sync.toggle.desc")} checked={on} onChange={(v) => update({ sync_enabled: v })} />
      {status && !status.installed && !showcase && (
        <p className="sync-danger">
          {t("sync.engine.missingPre")}
          <code> sudo apt install syncthing </code>
          {t("sync.engine.missingPost")}
        </p>
      )}
      {on && installed && (
        <div className="sync-box" data-testid="sync-status">
          <div className="sync-row">
            <Dot on={running} />
            <span>{t(running ? "sync.status.running" : "sync.status.starting")}</span>
            {status?.version && <span className="muted">Syncthing {status.version}</span>}
            <span className="sync-spacer" />
            <button type="button" title={t("sync.status.openUiTitle")} disabled={!running} onClick={() => void invoke("sync_open_ui").catch((e) => setError(errorText(e)))}>
              {t("sync.status.openUi")}
            </button>
          </div>
          {running && notice && (
            <p className="muted sync-hint" role="status">
              {notice}
            </p>
          )}
          {running && status?.my_id && (
            <>
              <div className="sync-label">{t("sync.device.myIdLabel")}</div>
              <div className="sync-row">
                <code className="sync-id">{status.my_id}</code>
                <button type="button" onClick={copyId}>
                  {copied ? t("sync.device.copied") : t("common.copy")}
                </button>
                <button type="button" onClick={toggleQr}>
                  {t(qr !== null ? "sync.device.qrHide" : "sync.device.qrShow")}
                </button>
              </div>
              {qr !== null && (
                <>
                  <div className="sync-qr" role="img" aria-label={t("sync.device.qrAria")} dangerouslySetInnerHTML={{ __html: qr }} />
                  <p className="muted sync-hint">{t("sync.device.qrHint")}</p>
                </>
              )}
            </>
          )}
          {/* An engine that comes up normally reports "not listening" for
              its first second or two, so a failure shows once it outlasts
              one poll; until then the pane waits. */}
          {!running &&
            (failing && failing.polls >= 2 ? (
              <p className="sync-danger" role="alert">
                {t("sync.status.failed", { error: failing.error })}
              </p>
            ) : (
              <p className="muted sync-hint">{t("sync.status.waiting")}</p>
            ))}
        </div>
      )}
      {live && (
        <div className="sync-box" data-testid="sync-pairing">
          <h4 className="sync-title">{t("sync.pairing.title")}</h4>
          {peers && peers.pending.length > 0 && (
            <>
              <div className="sync-label">{t("sync.pairing.pending")}</div>
              {peers.pending.map((p) => (
                <div className="sync-row" key={p.device_id}>
                  <div className="sync-grow">
                    <strong>{p.name || t("sync.pairing.unnamed")}</strong>
                    <code className="sync-id">{p.device_id}</code>
                  </div>
                  <button type="button" className="primary" disabled={busy} onClick={() => void add(p.device_id, p.name, false)}>
                    {t("sync.pairing.approve")}
                  </button>
                </div>
              ))}
            </>
          )}
          <div className="sync-label">{t("sync.pairing.addLabel")}</div>
          <div className="sync-row">
            <input
              className="sync-id-input"
              type="text"
              spellCheck={false}
              placeholder={t("sync.pairing.idPlaceholder")}
              aria-label={t("sync.pairing.idPlaceholder")}
              value={deviceId}
              onChange={(e) => setDeviceId(e.target.value)}
            />
            <input
              type="text"
              placeholder={t("sync.pairing.namePlaceholder")}
              aria-label={t("sync.pairing.namePlaceholder")}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <button type="button" className="primary" disabled={busy || deviceId.trim() === ""} onClick={() => void add(deviceId, name, true)}>
              {t("common.add")}
            </button>
          </div>
          {error && (
            <p className="sync-danger" role="alert">
              {error}
            </p>
          )}
          {peers && peers.peers.length > 0 && (
            <>
              <h4 className="sync-title">{t("sync.pairing.pairedTitle")}</h4>
              {peers.peers.map((peer) => {
                const state = t(peer.connected ? "sync.peer.connected" : "sync.peer.disconnected");
                return (
                  <div className="sync-row" key={peer.device_id}>
                    <Dot on={peer.connected} title={state} />
                    <div className="sync-grow">
                      <strong>{peer.name}</strong> <span className="muted">{state}</span>
                      <code className="sync-id">{peer.device_id}</code>
                    </div>
                    <button type="button" disabled={busy} onClick={() => void unpair(peer.device_id, peer.name)}>
                      {t("sync.peer.remove")}
                    </button>
                  </div>
                );
              })}
            </>
          )}
          {peers?.folder_path && (
            <p className="muted sync-hint">
              {t("sync.folder.sharedLabel")} <code>{peers.folder_path}</code>
              <br />
              {t("sync.folder.approve", { label: peers.folder_label ?? "Orvane" })}
              {peers.folder_id && (
                <>
                  {t("sync.folder.approveIdPre")}
                  <code>{peers.folder_id}</code>
                  {t("sync.folder.approveIdPost")}
                </>
              )}
              {t("sync.folder.approveTail")}
            </p>
          )}
          <p className="muted sync-hint">{t("sync.pairing.footerHint")}</p>
        </div>
      )}
      {live && (
        <div className="sync-box" data-testid="sync-clipboard">
          <SwitchRow
            title={t("sync.clipboard.title")}
            desc={
              <>
                {t("sync.clipboard.descPre")}
                <code> orvane-clipboard </code>
                {t("sync.clipboard.descMid")}
                <strong>{t("sync.clipboard.descEmph")}</strong>
                {t("sync.clipboard.descPost")}
              </>
            }
            checked={settings.clipboard_sync_enabled}
            onChange={(v) => update({ clipboard_sync_enabled: v })}
          />
          <p className="sync-danger">
            <Emph t={t} pre="sync.clipboard.warnPre" emph="sync.clipboard.warnEmph" post="sync.clipboard.warnPost" />
          </p>
          {settings.clipboard_sync_enabled && (
            <>
              <SwitchRow
                title={t("sync.clipboard.applyTitle")}
                desc={<Emph t={t} pre="sync.clipboard.applyDescPre" emph="sync.clipboard.applyDescEmph" post="sync.clipboard.applyDescPost" />}
                checked={settings.clipboard_sync_apply}
                onChange={(v) => update({ clipboard_sync_apply: v })}
              />
              <SwitchRow
                title={t("sync.clipboard.imageTitle")}
                desc={<Emph t={t} pre="sync.clipboard.imageDescPre" emph="sync.clipboard.imageDescEmph" post="sync.clipboard.imageDescPost" />}
                checked={settings.clipboard_image_sync_enabled}
                onChange={(v) => update({ clipboard_image_sync_enabled: v })}
              />
              <SwitchRow
                title={t("sync.templates.title")}
                desc={t("sync.templates.desc")}
                checked={settings.templates_sync_enabled}
                onChange={(v) => update({ templates_sync_enabled: v })}
              />
              <SwitchRow
                title={t("sync.palette.title")}
                desc={t("sync.palette.desc")}
                checked={settings.palette_sync_enabled}
                onChange={(v) => update({ palette_sync_enabled: v })}
              />
              <button type="button" onClick={() => void clearClipboard()}>
                {t("sync.clipboard.clear")}
              </button>
              <p className="muted sync-hint">{t("sync.clipboard.capHint", { count: CLIP_CAP })}</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}

// The master-password and paste-PIN dialogs the secret-snippet card opens.
// They hand what was typed straight to the vault's commands and keep it only
// in their own fields; a refusal is shown as the back end's text.
import { useState, type FormEvent, type ReactNode } from "react";
import { invoke } from "../../shell/bridge";
import { useT } from "../../shell/i18n";

export type MasterMode = "setup" | "unlock" | "change";

function Dialog({ title, children, onCancel, onSubmit, error, busy }: {
  title: string;
  children: ReactNode;
  onCancel(): void;
  onSubmit(): void;
  error: string | null;
  busy: boolean;
}) {
  const t = useT();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <div className="settings-dialog-backdrop" role="presentation">
      <form className="settings-dialog" role="dialog" aria-modal="true" aria-label={title} onSubmit={submit}>
        <h3>{title}</h3>
        {children}
        {error && <p className="settings-note is-danger">{error}</p>}
        <div className="settings-buttons">
          <button type="button" onClick={onCancel}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {t("common.ok")}
          </button>
        </div>
      </form>
    </div>
  );
}

/** Runs a dialog's call: busy while it runs, the refusal shown, done on success. */
function useSubmit(onDone: () => void) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async (call: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await call();
      onDone();
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  };
  return { error, busy, run };
}

function Secret({ label, value, onChange }: { label: string; value: string; onChange(v: string): void }) {
  return (
    <label className="settings-dialog-field">
      <span>{label}</span>
      <input type="password" autoComplete="off" value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export function MasterPasswordDialog({ mode, onDone, onCancel }: { mode: MasterMode; onDone(): void; onCancel(): void }) {
  const t = useT();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const { error, busy, run } = useSubmit(onDone);
  const title = t(mode === "setup" ? "settings.secret.setMaster" : mode === "unlock" ? "settings.secret.unlock" : "settings.secret.changeMaster");
  const submit = () =>
    run(() =>
      mode === "setup"
        ? invoke("vault_setup_master", { password: next })
        : mode === "unlock"
          ? invoke("vault_unlock", { password: next })
          : invoke("vault_change_master", { oldPassword: current, newPassword: next }),
    );
  return (
    <Dialog title={title} onCancel={onCancel} onSubmit={() => void submit()} error={error} busy={busy}>
      {mode === "change" && <Secret label={t("settings.secret.masterCurrent")} value={current} onChange={setCurrent} />}
      <Secret
        label={t(mode === "change" ? "settings.secret.masterNew" : "settings.secret.masterPassword")}
        value={next}
        onChange={setNext}
      />
    </Dialog>
  );
}

export function PastePinDialog({ hasPin, onDone, onCancel }: { hasPin: boolean; onDone(): void; onCancel(): void }) {
  const t = useT();
  const [current, setCurrent] = useState("");
  const [pin, setPin] = useState("");
  const { error, busy, run } = useSubmit(onDone);
  // An empty new PIN removes the one that exists.
  const submit = () =>
    run(() => invoke("vault_set_paste_pin", { ...(hasPin ? { current } : {}), newPin: pin === "" ? null : pin }));
  return (
    <Dialog
      title={t(hasPin ? "settings.secret.pinChange" : "settings.secret.pinSetup")}
      onCancel={onCancel}
      onSubmit={() => void submit()}
      error={error}
      busy={busy}
    >
      {hasPin && <Secret label={t("settings.secret.pinCurrent")} value={current} onChange={setCurrent} />}
      <Secret label={t("settings.secret.pinNew")} value={pin} onChange={setPin} />
    </Dialog>
  );
}

// The vault's dialogs and the small helpers every page that touches secrets
// shares: the status reader and the state drawn from it, the test of a
// `vault-changed` reason, the popup's two orders, the master-password dialog
// (set up, unlock, change, the migration's confirm and reset, the signer
// offer) and the paste-PIN dialog (verify, or set, change and remove). The
// back end checks every secret; the dialogs only collect, check the form and
// show the back end's texts.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { invoke } from "../shell/bridge";
import type { TemplateGroup, TemplateItem, VaultStatus } from "../shell/commands";
import { useT } from "../shell/i18n";
import "./templates.css";
import { Icon } from "../shell/icons";

export const NO_VAULT: VaultStatus = {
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

export type VaultState = "setup" | "unlock" | "migrate" | "ready";
export type VaultMode = "setup" | "unlock" | "change" | "migrate";
export type PinMode = "verify" | "manage";

export async function readVaultStatus(): Promise<VaultStatus> {
  try {
    return { ...NO_VAULT, ...(await invoke("vault_status")) };
  } catch {
    return NO_VAULT;
  }
}

export function stateOf(status: VaultStatus): VaultState {
  if (!status.has_master) return "setup";
  if (!status.unlocked) return "unlock";
  return status.migrate_due ? "migrate" : "ready";
}

export async function vaultState(): Promise<VaultState> {
  return stateOf(await readVaultStatus());
}

/** Every reason but "unlocked" and "hello" means the vault closed. */
export function isAccessLostReason(reason: unknown): boolean {
  return reason !== "unlocked" && reason !== "hello";
}

const rankOf = (rank: unknown) => (typeof rank === "number" && Number.isFinite(rank) ? rank : Infinity);

/** The groups of the popup's group view: ranked ones first, then list order; no vault boxes. */
export function popupGroupOrder(groups: readonly TemplateGroup[]): TemplateGroup[] {
  return groups
    .filter((g) => g.kind !== "vault")
    .map((group, index) => ({ group, index }))
    .sort((a, b) => rankOf(a.group.popup_rank) - rankOf(b.group.popup_rank) || a.index - b.index)
    .map((e) => e.group);
}

export interface PopupEntry {
  item: TemplateItem;
  group: TemplateGroup;
}

/** The popup's single list: every item of the non-vault groups, ranked ones first. */
export function popupItemOrder(groups: readonly TemplateGroup[]): PopupEntry[] {
  return groups
    .filter((g) => g.kind !== "vault")
    .flatMap((group) => group.items.map((item) => ({ item, group })))
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => rankOf(a.entry.item.rank) - rankOf(b.entry.item.rank) || a.index - b.index)
    .map((e) => e.entry);
}

const codePoints = (text: string) => [...text].length;
const PIN_LOCKED = "[pin-locked] ";
const withoutLockPrefix = (text: string) => (text.startsWith(PIN_LOCKED) ? text.slice(PIN_LOCKED.length) : text);

function Modal({
  title,
  embedded,
  onBackdrop,
  children,
}: {
  title: string;
  embedded?: boolean;
  onBackdrop(): void;
  children: ReactNode;
}) {
  return (
    <div
      className={`vault-backdrop${embedded ? " embedded" : ""}`}
      role="presentation"
      onMouseDown={(e) => e.target === e.currentTarget && onBackdrop()}
    >
      <div className="vault-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        {children}
      </div>
    </div>
  );
}

function PasswordField({
  placeholder,
  value,
  onChange,
  shown,
  focus,
}: {
  placeholder: string;
  value: string;
  onChange(v: string): void;
  shown: boolean;
  focus?: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focus) input.current?.focus();
  }, [focus]);
  return (
    <input
      ref={input}
      className="vault-field"
      type={shown ? "text" : "password"}
      autoComplete="off"
      aria-label={placeholder}
      placeholder={placeholder}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

type Step = "ask" | "master" | "reset";

export function VaultDialog({
  mode,
  embedded,
  onDone,
  onCancel,
}: {
  mode: VaultMode;
  embedded?: boolean;
  onDone(): void;
  onCancel(): void;
}) {
  const t = useT();
  const [status, setStatus] = useState<VaultStatus | null>(null);
  const [step, setStep] = useState<Step>("ask");
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);
  const [remember, setRemember] = useState(false);
  const [useHello, setUseHello] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [onlyClose, setOnlyClose] = useState(false);
  const autoHello = useRef(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      let s = await readVaultStatus();
      for (let round = 0; live && s.hello_checking && round < 15; ++round) {
        await new Promise((r) => setTimeout(r, 200));
        s = await readVaultStatus();
      }
      if (!live) return;
      setRemember(s.remembered);
      setStatus(s);
    })();
    return () => {
      live = false;
    };
  }, []);

  const hello = status?.hello_available ?? false;
  const ready = status?.hello_ready ?? false;
  const screen: "offer" | "confirm" | "reset" | VaultMode =
    mode === "migrate" ? (step === "reset" ? "reset" : step === "ask" && hello ? "offer" : "confirm") : mode;

  const helloUnlock = useCallback(async () => {
    setBusy(true);
    setError(null);
    try {
      await invoke("vault_hello_unlock");
      onDone();
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  }, [onDone]);

  useEffect(() => {
    if (mode === "unlock" && status && status.hello_ready && !autoHello.current) {
      autoHello.current = true;
      void helloUnlock();
    }
  }, [mode, status, helloUnlock]);

  const rememberArg = () => (status?.remember_available ? { remember } : {});

  const submit = async () => {
    if (busy || !status) return;
    const needsLength = screen === "setup" || screen === "change" || screen === "reset";
    if (screen === "change" && current === "") return setError(t("templates.vault.errCurrentRequired"));
    if (next === "")
      return setError(t(screen === "change" || screen === "reset" ? "templates.vault.errNewRequired" : "templates.vault.errRequired"));
    if (needsLength && codePoints(next) < 8) return setError(t("templates.vault.errTooShort"));
    if (needsLength && confirm !== next) return setError(t("templates.vault.errMismatch"));
    setBusy(true);
    setError(null);
    try {
      if (screen === "setup") await invoke("vault_setup_master", { password: next, ...rememberArg() });
      else if (screen === "change") await invoke("vault_change_master", { oldPassword: current, newPassword: next });
      else if (screen === "reset") await invoke("vault_reset_master", { newPassword: next });
      else await invoke("vault_unlock", { password: next, ...rememberArg() });
    } catch (e) {
      setError(String(e));
      setBusy(false);
      return;
    }
    const enableHello =
      (screen === "setup" && hello && useHello) ||
      (screen === "change" && ready) ||
      (screen === "unlock" && hello && !ready && useHello);
    if (enableHello) {
      try {
        await invoke("vault_hello_enable");
      } catch (e) {
        setError(String(e));
        setOnlyClose(true);
        setBusy(false);
        return;
      }
    }
    setBusy(false);
    onDone();
  };

  const later = async () => {
    await invoke("vault_migrate_later").catch(() => {});
    onDone();
  };

  const setUpHello = async () => {
    setBusy(true);
    try {
      await invoke("vault_hello_enable");
      onDone();
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      (onlyClose ? onDone : onCancel)();
    } else if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      if (onlyClose) onDone();
      else if (screen === "offer") void setUpHello();
      else if (!busy) void submit();
    }
  };

  const titles: Record<typeof screen, string> = {
    offer: t("templates.vault.migrateHelloTitle"),
    confirm: t("templates.vault.migrateMasterTitle"),
    reset: t("templates.vault.resetMaster"),
    setup: t("templates.vault.titleSetup"),
    unlock: t("templates.vault.titleUnlock"),
    change: t("templates.vault.titleChange"),
  };
  const title = titles[screen];
  if (!status) return null;
  return (
    <Modal title={title} embedded={embedded} onBackdrop={onlyClose ? onDone : onCancel}>
      <div onKeyDown={onKey}>
        {onlyClose ? (
          <>
            {error && <p className="vault-error">{error}</p>}
            <div className="vault-buttons">
              <button type="button" className="primary" autoFocus onClick={onDone}>
                {t("common.close")}
              </button>
            </div>
          </>
        ) : screen === "offer" ? (
          <>
            <p className="vault-note">{t("templates.vault.migrateHelloBody")}</p>
            {error && <p className="vault-error">{error}</p>}
            <div className="vault-buttons">
              <button type="button" onClick={() => setStep("master")}>
                {t("templates.vault.migrateUseMaster")}
              </button>
              <button type="button" className="primary" disabled={busy} onClick={() => void setUpHello()}>
                {t("templates.vault.migrateSetUp")}
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="vault-note">
              {t(
                screen === "change"
                  ? "templates.vault.noteChange"
                  : screen === "unlock"
                    ? "templates.vault.noteUnlock"
                    : screen === "confirm"
                      ? "templates.vault.migrateMasterBody"
                      : "templates.vault.noteSetup",
              )}
            </p>
            {screen === "unlock" && ready && (
              <button type="button" className="vault-wide" disabled={busy} onClick={() => void helloUnlock()}>
                {t("templates.vault.helloButton")}
              </button>
            )}
            <div className="vault-fields">
              {screen === "change" && (
                <PasswordField placeholder={t("templates.vault.phCurrent")} value={current} onChange={setCurrent} shown={shown} focus />
              )}
              <PasswordField
                placeholder={t(screen === "change" || screen === "reset" ? "templates.vault.phNew" : "templates.vault.phMaster")}
                value={next}
                onChange={setNext}
                shown={shown}
                focus={screen !== "change"}
              />
              {(screen === "setup" || screen === "change" || screen === "reset") && (
                <PasswordField placeholder={t("templates.vault.phConfirm")} value={confirm} onChange={setConfirm} shown={shown} />
              )}
              <button
                type="button"
                className="vault-eye"
                title={t("templates.common.toggleVisibility")}
                onClick={() => setShown((s) => !s)}
              >
                <Icon name={shown ? "eyeOff" : "eye"} size={16} />
              </button>
            </div>
            {(screen === "setup" || screen === "unlock") && status.remember_available && (
              <label className="vault-check">
                <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
                {t("templates.vault.remember")}
              </label>
            )}
            {(screen === "setup" || screen === "unlock") && hello && !ready && (
              <label className="vault-check">
                <input type="checkbox" checked={useHello} onChange={(e) => setUseHello(e.target.checked)} />
                {t("templates.vault.helloCheck")}
              </label>
            )}
            {screen === "confirm" && !hello && (
              <button type="button" className="vault-link" onClick={() => setStep("reset")}>
                {t("templates.vault.migrateForgot")}
              </button>
            )}
            {error && <p className="vault-error">{error}</p>}
            <div className="vault-buttons">
              {screen === "confirm" && !hello ? (
                <button type="button" disabled={busy} onClick={() => void later()}>
                  {t("templates.vault.migrateLater")}
                </button>
              ) : (
                <button type="button" disabled={busy} onClick={onCancel}>
                  {t("common.cancel")}
                </button>
              )}
              <button type="button" className="primary" disabled={busy} onClick={() => void submit()}>
                {t(
                  screen === "change"
                    ? "templates.vault.btnChange"
                    : screen === "unlock"
                      ? "templates.vault.btnUnlock"
                      : screen === "confirm"
                        ? "templates.vault.migrateEnter"
                        : "templates.vault.btnSetup",
                )}
              </button>
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}

/** A PIN field that shows nothing of what is typed, not even its length. */
function PinField({
  label,
  value,
  onChange,
  focus,
}: {
  label: string;
  value: string;
  onChange(v: string): void;
  focus?: boolean;
}) {
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  const [pulse, setPulse] = useState(0);
  useEffect(() => {
    if (focus) input.current?.focus();
  }, [focus]);
  return (
    <label className="pin-box" onMouseDown={() => setTimeout(() => input.current?.focus())}>
      <span className="pin-label">{label}</span>
      <span className="pin-state">
        <span key={pulse} className="pin-dot" />
        {t(value === "" ? "templates.pin.hintEmpty" : "templates.pin.hintTyping")}
      </span>
      <input
        ref={input}
        className="pin-input"
        type="password"
        autoComplete="off"
        aria-label={label}
        value={value}
        onChange={(e) => {
          setPulse((p) => p + 1);
          onChange(e.target.value);
        }}
      />
      <button
        type="button"
        className="pin-clear"
        title={t("templates.pin.clearTitle")}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          onChange("");
          input.current?.focus();
        }}
      >
        {t("templates.pin.clear")}
      </button>
    </label>
  );
}

export function PinDialog({
  mode,
  hasPin,
  embedded,
  onDone,
  onCancel,
}: {
  mode: PinMode;
  hasPin?: boolean;
  embedded?: boolean;
  onDone(): void;
  onCancel(): void;
}) {
  const t = useT();
  const [pin, setPin] = useState("");
  const [current, setCurrent] = useState("");
  const [master, setMaster] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const done = useRef(false);
  const checking = useRef(false);
  const queued = useRef<string | null>(null);
  const lastChecked = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const finish = useCallback(() => {
    if (done.current) return;
    done.current = true;
    onDone();
  }, [onDone]);

  // Checks never overlap: the latest PIN typed meanwhile is checked after.
  const check = useCallback(
    async (value: string) => {
      if (checking.current) {
        queued.current = value;
        return;
      }
      checking.current = true;
      lastChecked.current = value;
      try {
        await invoke("vault_verify_paste_pin", { pin: value });
        finish();
      } catch (e) {
        const text = String(e);
        if (text.startsWith(PIN_LOCKED)) setError(withoutLockPrefix(text));
      } finally {
        checking.current = false;
        const again = queued.current;
        queued.current = null;
        if (again !== null && again !== lastChecked.current && !done.current) void check(again);
      }
    },
    [finish],
  );

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const typePin = (value: string) => {
    setPin(value);
    if (timer.current) clearTimeout(timer.current);
    if (codePoints(value) >= 3) timer.current = setTimeout(() => void check(value), 250);
  };

  const confirmPin = async () => {
    if (pin === "") return setError(t("templates.pin.errRequired"));
    if (timer.current) clearTimeout(timer.current);
    setBusy(true);
    try {
      await invoke("vault_verify_paste_pin", { pin });
      finish();
    } catch (e) {
      setError(withoutLockPrefix(String(e)));
      setPin("");
    } finally {
      setBusy(false);
    }
  };

  const proof = () => ({ current: current === "" ? null : current, master: master === "" ? null : master });
  const save = async (remove: boolean) => {
    if (!remove) {
      const n = codePoints(next);
      if (n < 3 || n > 10) return setError(t("templates.pin.errLength"));
      if (confirm !== next) return setError(t("templates.pin.errMismatch"));
    }
    if (hasPin && current === "" && master === "") return setError(t("templates.pin.errAuthRequired"));
    setBusy(true);
    setError(null);
    try {
      await invoke("vault_set_paste_pin", { ...proof(), newPin: remove ? null : next });
      finish();
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  };

  const title = t(mode === "verify" ? "templates.pin.titleVerify" : hasPin ? "templates.pin.titleManage" : "templates.pin.titleSet");
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    } else if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      if (busy) return;
      if (mode === "verify") void confirmPin();
      else void save(false);
    }
  };
  return (
    <Modal title={title} embedded={embedded} onBackdrop={onCancel}>
      <div onKeyDown={onKey}>
        <p className="vault-note">{t(mode === "verify" ? "templates.pin.noteVerify" : "templates.pin.noteManage")}</p>
        {mode === "verify" ? (
          <PinField label={t("templates.pin.label")} value={pin} onChange={typePin} focus />
        ) : (
          <>
            {hasPin && (
              <>
                <PinField label={t("templates.pin.labelCurrent")} value={current} onChange={setCurrent} focus />
                <p className="vault-note">{t("templates.pin.forgot")}</p>
                <input
                  className="vault-field"
                  type="password"
                  autoComplete="off"
                  aria-label={t("templates.pin.phMaster")}
                  placeholder={t("templates.pin.phMaster")}
                  value={master}
                  onChange={(e) => setMaster(e.target.value)}
                />
              </>
            )}
            <PinField label={t("templates.pin.labelNew")} value={next} onChange={setNext} focus={!hasPin} />
            <PinField label={t("templates.pin.labelConfirm")} value={confirm} onChange={setConfirm} />
          </>
        )}
        {error && <p className="vault-error">{error}</p>}
        <div className="vault-buttons">
          <button type="button" disabled={busy} onClick={onCancel}>
            {t("common.cancel")}
          </button>
          {mode === "manage" && hasPin && (
            <button type="button" className="danger" disabled={busy} onClick={() => void save(true)}>
              {t("templates.pin.remove")}
            </button>
          )}
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void (mode === "verify" ? confirmPin() : save(false))}
          >
            {busy ? "…" : t(mode === "verify" ? "templates.pin.confirm" : "common.save")}
          </button>
        </div>
      </div>
    </Modal>
  );
}

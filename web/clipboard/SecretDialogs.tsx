import { useCallback, useEffect, useState, type RefObject } from "react";
import { invoke } from "../shell/bridge";
import { isAccessLostReason, PinDialog, VaultDialog } from "../templates/vaultDialogs";

// How long the popup stays through a blur while the dialog it brought up
// is answered.
const DIALOG_GRACE_MS = 60_000;

/**
 * The dialogs a secret snippet brings into the panel: the vault's unlock (or
 * its move to a master password) and the snippet's PIN. Each asked paste
 * goes again once its dialog is done, never inverted. A vault that lost its
 * access closes them, but for the move, which carries on.
 */
export function useSecretDialogs(blurGrace: RefObject<number>, takeFocus: () => void) {
  const [vaultDialog, setVaultDialog] = useState<{ itemId: string; mode: "unlock" | "migrate" } | null>(null);
  const [pinDialog, setPinDialog] = useState<string | null>(null);
  const open = vaultDialog !== null || pinDialog !== null;

  const vaultAsks = useCallback(
    (id: unknown, mode: "unlock" | "migrate") => {
      blurGrace.current = Date.now() + DIALOG_GRACE_MS;
      setVaultDialog({ itemId: String(id), mode });
    },
    [blurGrace],
  );
  const pinAsked = useCallback(
    (id: unknown) => {
      blurGrace.current = Date.now() + DIALOG_GRACE_MS;
      setPinDialog(String(id));
    },
    [blurGrace],
  );
  const vaultChanged = useCallback((reason: unknown) => {
    if (!isAccessLostReason(reason)) return;
    setPinDialog(null);
    setVaultDialog((d) => (d?.mode === "migrate" ? null : d));
  }, []);
  const closeAll = useCallback(() => {
    setVaultDialog(null);
    setPinDialog(null);
  }, []);

  useEffect(() => {
    if (open) takeFocus();
  }, [open, takeFocus]);

  return { vaultDialog, setVaultDialog, pinDialog, setPinDialog, open, vaultAsks, pinAsked, vaultChanged, closeAll };
}

type SecretDialogState = ReturnType<typeof useSecretDialogs>;

export function SecretDialogs({ state, blurGrace, keepOpen }: { state: SecretDialogState; blurGrace: RefObject<number>; keepOpen: boolean }) {
  const { vaultDialog, pinDialog } = state;
  const pasteAgain = (itemId: string) => {
    blurGrace.current = Date.now() + 1500;
    invoke("clip_popup_paste_template", { itemId, invert: false, keepOpen }).catch(() => {});
  };
  return (
    <>
      {vaultDialog && (
        <VaultDialog
          mode={vaultDialog.mode}
          embedded
          onCancel={() => state.setVaultDialog(null)}
          onDone={() => {
            const id = vaultDialog.itemId;
            state.setVaultDialog(null);
            pasteAgain(id);
          }}
        />
      )}
      {pinDialog && (
        <PinDialog
          mode="verify"
          embedded
          onCancel={() => state.setPinDialog(null)}
          onDone={() => {
            const id = pinDialog;
            state.setPinDialog(null);
            pasteAgain(id);
          }}
        />
      )}
    </>
  );
}

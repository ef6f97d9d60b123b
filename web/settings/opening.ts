// The queries the settings view sends together when it opens, each answered
// on its own; a card waits for the answer it shows. A failed query answers
// null and leaves its card in its first state.
import { createContext, useContext } from "react";
import { invoke } from "../shell/bridge";
import type { AppBuildInfo, AppSettings, PrintScreenStatus, VaultStatus } from "../shell/commands";

export type OpeningAnswers = {
  buildInfo: Promise<AppBuildInfo | null>;
  vaultStatus: Promise<VaultStatus | null>;
  ocrLanguages: Promise<string[] | null>;
  printScreenStatus: Promise<PrintScreenStatus | null>;
  autostart: Promise<boolean | null>;
  /** Rejects with the back end's text: the view then stays on its loading text. */
  settings: Promise<AppSettings>;
  hotkeyConflicts: Promise<string[] | null>;
  printScreenBackupLost: Promise<string[] | null>;
};

const orNull = <T>(promise: Promise<T>): Promise<T | null> => promise.catch(() => null);

export function sendOpeningQueries(): OpeningAnswers {
  return {
    buildInfo: orNull(invoke("app_build_info")),
    vaultStatus: orNull(invoke("vault_status")),
    ocrLanguages: orNull(invoke("ocr_languages")),
    printScreenStatus: orNull(invoke("printscreen_status")),
    autostart: orNull(invoke("get_autostart")),
    settings: invoke("get_settings"),
    hotkeyConflicts: orNull(invoke("get_hotkey_conflicts")),
    printScreenBackupLost: orNull(invoke("get_printscreen_backup_lost")),
  };
}

const never = new Promise<null>(() => {});

export const OpeningContext = createContext<OpeningAnswers>({
  buildInfo: never,
  vaultStatus: never,
  ocrLanguages: never,
  printScreenStatus: never,
  autostart: never,
  settings: new Promise<AppSettings>(() => {}),
  hotkeyConflicts: never,
  printScreenBackupLost: never,
});

export const useOpening = () => useContext(OpeningContext);

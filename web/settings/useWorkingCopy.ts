// The settings view's working copy of the record: every edit replaces it and
// is sent back whole half a second after the last change; a copy that came
// from the back end is never sent back.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import type { AppSettings } from "../shell/commands";

export const SAVE_DELAY_MS = 500;
export const CONFLICT_QUERY_DELAY_MS = 400;
export const SAVED_NOTICE_MS = 2500;

export type WorkingCopy = {
  settings: AppSettings | null;
  saveFailed: boolean;
  /** A save succeeded within the last 2.5 s. */
  justSaved: boolean;
  hotkeyConflicts: string[];
  setHotkeyConflicts(ids: string[]): void;
  updateSettings(partial: Partial<AppSettings>): void;
  persistSettings(record: AppSettings): Promise<void>;
  reloadSettings(): Promise<void>;
  /** Takes a record the back end already holds (a re-read, an import) without saving it back. */
  replaceFromBackEnd(record: AppSettings): void;
};

export function useWorkingCopy(): WorkingCopy {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [saveFailed, setSaveFailed] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const [hotkeyConflicts, setHotkeyConflicts] = useState<string[]>([]);
  const skipNextSave = useRef(true);
  const pending = useRef<AppSettings | null>(null);
  const open = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((ms: number, run: () => void) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      if (open.current) run();
    }, ms);
    timers.current.add(id);
  }, []);

  const persistSettings = useCallback(
    async (record: AppSettings) => {
      try {
        await invoke("save_settings", { settings: record });
      } catch (error) {
        console.error("Failed to save settings:", error);
        if (open.current) setSaveFailed(true);
        return;
      }
      if (!open.current) return;
      setSaveFailed(false);
      setJustSaved(true);
      later(SAVED_NOTICE_MS, () => setJustSaved(false));
      later(CONFLICT_QUERY_DELAY_MS, () => {
        invoke("get_hotkey_conflicts").then(
          (ids) => open.current && setHotkeyConflicts(ids),
          () => {},
        );
      });
    },
    [later],
  );

  const replaceFromBackEnd = useCallback((record: AppSettings) => {
    skipNextSave.current = true;
    setSettings(record);
  }, []);

  const reloadSettings = useCallback(async () => {
    try {
      const record = await invoke("get_settings");
      if (open.current) replaceFromBackEnd(record);
    } catch {
      // The view keeps what it shows.
    }
  }, [replaceFromBackEnd]);

  const updateSettings = useCallback((partial: Partial<AppSettings>) => {
    setSettings((current) => (current ? { ...current, ...partial } : current));
  }, []);

  useEffect(() => {
    if (!settings) return;
    if (skipNextSave.current) {
      skipNextSave.current = false;
      pending.current = null;
      return;
    }
    pending.current = settings;
    const timer = setTimeout(() => {
      pending.current = null;
      void persistSettings(settings);
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [settings, persistSettings]);

  // Closing the view does not lose an edit still waiting for its timer: it is
  // sent at once.
  useEffect(() => {
    open.current = true;
    const owned = timers.current;
    return () => {
      open.current = false;
      for (const id of owned) clearTimeout(id);
      owned.clear();
      const record = pending.current;
      pending.current = null;
      if (record) void persistSettings(record);
    };
  }, [persistSettings]);

  return {
    settings,
    saveFailed,
    justSaved,
    hotkeyConflicts,
    setHotkeyConflicts,
    updateSettings,
    persistSettings,
    reloadSettings,
    replaceFromBackEnd,
  };
}

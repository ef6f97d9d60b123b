// The sidebar's state that the root shares: layout preferences, the library
// view options, the save slots and the sub-folder selected in each of the
// views that work on the save folder.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import type { AppSettings } from "../../shell/commands";
import {
  PREFS_CHANGED_EVENT,
  prefs,
  readLibraryViewOptions,
  type LibraryViewOptions,
  type SidebarPos,
} from "../../shell/prefs";
import { VIEWS, type SubfolderView, type Subfolders } from "../views";
import type { SaveSlots } from "./model";
import { showError } from "../../shell/messageBox";
import { errorText } from "../../shell/errorText";

const noSubfolders: Subfolders = { library: null, combine: null, batch: null, rename: null };

export function isSubfolderView(view: string): view is SubfolderView {
  return VIEWS.some((v) => v.name === view && v.subfolder);
}

type SlotSettings = Partial<Pick<AppSettings, "save_slot" | "save_dir_2" | "save_dir_3">>;

function slotsFrom(settings: SlotSettings): SaveSlots {
  const dir = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
  const slot = Number(settings.save_slot);
  return {
    active: slot === 2 || slot === 3 ? slot : 1,
    dir2: dir(settings.save_dir_2),
    dir3: dir(settings.save_dir_3),
  };
}

export function useSidebarState(view: string, reloadKey: number) {
  const [pos, setPos] = useState<SidebarPos>(() => prefs.sidebarPos.read());
  const [width, setWidthState] = useState(() => prefs.sidebarWidth.read());
  const [compact, setCompactState] = useState(() => prefs.sidebarCompact.read());
  const [viewOptions, setViewOptions] = useState<LibraryViewOptions>(() => readLibraryViewOptions());
  const [slots, setSlots] = useState<SaveSlots>({ active: 1, dir2: null, dir3: null });
  const [subfolderList, setSubfolderList] = useState<string[]>([]);
  const [subfolders, setSubfolders] = useState<Subfolders>(noSubfolders);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const reread = () => {
      setPos(prefs.sidebarPos.read());
      setViewOptions(readLibraryViewOptions());
    };
    window.addEventListener(PREFS_CHANGED_EVENT, reread);
    return () => {
      live.current = false;
      window.removeEventListener(PREFS_CHANGED_EVENT, reread);
    };
  }, []);

  const reloadSlots = useCallback(async () => {
    try {
      const settings = await invoke("get_settings");
      if (live.current) setSlots(slotsFrom(settings ?? {}));
    } catch {
      // The slots stay as they were.
    }
  }, []);

  const reloadSubfolders = useCallback(async () => {
    let names: string[];
    try {
      const listed = await invoke("list_library_subfolders");
      names = Array.isArray(listed) ? listed.filter((n): n is string => typeof n === "string") : [];
    } catch {
      names = [];
    }
    if (!live.current) return;
    setSubfolderList(names);
    // A folder deleted outside the app is no longer selected anywhere.
    setSubfolders((current) => {
      let changed = false;
      const next = { ...current };
      for (const v of Object.keys(next) as SubfolderView[]) {
        if (next[v] !== null && !names.includes(next[v]!)) {
          next[v] = null;
          changed = true;
        }
      }
      return changed ? next : current;
    });
  }, []);

  const reloadFolders = useCallback(() => {
    void reloadSlots();
    void reloadSubfolders();
  }, [reloadSlots, reloadSubfolders]);
  useEffect(() => {
    if (isSubfolderView(view)) reloadFolders();
  }, [view, reloadFolders]);
  const firstReloadKey = useRef(reloadKey);
  useEffect(() => {
    if (reloadKey !== firstReloadKey.current) reloadFolders();
  }, [reloadKey, reloadFolders]);

  const selectSubfolder = useCallback((target: SubfolderView, name: string | null) => {
    setSubfolders((current) => (current[target] === name ? current : { ...current, [target]: name }));
  }, []);

  /** The active save slot changed: the library starts at the new folder's top. */
  const slotChanged = useCallback(() => {
    selectSubfolder("library", null);
    void reloadSlots();
    void reloadSubfolders();
  }, [reloadSlots, reloadSubfolders, selectSubfolder]);

  const pickSlot = useCallback(
    async (slot: number) => {
      try {
        await invoke("set_save_slot", { slot });
      } catch (error) {
        showError(errorText(error));
        return;
      }
      if (!live.current) return;
      setSlots((s) => ({ ...s, active: slot }));
      selectSubfolder("library", null);
      void reloadSubfolders();
    },
    [reloadSubfolders, selectSubfolder],
  );

  const setWidth = useCallback((next: number) => {
    setWidthState(next);
    try {
      prefs.sidebarWidth.write(next);
    } catch {
      // The width holds for this run.
    }
  }, []);

  const compactNow = useRef(compact);
  const toggleCompact = useCallback(() => {
    const next = !compactNow.current;
    compactNow.current = next;
    setCompactState(next);
    try {
      prefs.sidebarCompact.write(next);
    } catch {
      // The mode holds for this run.
    }
  }, []);

  return {
    pos,
    width,
    compact,
    viewOptions,
    slots,
    subfolderList,
    subfolders,
    selectSubfolder,
    reloadSlots,
    reloadSubfolders,
    slotChanged,
    pickSlot,
    setWidth,
    toggleCompact,
  };
}

export type SidebarState = ReturnType<typeof useSidebarState>;

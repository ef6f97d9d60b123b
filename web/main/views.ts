// The views the main window hosts, and the components that later features
// plug in. A slot left empty renders nothing: the root's routing, events and
// state work the same whether or not a view's feature is built.
import { createContext, type ComponentType } from "react";
import type { EditorQuitGuard } from "../shell/trayQuit";

export const VIEW_NAMES = [
  "library",
  "workspace",
  "clipboard",
  "rename",
  "batch",
  "combine",
  "doc",
  "translate",
  "deleted",
  "settings",
] as const;
export type ViewName = (typeof VIEW_NAMES)[number];

/** Any other name shows the settings view. */
export function viewOrSettings(name: string): ViewName {
  return (VIEW_NAMES as readonly string[]).includes(name) ? (name as ViewName) : "settings";
}

export type LibraryViewProps = {
  reloadKey: number;
  onOpenInEditor(path: string): void;
  onCount(count: number): void;
  highlightPath: string | null;
  subfolder: string | null;
  onLeaveSubfolder(): void;
};

export type WorkspaceBoardProps = {
  board: string[];
  onBoardChange(paths: string[]): void;
  onOpenInEditor(path: string): void;
};

export type SubfolderViewProps = { subfolder: string | null };
export type ReloadingViewProps = { reloadKey: number };

export type SubfolderPickerProps = {
  subfolders: string[];
  selected: string | null;
  onSelect(name: string | null): void;
  /** Shown when there is nothing to pick. */
  emptyHint?: string;
};

export type ImageEditorProps = {
  path: string;
  siblings: string[] | null;
  saveAsCopy: boolean;
  saveIntoLibrary: boolean;
  librarySubfolder: string | null;
  onOpen(path: string): void;
  onReplaceExternal(paths: string[]): void;
  onDelete(path: string): void;
  onClose(): void;
  onSaved(path: string): void;
};

export type ViewComponents = {
  library: ComponentType<LibraryViewProps> | null;
  workspace: ComponentType<WorkspaceBoardProps> | null;
  clipboard: ComponentType | null;
  rename: ComponentType<SubfolderViewProps> | null;
  batch: ComponentType<SubfolderViewProps> | null;
  combine: ComponentType<SubfolderViewProps> | null;
  doc: ComponentType<ReloadingViewProps> | null;
  translate: ComponentType | null;
  deleted: ComponentType<ReloadingViewProps> | null;
  settings: ComponentType | null;
};

/** A library listing the root reads (ordered paths) and trims when a file is deleted. */
export type LibraryListing = {
  paths(): string[];
  remove(path: string): void;
};

/** A callback the image editor registers while it is open: true means it may be left. */
export type LeaveGuard = () => Promise<boolean>;

/** What the image editor tells the tray's quit about its unsaved work. */
export type QuitGuard = EditorQuitGuard;

export type MainHosts = {
  views: ViewComponents;
  imageEditor: ComponentType<ImageEditorProps> | null;
  subfolderPicker: ComponentType<SubfolderPickerProps> | null;
  /** The library view's current listing, when the library view is built. */
  libraryListing: LibraryListing | null;
  /** The rest of the frame, rendered in their places around the main area. */
  titleBar: ComponentType<{ maximized: boolean }> | null;
  syncBanners: ComponentType | null;
  updateNotices: ComponentType | null;
  cheatSheet: ComponentType<{ onClose(): void }> | null;
  /** The tray's "check for updates": the manual update check. */
  checkForUpdate: (() => void) | null;
  /** Whether a key event is the in-app shortcut that toggles the cheat sheet. */
  isCheatSheetShortcut: ((event: KeyboardEvent) => boolean) | null;
};

export function emptyHosts(): MainHosts {
  return {
    views: {
      library: null,
      workspace: null,
      clipboard: null,
      rename: null,
      batch: null,
      combine: null,
      doc: null,
      translate: null,
      deleted: null,
      settings: null,
    },
    imageEditor: null,
    subfolderPicker: null,
    libraryListing: null,
    titleBar: null,
    syncBanners: null,
    updateNotices: null,
    cheatSheet: null,
    checkForUpdate: null,
    isCheatSheetShortcut: null,
  };
}

/**
 * The features built so far: each feature fills its slot here when it lands.
 */
export function builtHosts(): MainHosts {
  return emptyHosts();
}

/** How the image editor, while open, registers its guards with the root. */
export type EditorGuardRegistry = {
  setLeaveGuard(guard: LeaveGuard | null): void;
  setQuitGuard(guard: QuitGuard | null): void;
};

export const EditorGuardsContext = createContext<EditorGuardRegistry>({
  setLeaveGuard: () => {},
  setQuitGuard: () => {},
});

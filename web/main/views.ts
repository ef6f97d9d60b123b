// The views the main window hosts, one row each, and the components that
// later features plug in. A slot left empty renders nothing: the root's
// routing, events and state work the same whether or not a view's feature is
// built.
import { TitleBar } from "./TitleBar";
import { lazy, type ComponentType } from "react";
import type { TranslationKey } from "../shell/i18n";
import type { IconName } from "../shell/icons";
import type {
  ImageEditorProps,
  LibraryListing,
  LibraryViewProps,
  ReloadingViewProps,
  SubfolderPickerProps,
  SubfolderViewProps,
  WorkspaceBoardProps,
} from "../shell/viewProps";
import { LibraryView } from "../library/LibraryView";
import { libraryListingOf, pageLibraryStore } from "../library/store";
import { SubfolderPicker } from "../library/SubfolderPicker";
import { pageUpdateStore, UpdateNotices } from "../update/UpdateNotices";
import { shortcutMatches } from "../shell/inappShortcuts";
import { keyRecorderActive } from "../settings/useKeyRecorder";
import { SyncBanners } from "../sync/SyncBanners";

// The library is the view the window opens on; the others are fetched when
// first shown, so its first screen does not wait for their scripts.
const SettingsView = lazy(() => import("../settings/SettingsView").then((m) => ({ default: m.SettingsView })));
const RenameFolderView = lazy(() => import("../library/rename/RenameView").then((m) => ({ default: m.RenameFolderView })));
const WorkspaceView = lazy(() => import("../library/workspace/WorkspaceView").then((m) => ({ default: m.WorkspaceView })));
const BatchView = lazy(() => import("../imagetools/BatchView").then((m) => ({ default: m.BatchView })));
const CombineView = lazy(() => import("../imagetools/CombineView").then((m) => ({ default: m.CombineView })));
const ClipboardView = lazy(() => import("../clipboard/ClipboardView").then((m) => ({ default: m.ClipboardView })));
const DocView = lazy(() => import("../docgen/DocView").then((m) => ({ default: m.DocView })));
const TranslateView = lazy(() => import("../translate/TranslateView").then((m) => ({ default: m.TranslateView })));
const ImageEditor = lazy(() => import("../editor/ImageEditor").then((m) => ({ default: m.ImageEditor })));
const DeletedView = lazy(() => import("../sync/DeletedView").then((m) => ({ default: m.DeletedView })));
const ShortcutCheatSheet = lazy(() =>
  import("../shortcuts/ShortcutCheatSheet").then((m) => ({ default: m.ShortcutCheatSheet })),
);

/** What the root hands its views: its state and the calls that change it. */
export type ViewContext = {
  reloadKey: number;
  highlightPath: string | null;
  subfolders: Subfolders;
  board: string[];
  setBoard(paths: string[]): void;
  openFromLibrary(path: string): void;
  openFromWorkspace(path: string): void;
  setLibraryCount(count: number): void;
  leaveLibrarySubfolder(): void;
};

/** Where a view's button sits in the sidebar: before the image tools, in their menu, or after them. */
export type NavSlot = "before-tools" | "image-tools" | "after-tools";

type ViewRow = {
  name: string;
  icon: IconName;
  label: TranslationKey;
  title: TranslationKey;
  nav: NavSlot;
  /** Escape leaves the view for the library. */
  escapeToLibrary: boolean;
  /** The view works on a sub-folder of the save folder the sidebar picks. */
  subfolder: boolean;
  /** The title of the sidebar's section around that picker (the library has a section of its own). */
  folderSection: TranslationKey | null;
  /** The props the view's component gets, from the root's state. */
  props(context: ViewContext): object;
};

const view = <const R extends ViewRow>(row: R): R => row;
const plain = { escapeToLibrary: false, subfolder: false, folderSection: null } as const;

export const VIEWS = [
  view({
    ...plain,
    name: "library",
    icon: "pictures",
    label: "app.nav.library",
    title: "app.nav.library",
    nav: "before-tools",
    subfolder: true,
    props: (c): LibraryViewProps => ({
      reloadKey: c.reloadKey,
      onOpenInEditor: c.openFromLibrary,
      onCount: c.setLibraryCount,
      highlightPath: c.highlightPath,
      subfolder: c.subfolders.library,
      onLeaveSubfolder: c.leaveLibrarySubfolder,
    }),
  }),
  view({
    ...plain,
    name: "workspace",
    icon: "picture",
    label: "app.nav.workspace",
    title: "app.nav.workspaceTitle",
    nav: "image-tools",
    escapeToLibrary: true,
    props: (c): WorkspaceBoardProps => ({ board: c.board, onBoardChange: c.setBoard, onOpenInEditor: c.openFromWorkspace }),
  }),
  view({
    name: "rename",
    icon: "tag",
    label: "app.nav.rename",
    title: "app.nav.renameTitle",
    nav: "image-tools",
    escapeToLibrary: true,
    subfolder: true,
    folderSection: "app.nav.rename",
    props: (c): SubfolderViewProps => ({ subfolder: c.subfolders.rename }),
  }),
  view({
    name: "batch",
    icon: "sliders",
    label: "app.nav.batch",
    title: "app.nav.batchTitle",
    nav: "image-tools",
    escapeToLibrary: true,
    subfolder: true,
    folderSection: "app.nav.batch",
    props: (c): SubfolderViewProps => ({ subfolder: c.subfolders.batch }),
  }),
  view({
    name: "combine",
    icon: "copy",
    label: "app.nav.combine",
    title: "app.nav.combineTitle",
    nav: "image-tools",
    escapeToLibrary: true,
    subfolder: true,
    folderSection: "app.combine.title",
    props: (c): SubfolderViewProps => ({ subfolder: c.subfolders.combine }),
  }),
  view({
    ...plain,
    name: "clipboard",
    icon: "clipboard",
    label: "app.nav.clipboard",
    title: "app.nav.clipboardTitle",
    nav: "after-tools",
    props: () => ({}),
  }),
  view({
    ...plain,
    name: "doc",
    icon: "pageLines",
    label: "app.nav.doc",
    title: "app.nav.docTitle",
    nav: "after-tools",
    escapeToLibrary: true,
    props: (c): ReloadingViewProps => ({ reloadKey: c.reloadKey }),
  }),
  view({
    ...plain,
    name: "translate",
    icon: "translate",
    label: "app.nav.translate",
    title: "app.nav.translate",
    nav: "after-tools",
    escapeToLibrary: true,
    props: () => ({}),
  }),
  view({
    ...plain,
    name: "deleted",
    icon: "trash",
    label: "app.nav.deleted",
    title: "app.nav.deletedTitle",
    nav: "after-tools",
    props: (c): ReloadingViewProps => ({ reloadKey: c.reloadKey }),
  }),
  view({
    ...plain,
    name: "settings",
    icon: "gear",
    label: "app.nav.settings",
    title: "app.nav.settings",
    nav: "after-tools",
    props: () => ({}),
  }),
] as const;

type Views = (typeof VIEWS)[number];
export type ViewName = Views["name"];
export type ViewDefinition = Views;

/** The views that work on a sub-folder of the save folder, and the one each has selected. */
export type SubfolderView = Extract<ViewDefinition, { subfolder: true }>["name"];
export type Subfolders = Record<SubfolderView, string | null>;

/** The component each view's slot holds, typed by the props its row hands it. */
export type ViewComponents = { [R in Views as R["name"]]: ComponentType<ReturnType<R["props"]>> | null };

export function viewByName(name: ViewName): ViewDefinition {
  return VIEWS.find((v) => v.name === name)!;
}

/** Any other name shows the settings view. */
export function viewOrSettings(name: string): ViewName {
  return VIEWS.some((v) => v.name === name) ? (name as ViewName) : "settings";
}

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
    views: Object.fromEntries(VIEWS.map((v) => [v.name, null])) as ViewComponents,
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
  const hosts = emptyHosts();
  hosts.views.settings = SettingsView;
  hosts.views.library = LibraryView;
  hosts.views.rename = RenameFolderView;
  hosts.views.workspace = WorkspaceView;
  hosts.views.batch = BatchView;
  hosts.views.combine = CombineView;
  hosts.views.clipboard = ClipboardView;
  hosts.views.translate = TranslateView;
  hosts.views.doc = DocView;
  hosts.views.deleted = DeletedView;
  hosts.imageEditor = ImageEditor;
  hosts.libraryListing = libraryListingOf(pageLibraryStore);
  hosts.subfolderPicker = SubfolderPicker;
  hosts.titleBar = TitleBar;
  hosts.syncBanners = SyncBanners;
  hosts.updateNotices = UpdateNotices;
  hosts.checkForUpdate = () => void pageUpdateStore.trayCheck();
  hosts.cheatSheet = ShortcutCheatSheet;
  // A key being recorded for a hotkey is the recorder's, F1 included.
  hosts.isCheatSheetShortcut = (event) => !keyRecorderActive() && shortcutMatches(event, "app.cheatsheet");
  return hosts;
}

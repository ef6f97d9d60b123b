// What the main window hands the views it hosts, and what a hosted view hands
// back to it: the feature folders implement these, the main window composes
// them, and neither reaches into the other.
import { createContext } from "react";
import type { EditorQuitGuard } from "./trayQuit";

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
  /** The token a file from outside the library was handed over with (the dock's edit copies). */
  openToken: string | null;
  siblings: string[] | null;
  saveAsCopy: boolean;
  saveIntoLibrary: boolean;
  /**
   * What deleting the open image does: the library's delete with undo, leaving
   * the board, or nothing to delete (a dock card's picture lives only in the editor).
   */
  removal: "library" | "board" | "none";
  librarySubfolder: string | null;
  onOpen(path: string): void;
  onReplaceExternal(paths: string[]): void;
  onDelete(path: string): void;
  onClose(): void;
  onSaved(path: string): void;
};

/** A library listing the root reads (ordered paths) and trims when a file is deleted. */
export type LibraryListing = {
  paths(): string[];
  remove(path: string): void;
  /** Reads a saved file's entry and thumbnail again; never fails. */
  refresh?(path: string): Promise<void>;
};

/** A callback the image editor registers while it is open: true means it may be left. */
export type LeaveGuard = () => Promise<boolean>;

/** What the image editor tells the tray's quit about its unsaved work. */
export type QuitGuard = EditorQuitGuard;

/** How the image editor, while open, registers its guards with the root. */
export type EditorGuardRegistry = {
  setLeaveGuard(guard: LeaveGuard | null): void;
  setQuitGuard(guard: QuitGuard | null): void;
};

export const EditorGuardsContext = createContext<EditorGuardRegistry>({
  setLeaveGuard: () => {},
  setQuitGuard: () => {},
});

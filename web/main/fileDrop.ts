// Files dropped onto the main window from the desktop: where they go depends
// on what the window shows. The routing is pure; `performDrop` carries a
// route out through the calls the root hands it.
import type { TypedInvoke } from "../shell/commands";
import { isImagePath } from "../shell/filePaths";
import { handOverTokens } from "../shell/bridge";

export type DropContext = {
  editorOpen: boolean;
  view: string;
  board: readonly string[];
  /** The workspace's single-edit preference: open the first dropped image. */
  singleEdit: boolean;
  /** The library's selected sub-folder; null is the save folder itself. */
  librarySubfolder: string | null;
};

export type DropRoute =
  | { kind: "nothing" }
  | { kind: "editor"; images: string[] }
  | { kind: "batch" | "combine"; paths: string[] }
  | { kind: "workspace"; images: string[]; stash: string[]; open: string | null }
  | { kind: "import"; paths: string[]; subfolder: string | null };

export function routeDrop(paths: readonly string[], ctx: DropContext): DropRoute {
  if (paths.length === 0) return { kind: "nothing" };
  if (ctx.editorOpen) {
    const images = paths.filter(isImagePath);
    return images.length > 0 ? { kind: "editor", images } : { kind: "nothing" };
  }
  if (ctx.view === "batch" || ctx.view === "combine") return { kind: ctx.view, paths: [...paths] };
  if (ctx.view === "workspace") {
    const images = paths.filter(isImagePath);
    if (images.length === 0) return { kind: "nothing" };
    const onBoard = new Set(ctx.board);
    const stash = images.filter((p) => !onBoard.has(p));
    return { kind: "workspace", images, stash, open: ctx.singleEdit ? images[0] : null };
  }
  return { kind: "import", paths: [...paths], subfolder: ctx.librarySubfolder };
}

/** What carrying out a route needs of the page. */
export type DropActions = {
  invoke: TypedInvoke;
  dispatch(event: string, detail: string[]): void;
  /** Appends the paths the board lacks. */
  appendToBoard(paths: string[]): void;
  openInWorkspaceEditor(path: string): void;
  showLibrary(): void;
};

export async function performDrop(route: DropRoute, act: DropActions): Promise<void> {
  switch (route.kind) {
    case "nothing":
      return;
    case "editor": {
      // The modifier held during the drag decides whether the dropped image
      // replaces the open one or is placed on it.
      const modifier = await act.invoke("take_drop_modifier").catch(() => null);
      act.dispatch(modifier === "move" ? "ov-editor-replace" : "ov-editor-drop", route.images);
      return;
    }
    case "batch":
      act.dispatch("ov-batch-drop", route.paths);
      return;
    case "combine":
      act.dispatch("ov-combine-drop", route.paths);
      return;
    case "workspace":
      if (route.stash.length > 0) {
        await act.invoke("workspace_stash_files", { paths: route.stash, tokens: handOverTokens(route.stash) }).catch(() => {});
      }
      act.appendToBoard(route.images);
      if (route.open !== null) act.openInWorkspaceEditor(route.open);
      return;
    case "import": {
      try {
        const result = await act.invoke("import_paths", {
          paths: route.paths,
          subdir: route.subfolder,
          tokens: handOverTokens(route.paths),
        });
        if ((result?.imported ?? 0) > 0) act.showLibrary();
      } catch {
        // The back end reports files it could not take itself.
      }
      return;
    }
  }
}

/** The drop overlay's card: title, sub-line and an optional second line. */
export function dropCardKeys(ctx: Pick<DropContext, "editorOpen" | "view">) {
  if (ctx.editorOpen) return ["app.drop.editorTitle", "app.drop.editorSub", "app.drop.editorSub2"] as const;
  switch (ctx.view) {
    case "batch":
      return ["app.drop.batchTitle", "app.drop.batchSub"] as const;
    case "combine":
      return ["app.drop.combineTitle", "app.drop.combineSub"] as const;
    case "workspace":
      return ["app.drop.workspaceTitle", "app.drop.workspaceSub"] as const;
    default:
      return ["app.drop.libraryTitle", "app.drop.librarySub"] as const;
  }
}

/** Paths of the files in a drop's URI list (file URIs only; comments and other schemes skipped). */
export function pathsFromUriList(list: string): string[] {
  const paths: string[] = [];
  for (const line of list.split(/\r?\n/)) {
    const entry = line.trim();
    if (entry === "" || entry.startsWith("#")) continue;
    try {
      const url = new URL(entry);
      if (url.protocol !== "file:") continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // not a URI
    }
  }
  return paths;
}

/** Lets a call through at most once per `intervalMs`. */
export function createThrottle(intervalMs: number, nowMs: () => number = () => performance.now()) {
  let lastMs = -Infinity;
  return (call: () => void) => {
    const now = nowMs();
    if (now - lastMs <= intervalMs) return;
    lastMs = now;
    call();
  };
}

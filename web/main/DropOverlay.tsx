// Files dragged over the main window from the desktop: the overlay that says
// where they will go, and the drop itself.
import { useEffect, useRef, useState } from "react";
import { HAND_OVER_TYPE, invoke, rememberHandOver } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { prefs } from "../shell/prefs";
import {
  createThrottle,
  dropCardKeys,
  pathsFromUriList,
  performDrop,
  routeDrop,
  type DropActions,
  type DropContext,
} from "./fileDrop";

/** How often, at most, the back end is asked to note the drag's modifier keys. */
export const DROP_MODIFIER_POLL_MS = 80;

type DropSetup = Omit<DropContext, "singleEdit"> & Pick<DropActions, "appendToBoard" | "openInWorkspaceEditor" | "showLibrary">;

function carriesFiles(e: DragEvent): boolean {
  const types = e.dataTransfer?.types;
  return !!types && Array.from(types).some((type) => type === "Files" || type === "text/uri-list");
}

/** The paths of a drop, remembered as handed over under the token the shell gave it. */
function droppedPaths(e: DragEvent): string[] {
  const paths = pathsFromUriList(e.dataTransfer?.getData("text/uri-list") ?? "");
  rememberHandOver(paths, e.dataTransfer?.getData(HAND_OVER_TYPE));
  return paths;
}

/** Watches the window for dragged files; true while some are over it. */
export function useFileDrops(setup: DropSetup): boolean {
  const [over, setOver] = useState(false);
  const latest = useRef(setup);
  latest.current = setup;

  useEffect(() => {
    const poll = createThrottle(DROP_MODIFIER_POLL_MS);
    // Enter and leave fire for every element the pointer crosses; the drag
    // has left the window when every enter has had its leave.
    let depth = 0;
    const onEnter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth += 1;
      onOver(e);
    };
    const onOver = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      setOver(true);
      poll(() => void invoke("poll_drop_modifier").catch(() => {}));
    };
    const onLeave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setOver(false);
    };
    const onDrop = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth = 0;
      setOver(false);
      const s = latest.current;
      const route = routeDrop(droppedPaths(e), {
        editorOpen: s.editorOpen,
        view: s.view,
        board: s.board,
        singleEdit: prefs.workspaceSingleEdit.read(),
        librarySubfolder: s.librarySubfolder,
      });
      void performDrop(route, {
        invoke,
        dispatch: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
        appendToBoard: s.appendToBoard,
        openInWorkspaceEditor: s.openInWorkspaceEditor,
        showLibrary: s.showLibrary,
      });
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
    };
  }, []);

  return over;
}

export function DropOverlay({ editorOpen, view }: { editorOpen: boolean; view: string }) {
  const t = useT();
  const [title, sub, sub2] = dropCardKeys({ editorOpen, view });
  return (
    <div className="dropin-overlay">
      <div className="dropin-card">
        <div className="dropin-title">{t(title)}</div>
        <div className="dropin-sub">
          {t(sub)}
          {sub2 && (
            <>
              <br />
              {t(sub2)}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

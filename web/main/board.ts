// The workspace board's list of files, kept by the back end. Paths added
// before the stored list arrives are kept, and nothing is saved until the
// load has answered, so a late answer cannot overwrite them.
import { useCallback, useEffect, useRef, useState } from "react";
import { handOverTokens, invoke } from "../shell/bridge";

function save(paths: string[]): void {
  void invoke("workspace_board_save", { paths, tokens: handOverTokens(paths) }).catch(() => {});
}

export function useWorkspaceBoard() {
  const [board, setBoardState] = useState<string[]>([]);
  const loaded = useRef(false);
  const current = useRef<string[]>([]);

  const setBoard = useCallback((paths: string[]) => {
    current.current = paths;
    setBoardState(paths);
    if (loaded.current) save(paths);
  }, []);

  useEffect(() => {
    let live = true;
    invoke("workspace_board_load").then(
      (stored) => {
        if (!live) return;
        loaded.current = true;
        const held = current.current;
        const list = Array.isArray(stored) ? stored.filter((p): p is string => typeof p === "string") : [];
        if (list.length === 0) {
          if (held.length > 0) save(held);
          return;
        }
        const extra = held.filter((p) => !list.includes(p));
        const merged = [...list, ...extra];
        current.current = merged;
        setBoardState(merged);
        if (extra.length > 0) save(merged);
      },
      () => {
        if (live) loaded.current = true;
      },
    );
    return () => {
      live = false;
    };
  }, []);

  /** Appends the paths the board does not hold yet. */
  const appendToBoard = useCallback(
    (paths: string[]) => {
      const fresh = paths.filter((p, i) => !current.current.includes(p) && paths.indexOf(p) === i);
      if (fresh.length > 0) setBoard([...current.current, ...fresh]);
    },
    [setBoard],
  );

  return { board, boardRef: current, setBoard, appendToBoard };
}

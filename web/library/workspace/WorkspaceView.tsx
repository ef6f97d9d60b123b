// The workspace: a board of images from anywhere on the disk, edited one by
// one, renamed together (the rename view in board mode) or batch-processed.
// The root holds the board and saves it; this view adds, removes and renames.
import { useEffect, useRef, useState } from "react";
import { dialogService, handOverToken, handOverTokens, invoke } from "../../shell/bridge";
import { errorText } from "../../shell/errorText";
import { useT } from "../../shell/i18n";
import { fileNameOf, IMAGE_EXTENSIONS, isImagePath } from "../../shell/filePaths";
import { prefs } from "../../shell/prefs";
import type { WorkspaceBoardProps } from "../../shell/viewProps";
import { siblingPath } from "../selection";
import { RenameView } from "../rename/RenameView";
import { BatchView } from "../../imagetools/BatchView";
import { boardSelection } from "./boardState";
import "../library.css";

type Mode = "grid" | "rename" | "batch";
const FLASH_MS = 1800;

export function WorkspaceView(props: WorkspaceBoardProps) {
  const t = useT();
  const { board, onBoardChange } = props;
  const [mode, setMode] = useState<Mode>("grid");
  const [singleEdit, setSingleEdit] = useState(() => prefs.workspaceSingleEdit.read());
  const [selected, setSelected] = useState<Set<string>>(() => new Set(boardSelection.paths));
  const [shared, setShared] = useState<string[] | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const boardRef = useRef(board);
  boardRef.current = board;

  const select = (next: Set<string>) => {
    const onBoard = new Set(boardRef.current);
    const kept = new Set([...next].filter((p) => onBoard.has(p)));
    boardSelection.paths = kept;
    setSelected(kept);
    setShared(null);
  };
  useEffect(() => {
    if ([...selected].some((p) => !board.includes(p))) select(selected);
  }, [board]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const add = async () => {
    const chosen = await dialogService
      .open({ multiple: true, filters: [{ name: t("workspace.pick.imageFilter"), extensions: [...IMAGE_EXTENSIONS] }] })
      .catch(() => null);
    const paths = (chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen]).filter(isImagePath);
    if (paths.length === 0) return;
    const fresh = paths.filter((p, i) => !boardRef.current.includes(p) && paths.indexOf(p) === i);
    if (fresh.length > 0) {
      void invoke("workspace_stash_files", { paths: fresh, tokens: handOverTokens(fresh) }).catch(() => {});
      onBoardChange([...boardRef.current, ...fresh]);
    }
    if (singleEdit) props.onOpenInEditor(paths[0]);
  };

  const remove = (paths: string[]) => {
    if (paths.length === 0) return;
    void invoke("workspace_forget_files", { paths }).catch(() => {});
    const gone = new Set(paths);
    onBoardChange(boardRef.current.filter((p) => !gone.has(p)));
  };
  const clear = () => {
    void invoke("workspace_clear_stash").catch(() => {});
    onBoardChange([]);
    select(new Set());
  };

  const replacePaths = (pairs: [string, string][]) => {
    const moved = pairs.filter(([from, to]) => from !== to);
    if (moved.length === 0) return;
    void invoke("workspace_forget_files", { paths: moved.map(([f]) => f) }).catch(() => {});
    void invoke("workspace_stash_files", { paths: moved.map(([, to]) => to) }).catch(() => {});
    const map = new Map(moved);
    onBoardChange(boardRef.current.map((p) => map.get(p) ?? p));
    const mapped = new Set([...boardSelection.paths].map((p) => map.get(p) ?? p));
    boardSelection.paths = mapped;
    setSelected(mapped);
    setShared((s) => (s === null ? null : s.map((p) => map.get(p) ?? p)));
  };

  const renameInline = async (path: string, text: string) => {
    setEditing(null);
    const to = text.trim();
    if (to === "" || to === fileNameOf(path)) return;
    try {
      const result = await invoke("rename_files_inplace", { items: [{ from: path, to }] });
      if (result.errors.length > 0) setFlash(t("workspace.rename.failed", { error: result.errors[0] }));
      else {
        replacePaths([[path, siblingPath(path, to)]]);
        setFlash(t("workspace.rename.done"));
      }
    } catch (e) {
      setFlash(t("workspace.rename.failed", { error: errorText(e) }));
    }
  };

  // Grid keys, back button and Esc are the root's; Delete and Ctrl+A are the grid's.
  useEffect(() => {
    if (mode === "grid") {
      const onKey = (event: KeyboardEvent) => {
        const el = document.activeElement;
        if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA")) return;
        if (event.key === "Delete" || event.key === "Backspace") {
          remove([...boardSelection.paths]);
          event.preventDefault();
        } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
          select(new Set(boardRef.current));
          event.preventDefault();
        }
      };
      window.addEventListener("keydown", onKey);
      return () => window.removeEventListener("keydown", onKey);
    }
    const back = (event: Event) => {
      event.preventDefault();
      setMode("grid");
    };
    window.addEventListener("ov-nav-back", back);
    return () => window.removeEventListener("ov-nav-back", back);
  }, [mode]); // eslint-disable-line react-hooks/exhaustive-deps

  // Leaving the grid takes its selection; between Rename and Batch the
  // selection the embedded view reported carries over.
  const openMode = (next: Mode) => {
    if (mode === "grid" && next !== "grid") setShared(selected.size > 0 ? [...selected] : null);
    setMode(next);
  };

  const allSelected = board.length > 0 && board.every((p) => selected.has(p));
  const header = (
    <div className="workspace-header">
      <div role="group" aria-label={t("workspace.mode.group")}>
        {(["grid", "rename", "batch"] as const).map((m) => (
          <button key={m} type="button" aria-pressed={mode === m} onClick={() => openMode(m)}>
            {t(m === "grid" ? "workspace.mode.edit" : m === "rename" ? "workspace.mode.rename" : "workspace.mode.batch")}
          </button>
        ))}
      </div>
      <label title={t("workspace.header.singleEditTitle")}>
        <input
          type="checkbox"
          checked={singleEdit}
          onChange={(e) => {
            setSingleEdit(e.target.checked);
            prefs.workspaceSingleEdit.write(e.target.checked);
          }}
        />
        {t("workspace.header.singleEdit")}
      </label>
      <span className="workspace-count">{t("workspace.header.count", { count: board.length })}</span>
      <button type="button" title={t("workspace.header.addFilesTitle")} onClick={() => void add()}>
        {t("workspace.header.addFiles")}
      </button>
      {mode === "grid" && board.length > 0 && (
        <button type="button" onClick={() => select(allSelected ? new Set() : new Set(board))}>
          {allSelected ? t("workspace.header.deselectAll") : t("common.selectAll")}
        </button>
      )}
      {mode === "grid" && selected.size > 0 && (
        <button
          type="button"
          onClick={() => {
            remove([...selected]);
            select(new Set());
          }}
        >
          {t("workspace.header.removeSelected", { count: selected.size })}
        </button>
      )}
      {board.length > 0 && (
        <button type="button" title={t("workspace.header.removeAllTitle")} onClick={clear}>
          {t("workspace.header.removeAll")}
        </button>
      )}
      {flash !== null && <span className="workspace-flash">{flash}</span>}
    </div>
  );

  if (board.length === 0)
    return (
      <div className="workspace-view">
        {header}
        <div className="workspace-empty">
          <h3>{t("workspace.empty.title")}</h3>
          <p>{t("workspace.empty.line1")}</p>
          <p>{t("workspace.empty.line2")}</p>
          <button type="button" onClick={() => void add()}>
            {t("workspace.header.addFiles")}
          </button>
        </div>
      </div>
    );

  return (
    <div className="workspace-view">
      {header}
      {mode === "rename" && (
        <RenameView
          source={{
            kind: "board",
            paths: board,
            initialSelection: shared,
            onRenamed: replacePaths,
            onSelection: (paths) => setShared(coversBoard(paths, board) ? null : paths),
          }}
        />
      )}
      {mode === "batch" && (
        <BatchView
          subfolder={null}
          board={{ paths: board, initialSelection: shared, onSelection: (paths) => setShared(coversBoard(paths, board) ? null : paths) }}
        />
      )}
      {mode === "grid" && (
        <div className="workspace-grid">
          {board.map((path) => (
            <div key={path} className={selected.has(path) ? "workspace-card selected" : "workspace-card"}>
              <button type="button" className="workspace-thumb" title={t("workspace.thumb.openTitle")} aria-label={t("workspace.thumb.edit")} onClick={() => props.onOpenInEditor(path)}>
                <BoardThumb path={path} />
              </button>
              <input
                type="checkbox"
                className="workspace-check"
                title={t("workspace.card.select")}
                checked={selected.has(path)}
                onChange={() => {
                  const next = new Set(selected);
                  if (next.has(path)) next.delete(path);
                  else next.add(path);
                  select(next);
                }}
              />
              <button type="button" className="workspace-remove" title={t("workspace.card.removeTitle")} onClick={() => remove([path])}>
                ×
              </button>
              <div className="workspace-name" title={`${path}\n${t("workspace.card.renameHint")}`} onDoubleClick={() => setEditing(path)}>
                {editing === path ? <InlineName path={path} onDone={(text) => void renameInline(path, text)} onCancel={() => setEditing(null)} /> : fileNameOf(path)}
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** A selection reported by an embedded view that holds every board path means "all" again. */
function coversBoard(paths: readonly string[], board: readonly string[]): boolean {
  const chosen = new Set(paths);
  return board.every((p) => chosen.has(p));
}

function InlineName(props: { path: string; onDone(text: string): void; onCancel(): void }) {
  const ended = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  const end = (commit: boolean) => {
    if (ended.current) return;
    ended.current = true;
    if (commit) props.onDone(input.current?.value ?? "");
    else props.onCancel();
  };
  return (
    <input
      ref={input}
      autoFocus
      defaultValue={fileNameOf(props.path)}
      onKeyDown={(e) => {
        if (e.key === "Enter") end(true);
        else if (e.key === "Escape") end(false);
        e.stopPropagation();
      }}
      onBlur={() => end(true)}
    />
  );
}

function BoardThumb({ path }: { path: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke("get_thumbnail", { path, maxSize: 400, token: handOverToken(path) })
      .then((u) => live && setUrl(u))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [path]);
  return url ? <img src={url} alt="" /> : <span>…</span>;
}


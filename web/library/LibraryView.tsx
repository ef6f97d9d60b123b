// The library view: the save folder's captures as a virtualised grid of
// cards, with search, the page's sort order, the three refresh paths and the
// card actions (selection, keys, menu, rename, delete with undo, move, drag).
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dialogService, handOverToken, handOverTokens, invoke, listen } from "../shell/bridge";
import type { CaptureEntry } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT, type Translate } from "../shell/i18n";
import { isVideoPath } from "../shell/filePaths";
import { prefs, THUMB_SIZE_MAX, THUMB_SIZE_MIN, type LibraryViewOptions } from "../shell/prefs";
import type { LibraryViewProps } from "../shell/viewProps";
import { ContextMenu, type Menu } from "./ContextMenu";
import { Grid } from "./LibraryGrid";
import { gridLayout, visibleRange } from "./gridLayout";
import { dragOrder, libraryKeyAction, renameTarget, siblingPath, type Selection } from "./selection";
import {
  firstShownEntries,
  loadListing,
  pageLibraryStore,
  prefetchThumbnails,
  showEntries,
  type LibraryStore,
  type ListingAsk,
} from "./store";
import { propertiesText } from "./properties";
import { thumbRequestSize } from "./thumbnails";
import { useDebounced } from "./useDebounced";
import { useDevicePixelRatio, useViewOptions } from "./useViewOptions";
import { stamp } from "./stamps";
import "./library.css";
import { showError } from "../shell/messageBox";
import { askOnce } from "../shell/askOnce";
import { allAvailable } from "../shell/availability";
import { ACTION_CALLS, editCalls } from "./actionCalls";

export const SEARCH_DEBOUNCE_MS = 250;
/** Refresh requests this close together share one listing read. */
export const REFRESH_GATHER_MS = 150;
const FORCE_MIN_GAP_MS = 500;
const TOAST_MS = 7000;
// The longest the whole list waits for the first screen to be shown.
const REST_AFTER_MS = 1000;

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || (element as HTMLElement).isContentEditable;
}

/**
 * The single-thread work of one view visit: load, refresh, and the actions' calls.
 * Memoised: the root re-renders on every start-up answer and notice, and a
 * render of the whole grid would hold the first screen back.
 */
export const LibraryView = memo(function LibraryView(props: LibraryViewProps & { store?: LibraryStore }) {
  const store = props.store ?? pageLibraryStore;
  stamp("view-render");
  const t = useT();
  const options = useViewOptions();
  const dpr = useDevicePixelRatio();
  // The last list, or else the first screen's entries if they were asked
  // for at the page's start and have come: drawn in the first render, they
  // are on screen with the first frame rather than after a frame of the
  // empty view and the effects that follow it.
  const [entries, setEntries] = useState<CaptureEntry[]>(() =>
    firstShownEntries(store, { subfolder: props.subfolder, query: store.searchText.trim() }, options),
  );
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [searchText, setSearchTextState] = useState(options.searchVisible ? store.searchText : "");
  const query = useDebounced(searchText, SEARCH_DEBOUNCE_MS);
  const [localReload, setLocalReload] = useState(0);
  const [selection, setSelection] = useState<Selection>({ paths: new Set(), anchor: null });
  const [focused, setFocused] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [toast, setToast] = useState<number | null>(null);
  const undoStack = useRef<number[]>([]);
  const lastRev = useRef(0);
  const requestSize = thumbRequestSize(options.thumbSize, dpr);
  const latest = useRef({ entries, selection, focused, subfolder: props.subfolder, options, requestSize });
  latest.current = { entries, selection, focused, subfolder: props.subfolder, options, requestSize };

  const setSearchText = (text: string) => {
    store.searchText = text;
    setSearchTextState(text);
  };
  useEffect(() => {
    if (!options.searchVisible) setSearchText("");
  }, [options.searchVisible]);

  const show = useCallback((list: CaptureEntry[]) => setEntries(showEntries(store, list)), [store]);
  const reload = useCallback(() => setLocalReload((n) => n + 1), []);

  // Loading: the last load to finish wins. The first load at the root asks
  // for the first screen's entries first (in the back end's order, which is
  // the page's default), and for the whole list once that screen's pictures
  // are shown: while the megabytes of a large library's list are sent, the
  // window shows no new frame.
  const { sortKey, sortDir, thumbSize, metaMode } = options;
  const { subfolder, onCount } = props;
  useEffect(() => {
    let live = true;
    stamp("load");
    setLoading(true);
    const q = query.trim();
    const ask: ListingAsk = { subfolder, query: q };
    const order = { sortKey, sortDir, thumbSize, metaMode };
    // Shows a loaded list; answers when the first screen's thumbnails are in.
    const showList = (list: CaptureEntry[], whole: boolean) => {
      stamp(`listing-answered n=${list.length}`);
      // The cards in view ask for their thumbnails only once rendered; asking
      // now lets the answers come while the grid renders. The cards in view
      // are asked for before the rows drawn below them.
      const { options: shown, requestSize: size } = latest.current;
      const [inView, below] = firstScreenOf(list, scroller.current, shown);
      const pictures = prefetchThumbnails(store, inView, size);
      void prefetchThumbnails(store, below, size);
      stamp("thumbnails-asked");
      setEntries(list);
      stamp("shown");
      if (whole) {
        log(`[library] loaded count=${list.length} query=${q}`);
        onCount(list.length);
      }
      setError(null);
      return pictures;
    };
    loadListing(store, ask, order)
      .then(({ entries: list, whole }) => {
        const pictures = showList(list, whole);
        if (whole) return;
        return pictures
          .then(() => whenPicturesShown(scroller.current, REST_AFTER_MS))
          .then(() => (live ? loadListing(store, ask, order, "whole") : null))
          .then((rest) => void (rest && live && showList(rest.entries, true)));
      })
      .catch((e) => setError(t("library.empty.error", { error: errorText(e) })))
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
    // `t` only shapes the error text; a language change needs no reload. The
    // card size and info only size the first page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.reloadKey, localReload, query, sortKey, sortDir, subfolder, show, onCount, store]);

  // Refresh: the pushed revision, and the revision read where a push could
  // have been missed (the mount, before which nothing listened, and every
  // show or focus, which also reloads). No timer reads it in between: every
  // bump of the revision is pushed at once, and a poll would wake the web
  // process and the back end for as long as the program runs.
  useEffect(() => {
    const vis = () => document.visibilityState;
    // One save bumps the revision several times, and the window's hide and
    // show for a capture wake the page as well: each read renders the whole
    // grid again and leaves its garbage in the web process, so requests close
    // together are served by one read made after them.
    let gathering: ReturnType<typeof setTimeout> | undefined;
    const refresh = () => {
      if (gathering !== undefined) return;
      gathering = setTimeout(() => {
        gathering = undefined;
        reload();
      }, REFRESH_GATHER_MS);
    };
    const unlisten = listen("library-changed", (rev) => {
      lastRev.current = Number(rev);
      log(`[library] push-recv rev=${rev} vis=${vis()}`);
      refresh();
    });
    // What was saved before the listener came is read once.
    invoke("get_library_rev")
      .then((rev) => {
        if (rev === lastRev.current) return;
        log(`[library] pull-reload rev ${lastRev.current}->${rev} via=mount vis=${vis()}`);
        lastRev.current = rev;
        refresh();
      })
      .catch(() => {});
    let lastForced = -Infinity;
    const force = (via: string) => {
      const now = Date.now();
      if (now - lastForced < FORCE_MIN_GAP_MS) return;
      lastForced = now;
      log(`[library] force-reload via=${via} rev=${lastRev.current} vis=${vis()}`);
      invoke("get_library_rev")
        .then((rev) => (lastRev.current = rev))
        .catch(() => {});
      refresh();
    };
    // Going hidden needs no fresh list; coming back does.
    const wake = () => {
      if (vis() !== "hidden") force("wake");
    };
    window.addEventListener("focus", wake);
    document.addEventListener("visibilitychange", wake);
    return () => {
      unlisten();
      if (gathering !== undefined) clearTimeout(gathering);
      window.removeEventListener("focus", wake);
      document.removeEventListener("visibilitychange", wake);
    };
  }, [reload]);

  const paths = useMemo(() => entries.map((e) => e.path), [entries]);

  // Actions.
  const removeShown = useCallback(
    (gone: readonly string[]) => {
      const drop = new Set(gone);
      show(latest.current.entries.filter((e) => !drop.has(e.path)));
      setSelection((s) => ({ paths: new Set([...s.paths].filter((p) => !drop.has(p))), anchor: s.anchor }));
    },
    [show],
  );

  const deleted = useCallback((batchId: number, count: number) => {
    if (count > 0 && batchId !== 0) {
      undoStack.current.push(batchId);
      setToast(count);
    }
  }, []);

  const deleteOne = useCallback(
    async (path: string) => {
      removeShown([path]);
      try {
        const result = await invoke("delete_capture", { path });
        deleted(result.batch_id, result.count);
      } catch (e) {
        showError(t("library.error.deleteFailed", { error: errorText(e) }));
        reload();
      }
    },
    [removeShown, deleted, reload, t],
  );

  const deleteSelected = useCallback(async () => {
    const chosen = [...latest.current.selection.paths];
    if (chosen.length === 0) return;
    const sure = await dialogService
      .message(t("library.delete.confirm", { count: chosen.length }), {
        title: t("library.delete.confirmTitle"),
        kind: "warning",
        okLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      })
      .catch(() => false);
    if (!sure) return;
    removeShown(chosen);
    setSelection({ paths: new Set(), anchor: null });
    try {
      const r = await invoke("delete_captures", { paths: chosen });
      deleted(r.batch_id, r.count);
      if (r.count < r.requested) {
        showError(deletePartialText(t, r));
        reload();
      }
    } catch (e) {
      showError(t("library.error.deleteFailed", { error: errorText(e) }));
      reload();
    }
  }, [removeShown, deleted, reload, t]);

  const undoDelete = useCallback(async () => {
    const batchId = undoStack.current.pop();
    if (batchId === undefined) return;
    setToast(null);
    try {
      await invoke("restore_batch", { batchId });
    } catch (e) {
      undoStack.current.push(batchId);
      showError(t("library.error.undoFailed", { error: errorText(e) }));
    }
  }, [t]);

  useEffect(() => {
    if (toast === null) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast, entries.length]);

  const commitRename = useCallback(
    async (path: string, text: string) => {
      setRenaming(null);
      const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
      const to = renameTarget(text, name);
      if (to === null) return;
      const command = latest.current.subfolder === null ? "rename_files" : "rename_files_inplace";
      try {
        const result = await invoke(command, { items: [{ from: path, to }] });
        if (result.errors.length > 0) setError(t("library.error.renameFailed", { error: result.errors.join(" / ") }));
        else setFocused(siblingPath(path, to));
      } catch (e) {
        setError(t("library.error.renameFailed", { error: errorText(e) }));
      }
    },
    [t],
  );

  const move = useCallback(
    async (path: string) => {
      const order = dragOrder(path, latest.current.selection.paths, latest.current.entries.map((e) => e.path));
      const dest = await dialogService.open({ directory: true }).catch(() => null);
      if (typeof dest !== "string") return;
      try {
        const moved = await invoke("move_captures", { paths: order, dest, tokens: handOverTokens([dest]) });
        if (moved > 0) {
          removeShown(order);
          setSelection({ paths: new Set(), anchor: null });
        }
      } catch (e) {
        showError(t("library.error.moveFailed", { error: errorText(e) }));
        reload();
      }
    },
    [removeShown, reload, t],
  );

  const { onOpenInEditor } = props;
  const edit = useCallback(
    (path: string) => {
      if (isVideoPath(path))
        invoke("open_video_editor", { path, mode: "later" }).catch((e) => showError(errorText(e)));
      else onOpenInEditor(path);
    },
    [onOpenInEditor],
  );

  // Opening a card (Enter, a double click) where no outside program takes the
  // file offers the program's own editor rather than ending at the failure.
  const openDefault = (path: string) =>
    invoke("open_path_default", { path }).catch(async (e) => {
      log(`[library] open file failed: ${errorText(e)}`);
      if (!allAvailable(editCalls(isVideoPath(path)))) return showError(t("library.error.openFailed"));
      const inEditor = await askOnce(t("library.error.openFailedOfferEditor"), {
        okLabel: t("library.error.openInEditor"),
        cancelLabel: t("common.cancel"),
      });
      if (inEditor) edit(path);
    });
  const pin = (path: string, closeOnOutsideClick: boolean) =>
    invoke("pin_image_file", { path, closeOnOutsideClick, token: handOverToken(path) }).catch((e) => {
      log(`[library] pin image failed: ${errorText(e)}`);
      showError(t("library.error.pinFailed"));
    });
  const copy = (path: string) =>
    invoke("copy_capture_to_clipboard", { path }).catch((e) =>
      showError(t("library.error.copyFailed", { error: errorText(e) })),
    );
  const reveal = (path: string) =>
    invoke("reveal_in_folder", { path }).catch((e) =>
      showError(t("library.error.revealFailed", { error: errorText(e) })),
    );

  // A double click whose call is not built yet does nothing.
  const doubleClick = (path: string) => {
    const action = options.libraryDblClick;
    if (action === "edit") {
      if (allAvailable(editCalls(isVideoPath(path)))) edit(path);
    } else if (action === "float" && !isVideoPath(path)) {
      if (allAvailable(ACTION_CALLS.pin)) void pin(path, options.pinOutsideClose !== "never");
    } else if (allAvailable(ACTION_CALLS.openDefault)) void openDefault(path);
  };

  // Keys of the grid.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setMenu(null);
        return;
      }
      if (isTextField(document.activeElement)) return;
      const action = libraryKeyAction(event);
      if (action === null) return;
      const { focused: f, selection: s, entries: list } = latest.current;
      switch (action) {
        case "library.rename":
          if (f === null) return;
          setMenu(null);
          setRenaming(f);
          break;
        case "library.selectAll":
          setSelection({ paths: new Set(list.map((e) => e.path)), anchor: 0 });
          break;
        case "library.undoDelete":
          if (undoStack.current.length === 0) return;
          void undoDelete();
          break;
        case "library.delete":
          if (s.paths.size === 0) return;
          void deleteSelected();
          break;
      }
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [deleteSelected, undoDelete]);

  // Ctrl + wheel sizes the cards.
  const scroller = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const next = Math.min(THUMB_SIZE_MAX, Math.max(THUMB_SIZE_MIN, prefs.thumbSize.read() + (event.deltaY < 0 ? 16 : -16)));
      try {
        prefs.thumbSize.write(next);
      } catch {
        // A full storage keeps the old size.
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  // Highlight: the root names a card to show.
  useEffect(() => {
    if (props.highlightPath !== null && paths.includes(props.highlightPath)) setFocused(props.highlightPath);
  }, [props.highlightPath, paths]);

  const q = searchText.trim();

  return (
    <div className="library-view">
      {options.searchVisible && (
        <div className="library-search">
          <input
            type="text"
            className="library-search-input"
            value={searchText}
            placeholder={t("library.search.placeholder")}
            onChange={(e) => setSearchText(e.target.value)}
          />
          {searchText !== "" && (
            <button type="button" className="library-search-clear" title={t("library.search.clear")} onClick={() => setSearchText("")}>
              ×
            </button>
          )}
        </div>
      )}
      {props.subfolder !== null && (
        <div className="library-subdir">
          <strong>{t("library.subdir.viewing", { name: props.subfolder })}</strong>
          <span>{t("library.subdir.note")}</span>
          <button type="button" onClick={props.onLeaveSubfolder}>
            {t("library.subdir.back")}
          </button>
        </div>
      )}
      {error !== null ? (
        <div className="library-empty">{error}</div>
      ) : entries.length === 0 ? (
        <div className="library-empty">
          {loading ? (
            t("library.empty.loading")
          ) : q !== "" ? (
            t("library.empty.noMatch", { query: q })
          ) : (
            <>
              {t("library.empty.none")}
              <br />
              {t("library.empty.hintBefore")}
              <kbd>PrintScreen</kbd>
              {t("library.empty.hintAfter")}
            </>
          )}
        </div>
      ) : null}
      <Grid
        scrollerRef={scroller}
        hidden={error !== null || entries.length === 0}
        entries={entries}
        options={options}
        store={store}
        requestSize={requestSize}
        selection={selection}
        focused={focused}
        renaming={renaming}
        t={t}
        onSelection={setSelection}
        onFocus={setFocused}
        onDoubleClick={doubleClick}
        onContextMenu={(path, x, y) => {
          if (!latest.current.selection.paths.has(path)) {
            const index = latest.current.entries.findIndex((e) => e.path === path);
            setSelection({ paths: new Set([path]), anchor: index });
          }
          setFocused(path);
          setMenu({ path, x, y, convertOpen: false });
        }}
        onRenameStart={setRenaming}
        onRenameCommit={commitRename}
        onRenameCancel={() => setRenaming(null)}
        onEdit={edit}
        onCopy={copy}
        onReveal={reveal}
        onDelete={deleteOne}
      />
      {menu && (
        <ContextMenu
          menu={menu}
          t={t}
          options={options}
          selection={selection}
          onClose={() => setMenu(null)}
          onConvertOpen={(open) => setMenu({ ...menu, convertOpen: open })}
          actions={{
            rename: () => setRenaming(menu.path),
            edit: () => edit(menu.path),
            openDefault: () => void openDefault(menu.path),
            pin: () => void pin(menu.path, options.pinOutsideClose === "always"),
            copy: () => void copy(menu.path),
            copyPath: () => void invoke("set_clipboard_text", { text: menu.path, feedback: false }).catch(() => {}),
            reveal: () => void reveal(menu.path),
            properties: () =>
              void invoke("show_file_properties", { path: menu.path }).catch((e) => {
                log(`[library] show properties failed: ${errorText(e)}`);
                // No file manager to show them: the card's listing tells what the program knows.
                const entry = latest.current.entries.find((listed) => listed.path === menu.path);
                if (!entry) return showError(t("library.error.propertiesFailed"));
                void dialogService
                  .message(propertiesText(entry, t), { title: t("library.ctx.properties"), kind: "info" })
                  .catch((error) => log(`[library] properties box failed: ${errorText(error)}`));
              }),
            move: () => void move(menu.path),
            convert: (format) =>
              void invoke("convert_image_format", { path: menu.path, format }).catch((e) =>
                showError(t("library.error.convertFailed", { error: errorText(e) })),
              ),
            delete: () => {
              if (selection.paths.size > 1 && selection.paths.has(menu.path)) void deleteSelected();
              else void deleteOne(menu.path);
            },
          }}
        />
      )}
      {toast !== null && (
        <div className="library-toast" role="status">
          <span>{t("library.toast.deleted", { count: toast })}</span>
          <button type="button" onClick={() => void undoDelete()}>
            {t("library.toast.undo")}
          </button>
        </div>
      )}
    </div>
  );
});

/**
 * Settles once every picture in the scroller has loaded and a frame has been
 * drawn since, or after `maxMs` at most (a hidden window draws no frames).
 */
function whenPicturesShown(scroller: HTMLElement | null, maxMs: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, maxMs);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    const check = () => {
      const images = scroller ? [...scroller.querySelectorAll("img")] : [];
      if (images.every((img) => img.complete)) requestAnimationFrame(done);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

/**
 * The entries the grid shows first at the scroller's place (or, before it is
 * laid out, the window's size): those in view, and those of the rows drawn
 * around them.
 */
function firstScreenOf(
  list: CaptureEntry[],
  scroller: HTMLElement | null,
  options: LibraryViewOptions,
): [CaptureEntry[], CaptureEntry[]] {
  const width = scroller && scroller.clientWidth > 0 ? scroller.clientWidth : window.innerWidth;
  const height = scroller && scroller.clientHeight > 0 ? scroller.clientHeight : window.innerHeight;
  const layout = gridLayout(width, options.thumbSize, options.metaMode, list.length);
  const top = scroller?.scrollTop ?? 0;
  const [first, end] = visibleRange(layout, top, height, 0);
  const [drawnFirst, drawnEnd] = visibleRange(layout, top, height);
  return [list.slice(first, end), [...list.slice(drawnFirst, first), ...list.slice(end, drawnEnd)]];
}

export function deletePartialText(t: Translate, r: { requested: number; existed: number; count: number; error: string }): string {
  return (
    t("library.delete.partial", { requested: r.requested, existed: r.existed, count: r.count }) +
    (r.error !== "" ? t("library.delete.partialOsError", { error: r.error }) : "") +
    t("library.delete.partialNote")
  );
}

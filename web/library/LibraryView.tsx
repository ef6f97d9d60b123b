// The library view: the save folder's captures as a virtualised grid of
// cards, with search, the page's sort order, the three refresh paths and the
// card actions (selection, keys, menu, rename, delete with undo, move, drag).
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { dialogService, dragService, invoke, listen } from "../shell/bridge";
import type { CaptureEntry } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT, type Translate } from "../shell/i18n";
import { isVideoPath } from "../main/fileDrop";
import { prefs, THUMB_SIZE_MAX, THUMB_SIZE_MIN, type LibraryViewOptions } from "../main/prefs";
import type { LibraryViewProps } from "../main/views";
import { formatDetails } from "./format";
import { cardBox, gridLayout, visibleRange, type GridLayout } from "./gridLayout";
import {
  boxesIntersect,
  clickSelection,
  dragOrder,
  libraryKeyAction,
  MARQUEE_THRESHOLD_PX,
  renameTarget,
  renameTextInvalid,
  siblingPath,
  splitForRename,
  type Box,
  type Selection,
} from "./selection";
import { filterByName, sortEntries } from "./sorting";
import { pageLibraryStore, type LibraryStore } from "./store";
import { thumbKey, thumbRequestSize } from "./thumbnails";
import { useDebounced } from "./useDebounced";
import { useDevicePixelRatio, useViewOptions } from "./useViewOptions";
import "./library.css";

export const SEARCH_DEBOUNCE_MS = 250;
export const REV_POLL_MS = 1500;
const FORCE_MIN_GAP_MS = 500;
const TOAST_MS = 7000;

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || (element as HTMLElement).isContentEditable;
}

type Menu = { path: string; x: number; y: number; convertOpen: boolean };

/** The single-thread work of one view visit: load, refresh, and the actions' calls. */
export function LibraryView(props: LibraryViewProps & { store?: LibraryStore }) {
  const store = props.store ?? pageLibraryStore;
  const t = useT();
  const options = useViewOptions();
  const dpr = useDevicePixelRatio();
  const [entries, setEntries] = useState<CaptureEntry[]>(store.entries);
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
  const latest = useRef({ entries, selection, focused, subfolder: props.subfolder });
  latest.current = { entries, selection, focused, subfolder: props.subfolder };

  const setSearchText = (text: string) => {
    store.searchText = text;
    setSearchTextState(text);
  };
  useEffect(() => {
    if (!options.searchVisible) setSearchText("");
  }, [options.searchVisible]);

  const show = useCallback(
    (list: CaptureEntry[]) => {
      store.entries = list;
      setEntries(list);
    },
    [store],
  );
  const reload = useCallback(() => setLocalReload((n) => n + 1), []);

  // Loading: the last load to finish wins.
  const { sortKey, sortDir } = options;
  const { subfolder, onCount } = props;
  useEffect(() => {
    let live = true;
    setLoading(true);
    const q = query.trim();
    const listing =
      subfolder !== null
        ? invoke("list_captures", { subdir: subfolder }).then((list) => (q === "" ? list : filterByName(list, q)))
        : q !== ""
          ? invoke("search_captures", { query: q })
          : invoke("list_captures");
    listing
      .then((list) => {
        const sorted = sortEntries(list, sortKey, sortDir);
        log(`[library] loaded count=${sorted.length} query=${q}`);
        show(sorted);
        onCount(sorted.length);
        setError(null);
      })
      .catch((e) => setError(t("library.empty.error", { error: errorText(e) })))
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
    // `t` only shapes the error text; a language change needs no reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.reloadKey, localReload, query, sortKey, sortDir, subfolder, show, onCount]);

  // Refresh: the pushed revision, the polled one and the forced reload on wake.
  useEffect(() => {
    const vis = () => document.visibilityState;
    const unlisten = listen("library-changed", (rev) => {
      lastRev.current = Number(rev);
      log(`[library] push-recv rev=${rev} vis=${vis()}`);
      reload();
    });
    const poll = (via: "mount" | "interval") =>
      invoke("get_library_rev")
        .then((rev) => {
          if (rev === lastRev.current) return;
          log(`[library] pull-reload rev ${lastRev.current}->${rev} via=${via} vis=${vis()}`);
          lastRev.current = rev;
          reload();
        })
        .catch(() => {});
    void poll("mount");
    const timer = setInterval(() => void poll("interval"), REV_POLL_MS);
    let lastForced = -Infinity;
    const force = (via: string) => {
      const now = Date.now();
      if (now - lastForced < FORCE_MIN_GAP_MS) return;
      lastForced = now;
      log(`[library] force-reload via=${via} rev=${lastRev.current} vis=${vis()}`);
      invoke("get_library_rev")
        .then((rev) => (lastRev.current = rev))
        .catch(() => {});
      reload();
    };
    const wake = () => force("wake");
    window.addEventListener("focus", wake);
    document.addEventListener("visibilitychange", wake);
    return () => {
      unlisten();
      clearInterval(timer);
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
        window.alert(t("library.error.deleteFailed", { error: errorText(e) }));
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
      })
      .catch(() => false);
    if (!sure) return;
    removeShown(chosen);
    setSelection({ paths: new Set(), anchor: null });
    try {
      const r = await invoke("delete_captures", { paths: chosen });
      deleted(r.batch_id, r.count);
      if (r.count < r.requested) {
        window.alert(deletePartialText(t, r));
        reload();
      }
    } catch (e) {
      window.alert(t("library.error.deleteFailed", { error: errorText(e) }));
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
      window.alert(t("library.error.undoFailed", { error: errorText(e) }));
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
        const moved = await invoke("move_captures", { paths: order, dest });
        if (moved > 0) {
          removeShown(order);
          setSelection({ paths: new Set(), anchor: null });
        }
      } catch (e) {
        window.alert(t("library.error.moveFailed", { error: errorText(e) }));
        reload();
      }
    },
    [removeShown, reload, t],
  );

  const edit = useCallback(
    (path: string) => {
      if (isVideoPath(path))
        invoke("open_video_editor", { path, mode: "later" }).catch((e) => window.alert(errorText(e)));
      else props.onOpenInEditor(path);
    },
    [props],
  );

  const openDefault = (path: string) =>
    invoke("open_path_default", { path }).catch((e) => {
      log(`[library] open file failed: ${errorText(e)}`);
      window.alert(t("library.error.openFailed"));
    });
  const pin = (path: string, closeOnOutsideClick: boolean) =>
    invoke("pin_image_file", { path, closeOnOutsideClick }).catch((e) => {
      log(`[library] pin image failed: ${errorText(e)}`);
      window.alert(t("library.error.pinFailed"));
    });
  const copy = (path: string) =>
    invoke("copy_capture_to_clipboard", { path }).catch((e) =>
      window.alert(t("library.error.copyFailed", { error: errorText(e) })),
    );
  const reveal = (path: string) =>
    invoke("reveal_in_folder", { path }).catch((e) =>
      window.alert(t("library.error.revealFailed", { error: errorText(e) })),
    );

  const doubleClick = (path: string) => {
    const action = options.libraryDblClick;
    if (action === "edit") edit(path);
    else if (action === "float" && !isVideoPath(path)) void pin(path, options.pinOutsideClose !== "never");
    else void openDefault(path);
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

  const requestSize = thumbRequestSize(options.thumbSize, dpr);
  const q = searchText.trim();

  return (
    <div className="library-view">
      {options.searchVisible && (
        <div className="library-search">
          <input
            type="search"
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
                window.alert(t("library.error.propertiesFailed"));
              }),
            move: () => void move(menu.path),
            convert: (format) =>
              void invoke("convert_image_format", { path: menu.path, format }).catch((e) =>
                window.alert(t("library.error.convertFailed", { error: errorText(e) })),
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
}

export function deletePartialText(t: Translate, r: { requested: number; existed: number; count: number; error: string }): string {
  return (
    t("library.delete.partial", { requested: r.requested, existed: r.existed, count: r.count }) +
    (r.error !== "" ? t("library.delete.partialOsError", { error: r.error }) : "") +
    t("library.delete.partialNote")
  );
}

type GridProps = {
  scrollerRef: React.RefObject<HTMLDivElement | null>;
  hidden: boolean;
  entries: CaptureEntry[];
  options: LibraryViewOptions;
  store: LibraryStore;
  requestSize: number;
  selection: Selection;
  focused: string | null;
  renaming: string | null;
  t: Translate;
  onSelection(s: Selection): void;
  onFocus(path: string): void;
  onDoubleClick(path: string): void;
  onContextMenu(path: string, x: number, y: number): void;
  onRenameStart(path: string): void;
  onRenameCommit(path: string, text: string): void;
  onRenameCancel(): void;
  onEdit(path: string): void;
  onCopy(path: string): void;
  onReveal(path: string): void;
  onDelete(path: string): void;
};

type Marquee = { startX: number; startY: number; x: number; y: number; base: ReadonlySet<string>; active: boolean };

function Grid(props: GridProps) {
  const { scrollerRef, entries, options } = props;
  const [viewport, setViewport] = useState({ width: 0, height: 0, scrollTop: 0 });
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const frame = useRef(0);

  useLayoutEffect(() => {
    const el = scrollerRef.current;
    if (!el) return;
    const measure = () =>
      setViewport((v) => ({ ...v, width: el.clientWidth, height: el.clientHeight, scrollTop: el.scrollTop }));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [scrollerRef]);

  const onScroll = () => {
    if (frame.current !== 0) return;
    // One state change per frame, however many scroll events the frame brings.
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = scrollerRef.current;
      if (el) setViewport((v) => (v.scrollTop === el.scrollTop ? v : { ...v, scrollTop: el.scrollTop }));
    });
  };
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const layout = useMemo(
    () => gridLayout(viewport.width, options.thumbSize, options.metaMode, entries.length),
    [viewport.width, options.thumbSize, options.metaMode, entries.length],
  );
  const [first, end] = visibleRange(layout, viewport.scrollTop, viewport.height || 800);
  const paths = useMemo(() => entries.map((e) => e.path), [entries]);

  // Scroll a newly focused card into view.
  useEffect(() => {
    const el = scrollerRef.current;
    if (!el || props.focused === null) return;
    const index = paths.indexOf(props.focused);
    if (index < 0) return;
    const box = cardBox(layout, index);
    if (box.top < el.scrollTop) el.scrollTo?.({ top: box.top - 8, behavior: "smooth" });
    else if (box.bottom > el.scrollTop + el.clientHeight)
      el.scrollTo?.({ top: box.bottom - el.clientHeight + 8, behavior: "smooth" });
    // Only a change of focus scrolls; a resize keeps the user's place.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.focused, paths]);

  const point = (event: React.PointerEvent) => {
    const rect = scrollerRef.current!.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top + scrollerRef.current!.scrollTop };
  };

  const onPointerDown = (event: React.PointerEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest(".library-card")) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const base = ctrl ? props.selection.paths : new Set<string>();
    if (!ctrl) props.onSelection({ paths: new Set(), anchor: props.selection.anchor });
    const p = point(event);
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    setMarquee({ startX: p.x, startY: p.y, x: p.x, y: p.y, base, active: false });
  };
  const onPointerMove = (event: React.PointerEvent) => {
    if (!marquee) return;
    const p = point(event);
    const active =
      marquee.active ||
      Math.abs(p.x - marquee.startX) >= MARQUEE_THRESHOLD_PX ||
      Math.abs(p.y - marquee.startY) >= MARQUEE_THRESHOLD_PX;
    const next = { ...marquee, x: p.x, y: p.y, active };
    setMarquee(next);
    if (!active) return;
    const box = marqueeBox(next);
    const chosen = new Set(next.base);
    for (let i = 0; i < paths.length; i++) if (boxesIntersect(box, cardBox(layout, i))) chosen.add(paths[i]);
    props.onSelection({ paths: chosen, anchor: props.selection.anchor });
  };
  const onPointerUp = () => setMarquee(null);

  const cards = [];
  for (let i = first; i < end; i++) {
    const entry = entries[i];
    cards.push(
      <Card
        key={entry.path}
        entry={entry}
        index={i}
        box={cardBox(layout, i)}
        layout={layout}
        options={options}
        store={props.store}
        requestSize={props.requestSize}
        selected={props.selection.paths.has(entry.path)}
        focused={props.focused === entry.path}
        renaming={props.renaming === entry.path}
        t={props.t}
        grid={props}
        paths={paths}
      />,
    );
  }
  return (
    <div
      ref={scrollerRef}
      className="library-scroller"
      style={props.hidden ? { display: "none" } : undefined}
      onScroll={onScroll}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      data-testid="library-grid"
    >
      <div className="library-grid" style={{ height: layout.totalHeight }}>
        {cards}
        {marquee?.active && <div className="library-marquee" style={boxStyle(marqueeBox(marquee))} />}
      </div>
    </div>
  );
}

function marqueeBox(m: Marquee): Box {
  return {
    left: Math.min(m.startX, m.x),
    top: Math.min(m.startY, m.y),
    right: Math.max(m.startX, m.x),
    bottom: Math.max(m.startY, m.y),
  };
}

function boxStyle(b: Box): React.CSSProperties {
  return { left: b.left, top: b.top, width: b.right - b.left, height: b.bottom - b.top };
}

type CardProps = {
  entry: CaptureEntry;
  index: number;
  box: Box;
  layout: GridLayout;
  options: LibraryViewOptions;
  store: LibraryStore;
  requestSize: number;
  selected: boolean;
  focused: boolean;
  renaming: boolean;
  t: Translate;
  grid: GridProps;
  paths: string[];
};

const Card = memo(function Card(props: CardProps) {
  const { entry, options, t, grid } = props;
  const key = thumbKey(entry.path, entry.modified_unix_ms, props.requestSize);
  const [thumb, setThumb] = useState<string | "error" | null>(() => props.store.thumbs.get(key) ?? null);
  useEffect(() => {
    props.store.lastThumbSize = props.requestSize;
    const cached = props.store.thumbs.get(key);
    if (cached !== undefined) {
      setThumb(cached);
      return;
    }
    let mounted = true;
    setThumb(null);
    invoke("get_thumbnail", { path: entry.path, maxSize: props.requestSize })
      .then((url) => {
        props.store.thumbs.set(key, url);
        if (mounted) setThumb(url);
      })
      .catch(() => mounted && setThumb("error"));
    return () => {
      mounted = false;
    };
    // The key holds the path, time and size the request depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const video = isVideoPath(entry.path);
  const gif = entry.file_name.toLowerCase().endsWith(".gif");
  const hint =
    options.libraryDblClick === "edit"
      ? t("library.card.openHintEdit")
      : options.libraryDblClick === "float"
        ? t("library.card.openHintFloat")
        : t("library.card.openHint");
  const details = formatDetails(entry);

  const onClick = (event: React.MouseEvent) => {
    grid.onFocus(entry.path);
    grid.onSelection(
      clickSelection(grid.selection, props.paths, props.index, {
        ctrl: event.ctrlKey || event.metaKey,
        shift: event.shiftKey,
      }),
    );
  };

  const onDragStart = (event: React.DragEvent) => {
    event.preventDefault();
    if (thumb === null || thumb === "error") return;
    grid.onFocus(entry.path);
    const order = dragOrder(entry.path, grid.selection.paths, props.paths);
    const names = order.map((p) => p.slice(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1));
    log(`[drag-order] grabbed=${entry.file_name} items=${names.join(",")}`);
    invoke("drag_icon_file", { path: entry.path })
      .then((icon) => dragService.startDrag({ item: order, icon }))
      .catch(() => {});
  };

  const className = ["library-card", props.selected ? "selected" : "", props.focused ? "focused" : ""].join(" ");
  return (
    <div
      className={className}
      style={{ transform: `translate(${props.box.left}px, ${props.box.top}px)`, width: props.layout.cardWidth }}
      data-path={entry.path}
      onClick={onClick}
      onDoubleClick={() => grid.onDoubleClick(entry.path)}
      onContextMenu={(event) => {
        event.preventDefault();
        grid.onContextMenu(entry.path, event.clientX, event.clientY);
      }}
    >
      <div className="library-thumb" style={{ height: props.layout.thumbHeight }} title={hint}>
        {thumb === null ? (
          <span className="library-thumb-wait">…</span>
        ) : thumb === "error" ? (
          <span className="library-thumb-error">{t("library.card.thumbError")}</span>
        ) : (
          <img src={thumb} alt="" draggable onDragStart={onDragStart} />
        )}
        {video && <span className="library-badge">{t("library.card.badgeVideo")}</span>}
        {gif && <span className="library-badge">GIF</span>}
        <div className="library-card-buttons" onClick={(e) => e.stopPropagation()}>
          <button type="button" title={video ? t("library.card.editVideo") : t("common.edit")} onClick={() => grid.onEdit(entry.path)}>
            ✎
          </button>
          <button type="button" title={t("library.card.copyToClipboard")} onClick={() => grid.onCopy(entry.path)}>
            ⧉
          </button>
          <button type="button" title={t("library.card.reveal")} onClick={() => grid.onReveal(entry.path)}>
            ⌕
          </button>
          <button type="button" className="danger" title={t("common.delete")} onClick={() => grid.onDelete(entry.path)}>
            🗑
          </button>
        </div>
        {options.hoverDetails && options.metaMode !== "full" && !props.renaming && (
          <div className="library-hover-details">
            {options.metaMode === "none" && <div className="library-name">{entry.file_name}</div>}
            <div>{details}</div>
          </div>
        )}
      </div>
      {props.renaming ? (
        <RenameField
          fileName={entry.file_name}
          onCommit={(text) => grid.onRenameCommit(entry.path, text)}
          onCancel={grid.onRenameCancel}
        />
      ) : (
        options.metaMode !== "none" && (
          <div className="library-meta">
            <div
              className="library-name"
              title={t("library.card.renameHint")}
              onClick={(e) => {
                e.stopPropagation();
                grid.onRenameStart(entry.path);
              }}
            >
              {entry.file_name}
            </div>
            {options.metaMode === "full" && <div className="library-details">{details}</div>}
          </div>
        )
      )}
    </div>
  );
});

/** The name editor in place: the name without its extension, which stays beside it. */
function RenameField(props: { fileName: string; onCommit(text: string): void; onCancel(): void }) {
  const { base, ext } = splitForRename(props.fileName);
  const [text, setText] = useState(base);
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit && renameTarget(text, props.fileName) !== null) props.onCommit(text);
    else props.onCancel();
  };
  return (
    <div className="library-rename" onClick={(e) => e.stopPropagation()}>
      <input
        ref={input}
        value={text}
        aria-invalid={renameTextInvalid(text)}
        className={renameTextInvalid(text) ? "invalid" : ""}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") finish(true);
          else if (e.key === "Escape") finish(false);
          e.stopPropagation();
        }}
        onBlur={() =>
          setTimeout(() => {
            if (document.hasFocus()) finish(false);
          }, 180)
        }
      />
      {ext !== "" && <span className="library-rename-ext">{ext}</span>}
    </div>
  );
}

type MenuActions = {
  rename(): void;
  edit(): void;
  openDefault(): void;
  pin(): void;
  copy(): void;
  copyPath(): void;
  reveal(): void;
  properties(): void;
  move(): void;
  convert(format: "png" | "jpeg" | "webp"): void;
  delete(): void;
};

function ContextMenu(props: {
  menu: Menu;
  t: Translate;
  options: LibraryViewOptions;
  selection: Selection;
  onClose(): void;
  onConvertOpen(open: boolean): void;
  actions: MenuActions;
}) {
  const { menu, t, actions } = props;
  const video = isVideoPath(menu.path);
  const many = props.selection.paths.size > 1 && props.selection.paths.has(menu.path);
  const item = (label: string, run: () => void, title?: string) => (
    <button
      type="button"
      role="menuitem"
      title={title}
      onClick={() => {
        props.onClose();
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <>
      <div
        className="library-menu-backdrop"
        onPointerDown={props.onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          props.onClose();
        }}
      />
      <div className="library-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
        {item(t("library.ctx.rename"), actions.rename)}
        {item(video ? t("library.card.editVideo") : t("common.edit"), actions.edit)}
        {!video && props.options.libraryDblClick !== "viewer" && item(t("library.ctx.openDefault"), actions.openDefault)}
        {!video && item(t("library.ctx.pinToScreen"), actions.pin, t("library.ctx.pinToScreenTitle"))}
        {video && item(t("library.ctx.play"), actions.openDefault)}
        {item(t("common.copy"), actions.copy)}
        {item(t("library.ctx.copyPath"), actions.copyPath)}
        {item(t("library.card.reveal"), actions.reveal)}
        {item(t("library.ctx.properties"), actions.properties)}
        {item(t("library.ctx.moveTo"), actions.move)}
        <div
          className="library-menu-sub"
          onPointerEnter={() => props.onConvertOpen(true)}
          onPointerLeave={() => props.onConvertOpen(false)}
        >
          <button type="button" role="menuitem">
            {t("library.ctx.convert")} ▸
          </button>
          {menu.convertOpen && (
            <div className="library-menu library-submenu" role="menu">
              {(
                [
                  ["PNG", "png"],
                  ["JPEG", "jpeg"],
                  ["WebP", "webp"],
                ] as const
              ).map(([label, format]) => (
                <span key={format}>{item(t("library.ctx.convertTo", { format: label }), () => actions.convert(format))}</span>
              ))}
            </div>
          )}
        </div>
        {item(many ? t("library.ctx.deleteSelected", { count: props.selection.paths.size }) : t("common.delete"), actions.delete)}
      </div>
    </>
  );
}

// The library's virtualised grid: only the rows in view are laid out, each
// card at a position computed from its index, with the marquee and the
// card's own buttons, thumbnail, drag-out and name editor.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { dragService, invoke } from "../shell/bridge";
import { allAvailable, gated } from "../shell/availability";
import { Icon } from "../shell/icons";
import { ACTION_CALLS, DRAG_OUT_CALLS, editCalls } from "./actionCalls";
import type { CaptureEntry } from "../shell/commands";
import type { Translate } from "../shell/i18n";
import { isVideoPath } from "../shell/filePaths";
import type { LibraryViewOptions } from "../shell/prefs";
import { formatDetails } from "./format";
import { cardBox, GRID_GAP_PX, gridLayout, visibleRange, type GridLayout } from "./gridLayout";
import {
  boxesIntersect,
  clickSelection,
  dragOrder,
  gridKeyTarget,
  MARQUEE_THRESHOLD_PX,
  renameTarget,
  renameTextForbidden,
  renameTextInvalid,
  splitForRename,
  type Box,
  type Selection,
} from "./selection";
import { loadThumbnail, type LibraryStore } from "./store";
import { thumbKey } from "./thumbnails";
import { stamp } from "./stamps";

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

export type GridProps = {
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

export function Grid(props: GridProps) {
  const { scrollerRef, entries, options } = props;
  const [viewport, setViewport] = useState({ width: 0, height: 0, scrollTop: 0 });
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const frame = useRef(0);
  stamp(`grid-render n=${entries.length}`);
  useLayoutEffect(() => stamp(`grid-commit n=${entries.length}`), [entries]);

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

  const layout = useMemo(
    () => gridLayout(viewport.width, options.thumbSize, options.metaMode, entries.length),
    [viewport.width, options.thumbSize, options.metaMode, entries.length],
  );
  const viewportHeight = viewport.height || 800;
  const [first, end] = visibleRange(layout, viewport.scrollTop, viewportHeight);
  const shown = useRef({ layout, viewportHeight, first, end });
  shown.current = { layout, viewportHeight, first, end };

  const onScroll = () => {
    markScrolling(scrollerRef.current, scrollEnd);
    if (frame.current !== 0) return;
    // At most one state change per frame, and none while the same cards stay
    // in range: most scroll steps move the grid without a render.
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = scrollerRef.current;
      if (!el) return;
      const now = shown.current;
      const [nextFirst, nextEnd] = visibleRange(now.layout, el.scrollTop, now.viewportHeight);
      if (nextFirst === now.first && nextEnd === now.end) return;
      setViewport((v) => (v.scrollTop === el.scrollTop ? v : { ...v, scrollTop: el.scrollTop }));
    });
  };
  const scrollEnd = useRef(0);
  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      clearTimeout(scrollEnd.current);
    },
    [],
  );
  const paths = useMemo(() => entries.map((e) => e.path), [entries]);
  // Cards read the grid's current handlers through one stable object, so a
  // scroll re-renders only the cards that come into view.
  const gridRef = useRef(props);
  gridRef.current = props;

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

  // The keyboard's way through the cards: arrows, Home and End move the
  // focus and select as a click would (Shift extends, Ctrl moves the focus
  // alone), Space toggles, Enter opens, the menu key and Shift+F10 open the
  // card's menu beside it.
  const keyFocus = useRef(false);
  const onKeyDown = (event: React.KeyboardEvent) => {
    if ((event.target as HTMLElement).closest("input, textarea, button")) return;
    const at = props.focused === null ? -1 : paths.indexOf(props.focused);
    const index = at < 0 ? null : at;
    const mods = { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey };
    const target = gridKeyTarget(event.key, index, paths.length, layout.columns);
    if (target !== null && !event.altKey) {
      keyFocus.current = true;
      // The engine shows no focus ring on a focus a script moved after a
      // click, so the grid marks that the keys lead now.
      event.currentTarget.setAttribute("data-keys", "");
      props.onFocus(paths[target]);
      if (!mods.ctrl || mods.shift) props.onSelection(clickSelection(props.selection, paths, target, mods));
    } else if (index === null) {
      return;
    } else if (event.key === " ") {
      props.onSelection(clickSelection(props.selection, paths, index, { ctrl: true, shift: false }));
    } else if (event.key === "Enter" && !mods.ctrl && !mods.shift) {
      props.onDoubleClick(paths[index]);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && mods.shift)) {
      const card = (event.currentTarget as HTMLElement).querySelector<HTMLElement>(`[data-index="${index}"]`);
      const rect = card?.getBoundingClientRect();
      props.onContextMenu(paths[index], rect ? rect.left + rect.width / 2 : 0, rect ? rect.top + rect.height / 2 : 0);
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };
  const tabStop = props.focused !== null && paths.includes(props.focused) ? props.focused : (paths[first] ?? null);

  // Keyed by file: a capture added at the top shifts every index, and cards
  // keyed by their place would each take the next entry and load its picture
  // into a new element, a load and decode per card and reload that the web
  // process kept.
  const cards = [];
  for (let i = first; i < end; i++) {
    const entry = entries[i];
    const box = cardBox(layout, i);
    cards.push(
      <Card
        key={entry.path}
        entry={entry}
        index={i}
        x={box.left}
        y={box.top}
        layout={layout}
        options={options}
        store={props.store}
        requestSize={props.requestSize}
        selected={props.selection.paths.has(entry.path)}
        focused={props.focused === entry.path}
        tabStop={tabStop === entry.path}
        keyFocus={keyFocus}
        renaming={props.renaming === entry.path}
        t={props.t}
        gridRef={gridRef}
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
      onKeyDown={onKeyDown}
      onMouseDown={(event) => {
        keyFocus.current = false;
        event.currentTarget.removeAttribute("data-keys");
      }}
      data-testid="library-grid"
    >
      <div
        className="library-grid"
        role="listbox"
        aria-multiselectable="true"
        aria-label={props.t("library.grid.label")}
        style={{ height: layout.totalHeight }}
      >
        {cards}
        {marquee?.active && <div className="library-marquee" style={boxStyle(marqueeBox(marquee))} />}
      </div>
    </div>
  );
}

export const SCROLL_SETTLE_MS = 150;

/**
 * Marks the scroller as scrolling until SCROLL_SETTLE_MS after its last step.
 * Without GPU layers every step repaints the pictures in view, and scaling
 * them smoothly is most of that work, so while the grid moves they are
 * scaled by the fastest filter and drawn smoothly again once it rests. The
 * class is set on the element itself: a render per step would cost more.
 */
function markScrolling(el: HTMLElement | null, timer: React.RefObject<number>): void {
  if (!el) return;
  el.classList.add("scrolling");
  clearTimeout(timer.current);
  timer.current = window.setTimeout(() => el.classList.remove("scrolling"), SCROLL_SETTLE_MS);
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
  x: number;
  y: number;
  layout: GridLayout;
  options: LibraryViewOptions;
  store: LibraryStore;
  requestSize: number;
  selected: boolean;
  focused: boolean;
  // The one card Tab reaches: the focused one, else the first in view.
  tabStop: boolean;
  // The focus moved by a key, so the card takes the page's focus too.
  keyFocus: React.RefObject<boolean>;
  renaming: boolean;
  t: Translate;
  gridRef: React.RefObject<GridProps>;
  paths: string[];
};

const Card = memo(function Card(props: CardProps) {
  const { entry, options, t } = props;
  // Read at event time: the card re-renders only when its own data changes.
  const grid = () => props.gridRef.current;
  const key = thumbKey(entry.path, entry.modified_unix_ms, props.requestSize);
  // A card's picture changes when its file is saved again or the card size
  // changes, so what it loaded is kept with the key it belongs to and never
  // shown for another.
  const [loaded, setLoaded] = useState<{ key: string; url: string | "error" } | null>(null);
  const thumb = loaded?.key === key ? loaded.url : (props.store.thumbs.get(key) ?? null);
  // Asked before the first paint of the card, not after it: the first screen
  // waits on these answers.
  useLayoutEffect(() => {
    props.store.lastThumbSize = props.requestSize;
    const cached = props.store.thumbs.get(key);
    if (cached !== undefined) {
      setLoaded({ key, url: cached });
      return;
    }
    let mounted = true;
    loadThumbnail(props.store, entry, props.requestSize)
      .then((url) => mounted && setLoaded({ key, url }))
      .catch(() => mounted && setLoaded({ key, url: "error" }));
    return () => {
      mounted = false;
    };
    // The key holds the path, time and size the request depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const element = useRef<HTMLDivElement>(null);
  // Also when the card comes into the range drawn after the grid scrolled to it.
  useEffect(() => {
    if (props.focused && props.keyFocus.current) element.current?.focus({ preventScroll: true });
  }, [props.focused, props.keyFocus]);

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
    grid().onFocus(entry.path);
    grid().onSelection(
      clickSelection(grid().selection, props.paths, props.index, {
        ctrl: event.ctrlKey || event.metaKey,
        shift: event.shiftKey,
      }),
    );
  };

  const onDragStart = (event: React.DragEvent) => {
    event.preventDefault();
    if (thumb === null || thumb === "error") return;
    grid().onFocus(entry.path);
    const order = dragOrder(entry.path, grid().selection.paths, props.paths);
    const names = order.map((p) => p.slice(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1));
    log(`[drag-order] grabbed=${entry.file_name} items=${names.join(",")}`);
    invoke("drag_icon_file", { path: entry.path })
      .then((icon) => dragService.startDrag({ item: order, icon }))
      .catch(() => {});
  };

  const canDragOut = allAvailable(DRAG_OUT_CALLS);
  const className = ["library-card", props.selected ? "selected" : "", props.focused ? "focused" : "", props.renaming ? "renaming" : ""].join(" ");
  // The card's box is fixed (its row's height), so it can be contained
  // strictly: a card that changes lays out and paints nothing around it.
  return (
    <div
      ref={element}
      className={className}
      role="option"
      aria-selected={props.selected}
      aria-label={entry.file_name}
      tabIndex={props.tabStop ? 0 : -1}
      data-index={props.index}
      style={{
        transform: `translate(${props.x}px, ${props.y}px)`,
        width: props.layout.cardWidth,
        height: props.layout.rowHeight - GRID_GAP_PX,
      }}
      data-path={entry.path}
      onClick={onClick}
      onFocus={(event) => {
        // Tab into the grid makes the card it reached the focused one.
        if (event.target === event.currentTarget && grid().focused !== entry.path) grid().onFocus(entry.path);
      }}
      onDoubleClick={() => grid().onDoubleClick(entry.path)}
      onContextMenu={(event) => {
        event.preventDefault();
        grid().onContextMenu(entry.path, event.clientX, event.clientY);
      }}
    >
      <div className="library-thumb" style={{ height: props.layout.thumbHeight }} title={hint}>
        {thumb === null ? (
          <span className="library-thumb-wait">…</span>
        ) : thumb === "error" ? (
          <span className="library-thumb-error">{t("library.card.thumbError")}</span>
        ) : (
          <img
            key={key}
            src={thumb}
            alt=""
            decoding="async"
            draggable={canDragOut}
            onDragStart={canDragOut ? onDragStart : (event) => event.preventDefault()}
          />
        )}
        {video && <span className="library-badge">{t("library.card.badgeVideo")}</span>}
        {gif && <span className="library-badge">GIF</span>}
        <div className="library-card-buttons" onClick={(e) => e.stopPropagation()}>
          <button type="button" {...gated(editCalls(video), { title: video ? t("library.card.editVideo") : t("common.edit") })} onClick={() => grid().onEdit(entry.path)}>
            <Icon name="pencil" size={15} />
          </button>
          <button type="button" {...gated(ACTION_CALLS.copy, { title: t("library.card.copyToClipboard") })} onClick={() => grid().onCopy(entry.path)}>
            <Icon name="copy" size={15} />
          </button>
          <button type="button" {...gated(ACTION_CALLS.reveal, { title: t("library.card.reveal") })} onClick={() => grid().onReveal(entry.path)}>
            <Icon name="folder" size={15} />
          </button>
          <button type="button" className="danger" {...gated(ACTION_CALLS.delete, { title: t("common.delete") })} onClick={() => grid().onDelete(entry.path)}>
            <Icon name="trash" size={15} />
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
          key={entry.path}
          t={t}
          fileName={entry.file_name}
          onCommit={(text) => grid().onRenameCommit(entry.path, text)}
          onCancel={() => grid().onRenameCancel()}
        />
      ) : (
        options.metaMode !== "none" && (
          <div className="library-meta">
            <div
              className="library-name"
              title={t("library.card.renameHint")}
              onClick={(e) => {
                e.stopPropagation();
                grid().onRenameStart(entry.path);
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

/** The name editor in place: the name without its extension, which stays
 * beside it. A name the file system cannot take says why under the field,
 * and Enter leaves it open to be mended rather than dropping it unsaid. */
function RenameField(props: { t: Translate; fileName: string; onCommit(text: string): void; onCancel(): void }) {
  const { base, ext } = splitForRename(props.fileName);
  const [text, setText] = useState(base);
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const forbidden = renameTextForbidden(text);
  const finish = (commit: boolean) => {
    if (done.current) return;
    if (commit && forbidden) return;
    done.current = true;
    if (commit && renameTarget(text, props.fileName) !== null) props.onCommit(text);
    else props.onCancel();
  };
  return (
    <div className="library-rename" onClick={(e) => e.stopPropagation()}>
      <div className="library-rename-row">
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
      {forbidden && (
        <div className="library-rename-why" role="alert">
          {props.t("library.rename.forbidden")}
        </div>
      )}
    </div>
  );
}


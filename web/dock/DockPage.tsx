import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { dragService, invoke, listen } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { Icon } from "../shell/icons";
import {
  FLASH_MS,
  REHOVER_DELAY_MS,
  REPORT_DELAY_MS,
  dockRequest,
  dropOutcome,
  shownCardRects,
  isTopCorner,
  normalizeCorner,
  type Corner,
} from "./dockLayout";
import "./dock.css";

export type DockCard = { id: number; thumb: string; label: string | null; kept?: boolean };
type DragFile = { file: string; icon: string };
/** What the drag-out service reports when the drag ends. */
type DragEnd = { result?: string; position?: { x: number; y: number } } | null | undefined;

const warn = (what: string) => (error: unknown) => console.warn(`[dock] ${what}:`, error);
const ignore = () => undefined;

/** The capture dock: the held captures as cards, newest first, each with copy, save, edit, delete, keep and drag-out. */
export function DockPage() {
  const t = useT();
  const [items, setItems] = useState<DockCard[]>([]);
  const [corner, setCorner] = useState<Corner>("bottom-left");
  const [hovered, setHovered] = useState<number | null>(null);
  const [flash, setFlash] = useState<{ id: number; text: string } | null>(null);
  const [kept, setKept] = useState<ReadonlySet<number>>(new Set());
  const dragFiles = useRef(new Map<number, DragFile>());
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const cardAdded = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const stack = useRef<HTMLDivElement>(null);

  const shownSize = useRef<{ width: number; height: number } | null>(null);
  // The card removal the back end's events reach, set once it is defined below.
  const removeRef = useRef<(id: number) => void>(() => {});

  // The window takes the pointer only on the cards it shows.
  const sendShape = useCallback(() => {
    const element = stack.current;
    const size = shownSize.current;
    if (!element || !size) return;
    const cards = Array.from(element.children, (card) => {
      const r = card.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    invoke("dock_set_shape", { rects: shownCardRects(cards, size.width, size.height) }).catch(ignore);
  }, []);

  const measure = useCallback(() => {
    const element = stack.current;
    if (!element || element.childElementCount === 0) {
      shownSize.current = null;
      invoke("hide_dock").catch(ignore);
      return;
    }
    const request = dockRequest(window.screen as unknown as Parameters<typeof dockRequest>[0], element.getBoundingClientRect().height);
    shownSize.current = { width: request.width, height: request.height };
    invoke("show_dock", request).catch(ignore);
    sendShape();
  }, [sendShape]);

  const report = useCallback((tag: string) => {
    invoke("dock_geom_report", {
      tag,
      sx: window.screenX,
      sy: window.screenY,
      iw: window.innerWidth,
      ih: window.innerHeight,
      dpr: window.devicePixelRatio,
    }).catch(ignore);
  }, []);

  useEffect(() => {
    invoke("get_settings")
      .then((settings) => setCorner(normalizeCorner((settings as { dock_corner?: unknown }).dock_corner)))
      .catch(ignore);
    const stops = [
      listen("dock-add", (card) => {
        cardAdded.current = true;
        setItems((list) => (list.some((c) => c.id === card.id) ? list : [card as DockCard, ...list]));
        // A card taken back after a crash comes with the mark it had.
        if (card.kept) setKept((set) => new Set(set).add(card.id));
      }),
      listen("dock-clear", () => {
        dragFiles.current.clear();
        setItems([]);
        setKept(new Set());
      }),
      listen("dock-remove", (id) => {
        if (typeof id === "number") removeRef.current(id);
      }),
      listen("dock-remeasure", () => measure()),
      listen("dock-shown", () => {
        requestAnimationFrame(() => report("raf"));
        setTimeout(() => report("400ms"), REPORT_DELAY_MS);
      }),
      listen("dock-config", (value) => setCorner(normalizeCorner(value))),
    ];
    return () => stops.forEach((stop) => stop());
  }, [measure, report]);

  useLayoutEffect(() => {
    measure();
    const element = scroller.current;
    if (element && cardAdded.current) element.scrollTop = isTopCorner(corner) ? element.scrollHeight : 0;
    cardAdded.current = false;
    sendShape();
  }, [items, corner, measure, sendShape]);

  useEffect(() => {
    const element = stack.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(element);
    return () => observer.disconnect();
  }, [measure]);

  const prefetch = useCallback((id: number) => {
    if (dragFiles.current.has(id)) return;
    invoke("dock_drag_file", { id })
      .then((file) => dragFiles.current.set(id, file as DragFile))
      .catch(ignore);
  }, []);

  const enter = (id: number) => {
    setHovered(id);
    prefetch(id);
  };

  const rehover = useCallback(() => {
    const at = pointer.current;
    const element = at ? document.elementFromPoint(at.x - window.screenX, at.y - window.screenY) : null;
    const card = element?.closest<HTMLElement>("[data-card-id]");
    const id = card ? Number(card.dataset.cardId) : null;
    setHovered(id);
    if (id !== null) prefetch(id);
  }, [prefetch]);

  const remove = useCallback(
    (id: number) => {
      dragFiles.current.delete(id);
      setItems((list) => list.filter((c) => c.id !== id));
      setKept((set) => {
        const next = new Set(set);
        next.delete(id);
        return next;
      });
      requestAnimationFrame(rehover);
      setTimeout(rehover, REHOVER_DELAY_MS);
    },
    [rehover],
  );
  removeRef.current = remove;

  const showFlash = (id: number, text: string) => {
    setFlash({ id, text });
    setTimeout(() => setFlash((current) => (current && current.id === id && current.text === text ? null : current)), FLASH_MS);
  };

  const copy = (id: number) =>
    invoke("dock_copy", { id }).then(() => showFlash(id, t("dock.tray.copied")), warn("copy"));
  const save = (id: number) => {
    const keep = kept.has(id);
    return invoke("dock_save", { id, keep }).then(() => (keep ? showFlash(id, t("dock.tray.saved")) : remove(id)), warn("save"));
  };
  // The back end takes the card away ("dock-remove") once the editor holds the picture.
  const edit = (id: number) => invoke("dock_edit", { id, keep: kept.has(id) }).catch(warn("edit"));
  const discard = (id: number) => invoke("dock_discard", { id }).catch(ignore).finally(() => remove(id));
  // The back end keeps the mark on disk, so a crash does not lose it.
  const toggleKeep = (id: number) => {
    const keep = !kept.has(id);
    setKept((set) => {
      const next = new Set(set);
      if (keep) next.add(id);
      else next.delete(id);
      return next;
    });
    invoke("dock_keep", { id, kept: keep }).catch(warn("keep"));
  };

  const dragOut = async (id: number, event: React.DragEvent) => {
    event.preventDefault();
    const file = dragFiles.current.get(id);
    if ((event.buttons & 1) === 0 && event.buttons !== 0) return;
    if (!file) return;
    const end = (await dragService.startDrag({ item: [file.file], icon: file.icon }).catch(() => null)) as DragEnd;
    if (!end || end.result !== "dropped" || !end.position) return;
    const spot = await invoke("dock_drag_drop_spot", {
      x: Math.round(end.position.x),
      y: Math.round(end.position.y),
    }).catch(() => "unknown");
    const outcome = dropOutcome(spot as string, kept.has(id));
    if (outcome === "refresh") dragFiles.current.delete(id);
    if (outcome === "consume") {
      invoke("dock_discard", { id }).catch(ignore);
      remove(id);
    }
  };

  return (
    <div
      ref={scroller}
      className="dock-scroller"
      onScroll={sendShape}
      onPointerMove={(e) => (pointer.current = { x: e.screenX, y: e.screenY })}
      onPointerLeave={() => (pointer.current = null)}
    >
      <div ref={stack} className={`dock-stack${isTopCorner(corner) ? " dock-stack-reversed" : ""}`} data-testid="dock-stack">
        {items.map((card) => {
          const isKept = kept.has(card.id);
          const isHovered = hovered === card.id;
          const flashing = flash?.id === card.id ? flash.text : null;
          return (
            <div
              key={card.id}
              className="dock-card"
              data-card-id={card.id}
              data-testid={`dock-card-${card.id}`}
              draggable
              onDragStart={(event) => void dragOut(card.id, event)}
              onPointerEnter={() => enter(card.id)}
              onPointerLeave={() => setHovered((h) => (h === card.id ? null : h))}
            >
              <img className="dock-thumb" src={card.thumb} alt="" draggable={false} onLoad={measure} />
              {flashing && <div className="dock-flash">{flashing}</div>}
              {!flashing && isHovered && (
                <div className="dock-hover" onDragStart={(e) => e.preventDefault()}>
                  <div className="dock-actions">
                    <button type="button" draggable={false} onClick={() => void copy(card.id)}>
                      {t("common.copy")}
                    </button>
                    <button type="button" draggable={false} onClick={() => void save(card.id)}>
                      {t("common.save")}
                    </button>
                  </div>
                  <button type="button" draggable={false} className="dock-delete" title={t("common.delete")} onClick={() => void discard(card.id)}>
                    <Icon name="trash" size={14} />
                  </button>
                  <button
                    type="button"
                    draggable={false}
                    className={`dock-keep${isKept ? " dock-keep-on" : ""}`}
                    title={isKept ? t("dock.tray.unpin") : t("dock.tray.pin")}
                    onClick={() => toggleKeep(card.id)}
                  >
                    <Icon name="pin" size={14} />
                  </button>
                  <button type="button" draggable={false} className="dock-edit" title={t("common.edit")} onClick={() => void edit(card.id)}>
                    <Icon name="pencil" size={14} />
                  </button>
                </div>
              )}
              {isKept && !isHovered && (
                <div className="dock-kept-badge">
                  <Icon name="pin" size={12} />
                </div>
              )}
              {card.label && !flashing && <div className="dock-label">{card.label}</div>}
            </div>
          );
        })}
      </div>
    </div>
  );
}

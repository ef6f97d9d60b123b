// The library's view options: each row writes its preference at once, and
// the library view follows through "ui-prefs-changed".
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Icon } from "../../shell/icons";
import {
  prefs,
  THUMB_SIZE_MAX,
  THUMB_SIZE_MIN,
  type LibraryViewOptions,
  type Pref,
  type SidebarPos,
  type SortKey,
} from "../../shell/prefs";
import { Backdrop } from "./Menu";
import { fitPopover, type PopoverFit } from "./model";

const THUMB_STEP = 4;
const THUMB_RESET = 232;

const SORT_LABELS: [SortKey, TranslationKey][] = [
  ["created", "app.sort.created"],
  ["modified", "app.sort.modified"],
  ["name", "app.sort.name"],
  ["size", "common.size"],
  ["area", "app.sort.area"],
];

function write<T>(pref: Pref<T>, value: T): void {
  try {
    pref.write(value);
  } catch {
    // A full storage keeps the old choice; the view stays as it was.
  }
}

function Row(props: { label: string; sub?: string; children: ReactNode }) {
  return (
    <div className="popover-row">
      <div className="popover-label">{props.label}</div>
      {props.sub && <div className="popover-sub">{props.sub}</div>}
      {props.children}
    </div>
  );
}

function Segments<T extends string | boolean>(props: {
  label: string;
  value: T;
  choices: [T, string][];
  onPick(value: T): void;
}) {
  return (
    <div className="seg-group" role="radiogroup" aria-label={props.label}>
      {props.choices.map(([value, label]) => (
        <button
          key={String(value)}
          type="button"
          role="radio"
          aria-checked={props.value === value}
          className={props.value === value ? "seg-btn active" : "seg-btn"}
          onClick={() => props.onPick(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function ViewOptions(props: { pos: SidebarPos; options: LibraryViewOptions }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [fit, setFit] = useState<PopoverFit | undefined>(undefined);
  const popover = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const o = props.options;
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  // Fitted below the title bar and inside the window, 8 px from each edge,
  // from where it opens before any move and its whole height.
  const moved = useRef({ dx: 0, dy: 0 });
  const measure = () => {
    const el = popover.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    const bar = document.querySelector(".titlebar")?.getBoundingClientRect().bottom ?? 0;
    const next = fitPopover(
      {
        left: rect.left - moved.current.dx,
        right: rect.right - moved.current.dx,
        bottom: rect.bottom - moved.current.dy,
        height: el.scrollHeight + el.offsetHeight - el.clientHeight,
      },
      { top: bar + 8, bottom: window.innerHeight - 8, left: 8, right: window.innerWidth - 8 },
    );
    moved.current = { dx: next.dx, dy: next.dy };
    setFit(next);
  };
  useLayoutEffect(() => {
    if (open) measure();
  }, [open, props.pos]);
  useEffect(() => {
    if (!open) return;
    // Esc closes it wherever the focus is, as an outside click does.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener("resize", measure);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  return (
    <div className="view-options-anchor">
      <button
        type="button"
        ref={button}
        className="tool-btn"
        title={t("app.library.viewOptions")}
        aria-label={t("app.library.viewOptions")}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Icon name="sliders" />
      </button>
      {open && (
        <>
          <Backdrop onClose={close} />
          <div
            ref={popover}
            className={`view-popover from-${props.pos}`}
            role="dialog"
            aria-label={t("app.library.viewOptions")}
            style={fit && { maxHeight: fit.maxHeight, transform: fit.dx || fit.dy ? `translate(${fit.dx}px, ${fit.dy}px)` : undefined }}
          >
            <Row label={t("app.view.thumbSize")}>
              <div className="popover-slider">
                <input
                  type="range"
                  aria-label={t("app.view.thumbSize")}
                  min={THUMB_SIZE_MIN}
                  max={THUMB_SIZE_MAX}
                  step={THUMB_STEP}
                  value={o.thumbSize}
                  onChange={(e) => write(prefs.thumbSize, Number(e.target.value))}
                  onDoubleClick={() => write(prefs.thumbSize, THUMB_RESET)}
                />
                <span className="popover-value">{o.thumbSize}px</span>
              </div>
            </Row>
            <Row label={t("app.view.sortOrder")}>
              <select
                aria-label={t("app.view.sortOrder")}
                value={o.sortKey}
                onChange={(e) => write(prefs.sortKey, e.target.value as SortKey)}
              >
                {SORT_LABELS.map(([key, label]) => (
                  <option key={key} value={key}>
                    {t(label)}
                  </option>
                ))}
              </select>
            </Row>
            <Row label={t("app.view.direction")}>
              <Segments
                label={t("app.view.directionGroup")}
                value={o.sortDir}
                choices={[
                  ["desc", t("app.view.desc")],
                  ["asc", t("app.view.asc")],
                ]}
                onPick={(v) => write(prefs.sortDir, v)}
              />
            </Row>
            <Row label={t("app.view.cardMeta")}>
              <Segments
                label={t("app.view.cardMetaGroup")}
                value={o.metaMode}
                choices={[
                  ["none", t("app.view.metaNone")],
                  ["name", t("common.name")],
                  ["full", t("common.details")],
                ]}
                onPick={(v) => write(prefs.metaMode, v)}
              />
            </Row>
            <Row label={t("app.view.hoverDetails")} sub={t("app.view.hoverDetailsSub")}>
              <Segments
                label={t("app.view.hoverDetailsGroup")}
                value={o.hoverDetails}
                choices={[
                  [true, t("app.view.show")],
                  [false, t("app.view.hide")],
                ]}
                onPick={(v) => write(prefs.hoverDetails, v)}
              />
            </Row>
            <Row label={t("app.view.dblClick")} sub={t("app.view.dblClickSub")}>
              <Segments
                label={t("app.view.dblClick")}
                value={o.libraryDblClick}
                choices={[
                  ["viewer", t("app.view.dblClickViewer")],
                  ["edit", t("app.view.dblClickEdit")],
                  ["float", t("app.view.dblClickFloat")],
                ]}
                onPick={(v) => write(prefs.libraryDblClick, v)}
              />
            </Row>
            <Row label={t("app.view.pinClose")} sub={t("app.view.pinCloseSub")}>
              <Segments
                label={t("app.view.pinClose")}
                value={o.pinOutsideClose}
                choices={[
                  ["dblclick", t("app.view.pinCloseDblClick")],
                  ["always", t("app.view.pinCloseAlways")],
                  ["never", t("app.view.pinCloseNever")],
                ]}
                onPick={(v) => write(prefs.pinOutsideClose, v)}
              />
            </Row>
            <Row label={t("app.view.searchBar")}>
              <Segments
                label={t("app.view.searchBarGroup")}
                value={o.searchVisible}
                choices={[
                  [true, t("app.view.show")],
                  [false, t("app.view.hide")],
                ]}
                onPick={(v) => write(prefs.searchVisible, v)}
              />
            </Row>
            <div className="popover-hint">{t("app.view.wheelHint")}</div>
          </div>
        </>
      )}
    </div>
  );
}

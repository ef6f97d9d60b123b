// The card's context menu, its items in their fixed order, kept inside the
// window and walked with the arrow keys.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Icon } from "../shell/icons";
import { placeSubmenu, useMenuKeys, usePlacedMenu } from "../shell/menuPlace";
import { isVideoPath } from "../shell/filePaths";
import type { LibraryViewOptions } from "../shell/prefs";
import { gated } from "../shell/availability";
import type { Translate } from "../shell/i18n";
import { ACTION_CALLS, editCalls } from "./actionCalls";
import type { MenuActions } from "./menuActions";
import type { Selection } from "./selection";

export type Menu = { path: string; x: number; y: number; convertOpen: boolean };

export function ContextMenu(props: {
  menu: Menu;
  t: Translate;
  options: LibraryViewOptions;
  selection: Selection;
  onClose(): void;
  onConvertOpen(open: boolean): void;
  actions: MenuActions;
}) {
  const { menu, t, actions } = props;
  const box = useRef<HTMLDivElement>(null);
  const place = usePlacedMenu(box, menu.x, menu.y);
  const onKeyDown = useMenuKeys(box);
  const convertRow = useRef<HTMLButtonElement>(null);
  // A press anywhere outside the menu closes it, on whatever it lands: a
  // click on another card must not leave this card's menu standing.
  const { onClose } = props;
  useEffect(() => {
    const outside = (event: Event) => {
      if (!box.current?.contains(event.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [onClose]);
  const video = isVideoPath(menu.path);
  const many = props.selection.paths.size > 1 && props.selection.paths.has(menu.path);
  const item = (label: string, action: keyof MenuActions, title?: string, run: () => void = actions[action] as () => void) => (
    <button
      type="button"
      role="menuitem"
      {...gated(action === "edit" ? editCalls(video) : ACTION_CALLS[action], { title })}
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
      <div className="library-menu" role="menu" ref={box} style={place} onKeyDown={onKeyDown}>
        {item(t("library.ctx.rename"), "rename")}
        {item(video ? t("library.card.editVideo") : t("common.edit"), "edit")}
        {!video && props.options.libraryDblClick !== "viewer" && item(t("library.ctx.openDefault"), "openDefault")}
        {!video && item(t("library.ctx.pinToScreen"), "pin", t("library.ctx.pinToScreenTitle"))}
        {video && item(t("library.ctx.play"), "openDefault")}
        {item(t("common.copy"), "copy")}
        {item(t("library.ctx.copyPath"), "copyPath")}
        {item(t("library.card.reveal"), "reveal")}
        {item(t("library.ctx.properties"), "properties")}
        {item(t("library.ctx.moveTo"), "move")}
        <div
          className="library-menu-sub"
          onPointerEnter={() => props.onConvertOpen(true)}
          onPointerLeave={() => props.onConvertOpen(false)}
        >
          <button
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={menu.convertOpen}
            ref={convertRow}
            onClick={() => props.onConvertOpen(true)}
            onKeyDown={(e) => {
              if (e.key !== "ArrowRight" && e.key !== "Enter" && e.key !== " ") return;
              e.preventDefault();
              props.onConvertOpen(true);
            }}
          >
            {t("library.ctx.convert")}
            <Icon name="chevronRight" size={14} />
          </button>
          {menu.convertOpen && (
            <ConvertMenu row={convertRow} onBack={() => props.onConvertOpen(false)}>
              {(
                [
                  ["PNG", "png"],
                  ["JPEG", "jpeg"],
                  ["WebP", "webp"],
                ] as const
              ).map(([label, format]) => (
                <span key={format}>{item(t("library.ctx.convertTo", { format: label }), "convert", undefined, () => actions.convert(format))}</span>
              ))}
            </ConvertMenu>
          )}
        </div>
        {item(many ? t("library.ctx.deleteSelected", { count: props.selection.paths.size }) : t("common.delete"), "delete")}
      </div>
    </>
  );
}

/** The format submenu: beside its row on the side with room, its keys its own; Left or Esc goes back to the row. */
function ConvertMenu(props: { row: React.RefObject<HTMLButtonElement | null>; onBack(): void; children: React.ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<React.CSSProperties>({});
  useLayoutEffect(() => {
    const row = props.row.current;
    const el = box.current;
    if (!row || !el) return;
    const r = row.getBoundingClientRect();
    const { side, shiftUp } = placeSubmenu(
      { left: r.left, right: r.right, top: r.top },
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setStyle(side === "right" ? { left: "100%", top: -shiftUp } : { left: "auto", right: "100%", top: -shiftUp });
  }, [props.row]);
  const walk = useMenuKeys(box);
  return (
    <div
      className="library-menu library-submenu"
      role="menu"
      ref={box}
      style={style}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft" || e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          props.onBack();
          return;
        }
        walk(e);
      }}
    >
      {props.children}
    </div>
  );
}


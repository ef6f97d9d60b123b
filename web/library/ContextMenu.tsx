// The card's context menu, its items in their fixed order.
import { isVideoPath } from "../shell/filePaths";
import type { LibraryViewOptions } from "../shell/prefs";
import { gated } from "../shell/availability";
import type { Translate } from "../shell/i18n";
import { ACTION_CALLS, editCalls } from "./actionCalls";
import type { Selection } from "./selection";

export type Menu = { path: string; x: number; y: number; convertOpen: boolean };

export type MenuActions = {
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
      <div className="library-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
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
                <span key={format}>{item(t("library.ctx.convertTo", { format: label }), "convert", undefined, () => actions.convert(format))}</span>
              ))}
            </div>
          )}
        </div>
        {item(many ? t("library.ctx.deleteSelected", { count: props.selection.paths.size }) : t("common.delete"), "delete")}
      </div>
    </>
  );
}

// A menu or popover over a transparent backdrop that closes it on a click.
// Menus take the focus on their first item and move it with the arrow keys,
// Home and End; Escape closes them and hands the focus back to their button.
import { useLayoutEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { Icon, type IconName } from "../../shell/icons";
import { menuFocusAfterKey } from "./model";

export function Backdrop({ onClose }: { onClose(): void }) {
  return <div className="popover-backdrop" data-testid="popover-backdrop" onMouseDown={onClose} />;
}

export function ActionMenu(props: {
  from: string;
  label: string;
  onClose(): void;
  returnFocusTo: RefObject<HTMLElement | null>;
  style?: CSSProperties;
  children: ReactNode;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const { onClose, returnFocusTo } = props;

  // Focused before the menu is first painted: arrow keys pressed as soon as
  // it shows must reach it, not the button under it.
  useLayoutEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not(:disabled)')?.focus();
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      returnFocusTo.current?.focus();
      return;
    }
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)') ?? [])];
    const next = menuFocusAfterKey(e.key, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (next === null) return;
    e.preventDefault();
    items[next].focus();
  };

  return (
    <>
      <Backdrop onClose={onClose} />
      <div
        ref={menu}
        className={`action-menu from-${props.from}`}
        role="menu"
        aria-label={props.label}
        style={props.style}
        onKeyDown={onKeyDown}
      >
        {props.children}
      </div>
    </>
  );
}

export function MenuButton(props: { icon?: IconName; label: string; title: string; disabled?: boolean; onRun(): void }) {
  return (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      title={props.title}
      disabled={props.disabled}
      onClick={props.onRun}
    >
      {props.icon && <Icon name={props.icon} size={16} />}
      <span>{props.label}</span>
    </button>
  );
}

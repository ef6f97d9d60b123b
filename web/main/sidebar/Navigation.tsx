// The navigation between the main window's views, with the image tools
// grouped in a menu beside their button.
import { useRef, useState } from "react";
import { useT } from "../../shell/i18n";
import { Icon } from "../../shell/icons";
import type { SidebarPos } from "../../shell/prefs";
import { ActionMenu, MenuButton } from "./Menu";
import { imageToolsMenuPlacement, isImageToolView, navItems, type MenuPlacement, type NavItem } from "./model";

export function Navigation(props: { pos: SidebarPos; view: string; switchView(view: string): void }) {
  const t = useT();
  const [menuAt, setMenuAt] = useState<MenuPlacement | null>(null);
  const group = useRef<HTMLButtonElement>(null);

  const item = (nav: NavItem) => (
    <button
      key={nav.view}
      type="button"
      className={props.view === nav.view ? "nav-item active" : "nav-item"}
      aria-current={props.view === nav.view ? "page" : undefined}
      title={t(nav.title)}
      onClick={() => props.switchView(nav.view)}
    >
      <Icon name={nav.icon} />
      <span className="nav-label">{t(nav.label)}</span>
    </button>
  );

  const openTools = () => {
    if (menuAt) return setMenuAt(null);
    const rect = group.current!.getBoundingClientRect();
    setMenuAt(imageToolsMenuPlacement(rect, props.pos, window.innerWidth, window.innerHeight));
  };

  return (
    <nav className="sidebar-nav">
      {navItems("before-tools").map(item)}
      <button
        ref={group}
        type="button"
        className={isImageToolView(props.view) ? "nav-item nav-group-btn active" : "nav-item nav-group-btn"}
        title={t("app.nav.imageToolsTitle")}
        aria-haspopup="menu"
        aria-expanded={menuAt !== null}
        onClick={openTools}
      >
        <Icon name="pencil" />
        <span className="nav-label">{t("app.nav.imageTools")}</span>
      </button>
      {menuAt && (
        <ActionMenu
          from={props.pos}
          label={t("app.nav.imageTools")}
          onClose={() => setMenuAt(null)}
          returnFocusTo={group}
          style={{ position: "fixed", ...menuAt }}
        >
          {navItems("image-tools").map((tool) => (
            <MenuButton
              key={tool.view}
              icon={tool.icon}
              label={t(tool.label)}
              title={t(tool.title)}
              onRun={() => {
                setMenuAt(null);
                props.switchView(tool.view);
              }}
            />
          ))}
        </ActionMenu>
      )}
      {navItems("after-tools").map(item)}
    </nav>
  );
}

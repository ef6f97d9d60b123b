// The main window's sidebar: capture area, navigation, the section of the
// current view and the collapse button. The root owns the view, the recorder
// flags and the replay requests; the sidebar changes the view only through
// `switchView`.
import type { ComponentType, Ref } from "react";
import { invoke } from "../../shell/bridge";
import { useT } from "../../shell/i18n";
import { Icon } from "../../shell/icons";
import { VIEWS, type SubfolderView } from "../views";
import type { SubfolderPickerProps } from "../../shell/viewProps";
import { CaptureArea } from "./CaptureArea";
import { collapseChevron, hasResizer, saveSlotButtons, type Chevron, type RecorderFlags } from "./model";
import { Navigation } from "./Navigation";
import { SidebarResizer } from "./SidebarResizer";
import type { SidebarState } from "./useSidebarState";
import { ViewOptions } from "./ViewOptions";
import { errorText } from "../../shell/errorText";
import { showError } from "../../shell/messageBox";
import { gated } from "../../shell/availability";

const CHEVRON_TURN: Record<Chevron, number> = { left: 0, up: 90, right: 180, down: 270 };

function DoubleChevron({ points }: { points: Chevron }) {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true"
      style={{ transform: `rotate(${CHEVRON_TURN[points]}deg)` }}>
      <path d="M11 17l-5-5 5-5M18 17l-5-5 5-5" />
    </svg>
  );
}

export type SidebarProps = {
  ref?: Ref<HTMLElement>;
  state: SidebarState;
  view: string;
  switchView(view: string): void;
  bumpReload(): void;
  libraryCount: number;
  flags: RecorderFlags;
  onReplaySave(): void;
  onReplayStop(): void;
  picker?: ComponentType<SubfolderPickerProps> | null;
};

export function Sidebar(props: SidebarProps) {
  const t = useT();
  const { state: s, view } = props;
  const classes = ["app-sidebar", `pos-${s.pos}`];
  if (s.compact) classes.push("compact");
  const Picker = props.picker ?? null;

  const picker = (target: SubfolderView, emptyHint?: string) =>
    Picker && (s.subfolderList.length > 0 || emptyHint !== undefined) ? (
      <Picker
        subfolders={s.subfolderList}
        selected={s.subfolders[target]}
        onSelect={(name) => s.selectSubfolder(target, name)}
        emptyHint={emptyHint}
      />
    ) : null;

  const slotButtons = saveSlotButtons(s.slots, t);
  const folderSection = VIEWS.find((v) => v.name === view)?.folderSection ?? null;

  return (
    <aside
      ref={props.ref}
      className={classes.join(" ")}
      style={hasResizer(s.pos, s.compact) ? { width: s.width } : undefined}
    >
      <CaptureArea
        pos={s.pos}
        compact={s.compact}
        flags={props.flags}
        replay={{ onSave: props.onReplaySave, onStop: props.onReplayStop }}
      />
      <Navigation pos={s.pos} view={view} switchView={props.switchView} />

      {view === "library" && (
        <section className="sidebar-section">
          <div className="sidebar-section-title">{t("app.library.count", { count: props.libraryCount })}</div>
          {slotButtons.length > 0 && (
            <div className="save-slot-row">
              <span className="save-slot-label">{t("app.library.saveTarget")}</span>
              {slotButtons.map((b) => (
                <button
                  key={b.slot}
                  type="button"
                  className={b.active ? "save-slot-btn active" : "save-slot-btn"}
                  aria-pressed={b.active}
                  title={b.title}
                  onClick={() => {
                    if (!b.active) void s.pickSlot(b.slot);
                  }}
                >
                  {b.label}
                </button>
              ))}
            </div>
          )}
          {picker("library")}
          <div className="sidebar-tools">
            <ViewOptions pos={s.pos} options={s.viewOptions} />
            <button
              type="button"
              className="tool-btn"
              title={t("app.library.reload")}
              aria-label={t("app.library.reload")}
              onClick={props.bumpReload}
            >
              <Icon name="refresh" />
            </button>
            <button
              type="button"
              className="tool-btn"
              {...gated("open_save_folder", { title: t("app.library.openFolder") })}
              aria-label={t("app.library.openFolder")}
              onClick={() =>
                invoke("open_save_folder").catch((error) =>
                  showError(t("app.library.openFolderFailed", { error: errorText(error) })),
                )
              }
            >
              <Icon name="folder" />
            </button>
          </div>
        </section>
      )}
      {folderSection && (
        <section className="sidebar-section">
          <div className="sidebar-section-title">{t(folderSection)}</div>
          {picker(view as SubfolderView, t("app.combine.emptyHint"))}
        </section>
      )}

      <button
        type="button"
        className={view === "library" ? "sidebar-collapse" : "sidebar-collapse alone"}
        title={s.compact ? t("app.nav.expand") : t("app.nav.collapse")}
        aria-label={s.compact ? t("app.nav.expand") : t("app.nav.collapse")}
        data-chevron={collapseChevron(s.pos, s.compact)}
        onClick={s.toggleCompact}
      >
        <DoubleChevron points={collapseChevron(s.pos, s.compact)} />
      </button>
      {hasResizer(s.pos, s.compact) && <SidebarResizer pos={s.pos} onWidth={s.setWidth} />}
    </aside>
  );
}

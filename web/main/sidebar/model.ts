// What the sidebar shows for a given state: the capture menu's items, the
// navigation, the save-slot buttons, the resizer's width rule and the menus'
// placement and keyboard movement. Pure, so the components stay thin.
import type { BackEndCall } from "../../shell/availability";
import type { CommandWithoutArgs } from "../../shell/commands";
import type { TranslationKey } from "../../shell/i18n";
import type { IconName } from "../../shell/icons";
import { SIDEBAR_WIDTH_MAX, SIDEBAR_WIDTH_MIN, type SidebarPos } from "../../shell/prefs";
import { VIEWS, type NavSlot, type ViewName } from "../views";

export type RecorderFlags = {
  videoEnabled: boolean;
  recording: boolean;
  standby: boolean;
  replay: boolean;
  /** A replay save is under way (asked for, or reported by the recorder). */
  replayBusy: boolean;
  replayStopping: boolean;
};

/** What a capture-menu item does: a back-end command, or the root's replay save or stop. */
export type CaptureAction =
  | { kind: "command"; command: CommandWithoutArgs; awaited: boolean }
  | { kind: "replay-save" }
  | { kind: "replay-stop" };

export type MenuItem = {
  id: string;
  icon: IconName;
  label: TranslationKey;
  title: TranslationKey;
  action: CaptureAction;
  disabled: boolean;
};

const command = (name: CommandWithoutArgs, awaited = true): CaptureAction => ({ kind: "command", command: name, awaited });

/** The main capture button: a region capture. */
export const REGION_CAPTURE: MenuItem = {
  id: "region",
  icon: "camera",
  label: "app.capture.region",
  title: "app.capture.regionTitle",
  action: command("start_region_capture_from_app"),
  disabled: false,
};

/** The items of the capture button's menu, in order. */
export function captureMenuItems(f: RecorderFlags): MenuItem[] {
  const items: MenuItem[] = [
    item("fullScreen", "app.capture.fullScreen", "app.capture.fullScreenTitle", command("capture_full_screen_from_app")),
    // The timed capture runs its countdown before it answers; nothing waits for it.
    item("timer", "app.capture.timer", "app.capture.timerTitle", command("start_timed_capture", false)),
    item("lastRegion", "app.capture.lastRegion", "app.capture.lastRegionTitle", command("capture_last_region")),
    item("scroll", "app.capture.scroll", "app.capture.scrollTitle", command("start_scroll_region_capture_from_app")),
  ];
  if (!f.videoEnabled) return items;
  const busy = f.recording || f.standby;
  if (!f.replay) {
    items.push(
      item(
        "video",
        f.recording ? "app.capture.videoStop" : f.standby ? "app.capture.videoStandbyCancel" : "app.capture.video",
        f.recording
          ? "app.capture.videoStopTitle"
          : f.standby
            ? "app.capture.videoStandbyCancelTitle"
            : "app.capture.videoTitle",
        command(busy ? "video_stop" : "start_video_capture_from_app"),
      ),
      item(
        "videoFullScreen",
        busy ? "app.capture.videoStop" : "app.capture.videoFullScreen",
        f.recording
          ? "app.capture.videoStopTitle"
          : f.standby
            ? "app.capture.videoStandbyCancelTitle"
            : "app.capture.videoFullScreenTitle",
        command("launcher_video_fullscreen"),
      ),
    );
  }
  if (!busy) {
    items.push(
      item("videoTimer", "app.capture.videoTimer", "app.capture.videoTimerTitle", command("start_video_timer_capture_from_app")),
      item("replayStart", "app.capture.replayStart", "app.capture.replayStartTitle", command("video_replay_start")),
    );
  }
  if (f.replay) {
    items.push(
      item("replaySave", "app.capture.replaySave", "app.capture.replaySaveTitle", { kind: "replay-save" },
        f.replayBusy || f.replayStopping),
      item("replayStop", "app.capture.replayStop", "app.capture.replayStopTitle", { kind: "replay-stop" }, f.replayStopping),
    );
  }
  return items;
}

const ICONS: Record<string, IconName> = {
  fullScreen: "monitor",
  timer: "stopwatch",
  lastRegion: "repeat",
  scroll: "pageDown",
  video: "video",
  videoFullScreen: "monitorDot",
  videoTimer: "videoClock",
  replayStart: "replay",
  replaySave: "replaySave",
  replayStop: "replayStop",
  extract: "letterT",
  translateRegion: "translate",
};

function item(id: string, label: TranslationKey, title: TranslationKey, action: CaptureAction, disabled = false): MenuItem {
  // A stop item shows the stop sign whichever recording it ends.
  const icon = label === "app.capture.videoStop" || label === "app.capture.videoStandbyCancel" ? "stopCircle" : ICONS[id];
  return { id, icon, label, title, action, disabled };
}

// The call each capture mode's overlay ends in, where the item's own command
// only opens the overlay.
const MODE_ENDS: Partial<Record<CommandWithoutArgs, BackEndCall>> = {
  start_scroll_region_capture_from_app: "scroll_capture",
  start_video_capture_from_app: "video_start_region",
  start_video_timer_capture_from_app: "video_start_region",
  start_ocr_region_capture_from_app: "ocr_region",
  start_translate_region_capture_from_app: "translate_region",
};

/** The back-end calls an item needs, from its press to its result. */
export function itemCalls(item: MenuItem): BackEndCall[] {
  const { action } = item;
  if (action.kind === "replay-save") return ["video_replay_save"];
  if (action.kind === "replay-stop") return ["video_replay_stop"];
  const end = MODE_ENDS[action.command];
  return end ? [action.command, end] : [action.command];
}

export const TEXT_MENU_ITEMS: MenuItem[] = [
  item("extract", "app.text.extract", "app.text.extractTitle", command("start_ocr_region_capture_from_app")),
  item(
    "translateRegion",
    "app.text.translateRegion",
    "app.text.translateRegionTitle",
    command("start_translate_region_capture_from_app"),
  ),
];

export type NavItem = { view: ViewName; icon: IconName; label: TranslationKey; title: TranslationKey };

/** The navigation buttons in one slot of the sidebar, in the views' order. */
export function navItems(slot: NavSlot): NavItem[] {
  return VIEWS.filter((v) => v.nav === slot).map((v) => ({ view: v.name, icon: v.icon, label: v.label, title: v.title }));
}

export function isImageToolView(view: string): boolean {
  return VIEWS.some((v) => v.name === view && v.nav === "image-tools");
}

export type SaveSlots = { active: number; dir2: string | null; dir3: string | null };

export type SlotButton = { slot: number; label: string; title: string; active: boolean };

/**
 * The save-slot row's buttons; none when only the main folder is set up, so
 * the row is left out.
 */
export function saveSlotButtons(slots: SaveSlots, t: (key: TranslationKey, p?: Record<string, unknown>) => string) {
  const dirs: [number, string | null][] = [
    [2, slots.dir2],
    [3, slots.dir3],
  ];
  const configured = dirs.filter((d): d is [number, string] => !!d[1]);
  if (configured.length === 0) return [];
  const buttons: SlotButton[] = [
    {
      slot: 1,
      label: t("app.library.slotMain"),
      title: `${t("app.library.slotMain")}: ${t("app.library.slotMainDir")}`,
      active: slots.active === 1,
    },
  ];
  for (const [slot, dir] of configured) {
    buttons.push({ slot, label: String(slot), title: `${t("app.library.slotName", { n: slot })}: ${dir}`, active: slots.active === slot });
  }
  return buttons;
}

/** The sidebar width for the pointer at `clientX`, measured from the sidebar's own window edge. */
export function resizedWidth(clientX: number, pos: SidebarPos, windowWidth: number): number {
  const raw = pos === "right" ? windowWidth - clientX : clientX;
  return Math.min(SIDEBAR_WIDTH_MAX, Math.max(SIDEBAR_WIDTH_MIN, raw));
}

/** The stored width and the resizer apply only to an expanded side bar. */
export function hasResizer(pos: SidebarPos, compact: boolean): boolean {
  return pos !== "bottom" && !compact;
}

export type Chevron = "left" | "right" | "up" | "down";

/** Where the collapse button's double chevron points: the way the sidebar would go. */
export function collapseChevron(pos: SidebarPos, compact: boolean): Chevron {
  if (pos === "bottom") return compact ? "up" : "down";
  if (pos === "left") return compact ? "right" : "left";
  return compact ? "left" : "right";
}

export type Rect = { left: number; right: number; top: number };
/** A fixed menu placement; `bottom` is measured from the window's bottom edge. */
export type MenuPlacement = { left?: number; right?: number; top?: number; bottom?: number };

/** Where the image-tools menu opens beside its group button. */
export function imageToolsMenuPlacement(button: Rect, pos: SidebarPos, windowWidth: number, windowHeight: number): MenuPlacement {
  if (pos === "left") return { left: button.right + 8, top: button.top - 4 };
  if (pos === "right") return { right: windowWidth - (button.left - 8), top: button.top - 4 };
  return { left: button.left, bottom: windowHeight - (button.top - 8) };
}

/** The focused menu item after a key, or null when the key does not move. */
export function menuFocusAfterKey(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (index + 1) % count;
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

/** The part of the window a popover may cover, in window coordinates. */
export type Room = { top: number; bottom: number; left: number; right: number };
/** How a popover is fitted: its height limit and how far it is moved from where it opened. */
export type PopoverFit = { maxHeight: number; dx: number; dy: number };

/**
 * The view-options popover fitted into `room`. It opens upward from its
 * bottom edge beside the button; where it would run over the room's top it
 * is moved down, where it runs past a side it is moved in, and when it is
 * taller than the room it takes the room's height and scrolls.
 */
export function fitPopover(box: { left: number; right: number; bottom: number; height: number }, room: Room): PopoverFit {
  const maxHeight = Math.max(0, Math.min(box.height, room.bottom - room.top));
  const top = box.bottom - maxHeight;
  const dy = top < room.top ? room.top - top : box.bottom > room.bottom ? room.bottom - box.bottom : 0;
  const dx = box.right > room.right ? Math.max(room.right - box.right, room.left - box.left) : box.left < room.left ? room.left - box.left : 0;
  return { maxHeight, dx, dy };
}

// The edge launcher's actions and the geometry of its fan of buttons, shared
// by the launcher's own page and the settings card that previews it.
import type { CommandName } from "./commands";
import type { TranslationKey } from "./i18n";

export const LAUNCHER_INNER_SLOTS = 3;
export const LAUNCHER_OUTER_SLOTS = 6;

export type EdgeLauncherAction = {
  key: string;
  title: TranslationKey;
  group: TranslationKey;
  /**
   * What a press sends. `edge_toggle` is sent with the action's key; the
   * folder choice has no command of its own: the page asks for a folder and
   * hands it to `set_save_dir`.
   */
  command: CommandName | null;
};

const capture = "misc.launcherGroup.capture";
const open = "misc.launcherGroup.open";
const toggle = "misc.launcherGroup.toggle";
const format = "misc.launcherGroup.format";

/** Every action, in the launcher's order; the first is its fixed centre. */
export const EdgeLauncherActions: readonly EdgeLauncherAction[] = [
  { key: "app", title: "misc.launcher.app", group: capture, command: "open_main_window" },
  { key: "region", title: "misc.launcher.region", group: capture, command: "start_region_capture_from_app" },
  { key: "ocr", title: "misc.launcher.ocr", group: capture, command: "start_ocr_region_capture_from_app" },
  { key: "full", title: "misc.launcher.full", group: capture, command: "capture_full_screen_from_app" },
  { key: "scroll", title: "misc.launcher.scroll", group: capture, command: "start_scroll_region_capture_from_app" },
  { key: "last", title: "misc.launcher.last", group: capture, command: "capture_last_region_from_launcher" },
  { key: "timer", title: "misc.launcher.timer", group: capture, command: "start_timed_capture" },
  { key: "translate", title: "misc.launcher.translate", group: capture, command: "start_translate_region_capture_from_app" },
  { key: "video", title: "misc.launcher.video", group: capture, command: "launcher_video_toggle" },
  { key: "video_fullscreen", title: "misc.launcher.videoFullScreen", group: capture, command: "launcher_video_fullscreen" },
  { key: "video_replay", title: "misc.launcher.videoReplay", group: capture, command: "launcher_replay_toggle" },
  { key: "video_replay_save", title: "misc.launcher.videoReplaySave", group: capture, command: "launcher_replay_save" },
  { key: "video_timer", title: "misc.launcher.videoTimer", group: capture, command: "start_video_timer_capture_from_app" },
  { key: "clip", title: "misc.launcher.clip", group: open, command: "open_clip_popup" },
  { key: "templates", title: "misc.launcher.templates", group: open, command: "open_clip_popup_templates" },
  { key: "templates_edit", title: "misc.launcher.templatesEdit", group: open, command: "open_templates_editor" },
  { key: "settings", title: "misc.launcher.settings", group: open, command: "open_settings" },
  { key: "open_folder", title: "misc.launcher.openFolder", group: open, command: "open_save_folder" },
  { key: "pick_folder", title: "misc.launcher.pickFolder", group: open, command: null },
  { key: "cycle_save_slot", title: "misc.launcher.cycleSaveSlot", group: toggle, command: "cycle_save_slot" },
  { key: "toggle_dock", title: "misc.launcher.toggleDock", group: toggle, command: "edge_toggle" },
  { key: "toggle_rename", title: "misc.launcher.toggleRename", group: toggle, command: "edge_toggle" },
  { key: "toggle_toast", title: "misc.launcher.toggleToast", group: toggle, command: "edge_toggle" },
  { key: "toggle_sync", title: "misc.launcher.toggleSync", group: toggle, command: "edge_toggle" },
  { key: "format_jpg", title: "misc.launcher.formatJpg", group: format, command: "edge_toggle" },
  { key: "format_png", title: "misc.launcher.formatPng", group: format, command: "edge_toggle" },
  { key: "format_webp", title: "misc.launcher.formatWebp", group: format, command: "edge_toggle" },
  { key: "format_bmp", title: "misc.launcher.formatBmp", group: format, command: "edge_toggle" },
  { key: "format_gif", title: "misc.launcher.formatGif", group: format, command: "edge_toggle" },
  { key: "format_tiff", title: "misc.launcher.formatTiff", group: format, command: "edge_toggle" },
];

export function launcherAction(key: string): EdgeLauncherAction | undefined {
  return EdgeLauncherActions.find((a) => a.key === key);
}

export type LauncherBubble = { key: string; ring: 1 | 2 | 3; x: number; y: number; r: number; labelY: number };
export type LauncherFan = { width: number; height: number; fontSize: number; bubbles: LauncherBubble[] };

// Sizes at full scale. The canvas leaves room for the third ring's labels
// whichever edge or corner the launcher sits at.
const WIDTH = 490;
const HEIGHT = 262;
const EDGE_X = 34;
const EDGE_Y = 31;
const RING2 = 94;
const RING3 = 178;
const CENTRE_R = 23;
const BUBBLE_R = 19;
// Labels stand on the side away from the screen edge: under the bubble at
// the top, over it at the bottom (baseline distances from the bubble's edge).
const LABEL_BELOW = 15;
const LABEL_ABOVE = 5;
const FONT = 13;

/**
 * The fan as drawn: the centre at the launcher's edge or corner, the second
 * ring around it and the third ring of `open`, opening into the screen.
 * Positions other than the six known ones count as top-center.
 */
export function launcherFan(position: string, inner: readonly string[], third: readonly string[], scale = 0.7): LauncherFan {
  const [vertical, horizontal] = /^(top|bottom)-(left|right|center)$/.test(position) ? position.split("-") : ["top", "center"];
  // The direction the fan opens to, in degrees (0 = right, 90 = down).
  const facing =
    horizontal === "center" ? (vertical === "top" ? 90 : 270) : vertical === "top" ? (horizontal === "left" ? 45 : 135) : horizontal === "left" ? 315 : 225;
  const spread = horizontal === "center" ? 150 : 80;
  const cx = horizontal === "left" ? EDGE_X : horizontal === "right" ? WIDTH - EDGE_X : WIDTH / 2;
  const cy = vertical === "top" ? EDGE_Y : HEIGHT - EDGE_Y;
  const on = (radius: number, count: number, i: number) => {
    const degrees = facing - spread / 2 + (count === 1 ? spread / 2 : (spread * i) / (count - 1));
    const angle = (degrees * Math.PI) / 180;
    return { x: cx + radius * Math.cos(angle), y: cy + radius * Math.sin(angle) };
  };
  const bubble = (key: string, ring: 1 | 2 | 3, x: number, y: number): LauncherBubble => {
    const r = ring === 1 ? CENTRE_R : BUBBLE_R;
    const labelY = vertical === "top" ? y + r + LABEL_BELOW : y - r - LABEL_ABOVE;
    return { key, ring, x: x * scale, y: y * scale, r: r * scale, labelY: labelY * scale };
  };
  return {
    width: WIDTH * scale,
    height: HEIGHT * scale,
    fontSize: FONT * scale,
    bubbles: [
      ...third.map((key, i) => {
        const p = on(RING3, third.length, i);
        return bubble(key, 3, p.x, p.y);
      }),
      ...inner.map((key, i) => {
        const p = on(RING2, inner.length, i);
        return bubble(key, 2, p.x, p.y);
      }),
      bubble("app", 1, cx, cy),
    ],
  };
}

// The launcher page's fan: the sectors of its three rings around the point
// where the window touches the screen edge or corner, which actions are
// disabled or shown in their "stop" form, where the tooltip goes, and how a
// configuration from the back end is taken in.
import { launcherAction } from "../shell/edgeLauncher";
import type { IconName } from "../shell/icons";
import type { TranslationKey } from "../shell/i18n";

export type FanGeometry = { width: number; height: number; px: number; py: number; a0: number; sweep: number };

const GEOMETRY: Readonly<Record<string, FanGeometry>> = {
  "top-left": { width: 230, height: 230, px: 0, py: 0, a0: 0, sweep: 90 },
  "top-right": { width: 230, height: 230, px: 230, py: 0, a0: 90, sweep: 90 },
  "bottom-right": { width: 230, height: 230, px: 230, py: 230, a0: 180, sweep: 90 },
  "bottom-left": { width: 230, height: 230, px: 0, py: 230, a0: 270, sweep: 90 },
  "top-center": { width: 300, height: 150, px: 150, py: 0, a0: 0, sweep: 180 },
  "bottom-center": { width: 300, height: 150, px: 150, py: 150, a0: 180, sweep: 180 },
};

/** The box and fan of a position; an unknown one is the top centre. */
export function fanGeometry(position: string): FanGeometry {
  return GEOMETRY[position] ?? GEOMETRY["top-center"];
}

/** Corners draw every radius and icon 1.3 times larger. */
export function fanScale(position: string): number {
  return position.endsWith("-left") || position.endsWith("-right") ? 1.3 : 1;
}

export const RING2_MAX = 3;
export const RING3_MAX = 6;

export type Sector = {
  key: string;
  ring: 1 | 2 | 3;
  a1: number;
  a2: number;
  r1: number;
  r2: number;
  /** The icon's centre and size. */
  icon: { x: number; y: number; size: number };
};

const rad = (degrees: number) => (degrees * Math.PI) / 180;
const at = (g: FanGeometry, angle: number, r: number) => ({ x: g.px + r * Math.cos(rad(angle)), y: g.py + r * Math.sin(rad(angle)) });

/** The SVG path of the ring sector a1..a2 between radii r1 and r2. */
export function sectorPath(g: FanGeometry, a1: number, a2: number, r1: number, r2: number): string {
  const p1 = at(g, a1, r1);
  const p2 = at(g, a1, r2);
  const p3 = at(g, a2, r2);
  const p4 = at(g, a2, r1);
  const f = (n: number) => Number(n.toFixed(3));
  return `M ${f(p1.x)} ${f(p1.y)} L ${f(p2.x)} ${f(p2.y)} A ${r2} ${r2} 0 0 1 ${f(p3.x)} ${f(p3.y)} L ${f(p4.x)} ${f(p4.y)} A ${r1} ${r1} 0 0 0 ${f(p1.x)} ${f(p1.y)} Z`;
}

/** The first `limit` keys the action table knows. */
export function knownKeys(keys: readonly string[], limit: number): string[] {
  return keys.filter((key) => launcherAction(key) !== undefined).slice(0, limit);
}

/** Every sector drawn: the core, ring 2 and the ring 3 of `open` (the ring-2 key under the pointer). */
export function fanSectors(
  position: string,
  inner: readonly string[],
  outer: Readonly<Record<string, readonly string[]>>,
  open: string | null,
): Sector[] {
  const g = fanGeometry(position);
  const k = fanScale(position);
  const ring = (keys: string[], ringNo: 2 | 3, r1: number, r2: number, iconR: number, size: number): Sector[] =>
    keys.map((key, i) => {
      const step = g.sweep / keys.length;
      const a1 = g.a0 + i * step;
      return { key, ring: ringNo, a1, a2: a1 + step, r1: r1 * k, r2: r2 * k, icon: { ...at(g, a1 + step / 2, iconR * k), size: Math.round(size * k) } };
    });
  const core: Sector = {
    key: "app",
    ring: 1,
    a1: g.a0,
    a2: g.a0 + g.sweep,
    r1: 0,
    r2: 24 * k,
    icon: { ...at(g, g.a0 + g.sweep / 2, 12 * k), size: Math.round(15 * k) },
  };
  const second = knownKeys(inner, RING2_MAX);
  const third = open !== null && second.includes(open) ? knownKeys(outer[open] ?? [], RING3_MAX) : [];
  return [core, ...ring(second, 2, 24, 80, 52, 19), ...ring(third, 3, 80, 146, 113, 17)];
}

export type LauncherStates = { replay?: boolean; recording?: boolean };

type Rule = { requires?: "replay" | "notReplay"; active?: { state: keyof LauncherStates; title: TranslationKey; icon: IconName } };
const stopRecording = { state: "recording", title: "misc.launcher.videoStop", icon: "stopCircle" } as const;
const RULES: Readonly<Record<string, Rule>> = {
  video: { requires: "notReplay", active: stopRecording },
  video_fullscreen: { requires: "notReplay", active: stopRecording },
  video_replay: { active: { state: "replay", title: "misc.launcher.videoReplayStop", icon: "replayStop" } },
  video_replay_save: { requires: "replay" },
};

export function actionDisabled(key: string, states: LauncherStates): boolean {
  const requires = RULES[key]?.requires;
  if (requires === "notReplay") return states.replay === true;
  if (requires === "replay") return states.replay !== true;
  return false;
}

const ICONS: Readonly<Record<string, IconName>> = {
  app: "picture",
  region: "camera",
  ocr: "letterT",
  full: "monitor",
  scroll: "pageDown",
  last: "repeat",
  timer: "stopwatch",
  translate: "translate",
  video: "video",
  video_fullscreen: "monitorDot",
  video_replay: "replay",
  video_replay_save: "replaySave",
  video_timer: "videoClock",
  clip: "clipboard",
  templates: "pageLines",
  templates_edit: "pencil",
  settings: "gear",
  open_folder: "folder",
  pick_folder: "folder",
  cycle_save_slot: "refresh",
  toggle_dock: "pictures",
  toggle_rename: "tag",
  toggle_toast: "picture",
  toggle_sync: "refresh",
};

const FORMAT_TEXT: Readonly<Record<string, string>> = {
  format_jpg: "JPG",
  format_png: "PNG",
  format_webp: "WebP",
  format_bmp: "BMP",
  format_gif: "GIF",
  format_tiff: "TIFF",
};

/** What a sector shows: its title key and either an icon or a text (the formats). */
export function actionLook(key: string, states: LauncherStates): { title: TranslationKey; icon: IconName | null; text: string | null } {
  const action = launcherAction(key);
  const active = RULES[key]?.active;
  if (active && states[active.state] === true) return { title: active.title, icon: active.icon, text: null };
  return { title: action ? action.title : "misc.launcher.app", icon: FORMAT_TEXT[key] ? null : (ICONS[key] ?? "picture"), text: FORMAT_TEXT[key] ?? null };
}

/** A quick toggle: its press flips a setting and the fan stays open. */
export function isToggle(key: string): boolean {
  return launcherAction(key)?.command === "edge_toggle";
}

export type EdgeConfig = {
  position: string;
  inner: string[];
  outer: Record<string, string[]>;
  toggles: Record<string, boolean>;
  states: LauncherStates;
  theme: string | null;
};

export const INITIAL_CONFIG: EdgeConfig = {
  position: "top-center",
  inner: ["region", "ocr"],
  outer: { region: ["full", "scroll", "last", "timer"], ocr: ["translate", "clip", "templates"] },
  toggles: {},
  states: {},
  theme: null,
};

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** Takes in what is present of a payload; missing or ill-typed members keep the current values. */
export function applyConfig(current: EdgeConfig, payload: unknown): EdgeConfig {
  if (!isObject(payload)) return current;
  const next = { ...current };
  if (typeof payload.position === "string") next.position = payload.position;
  if (Array.isArray(payload.inner)) next.inner = payload.inner.filter((k): k is string => typeof k === "string");
  if (isObject(payload.outer)) next.outer = payload.outer as Record<string, string[]>;
  if (isObject(payload.toggles)) next.toggles = payload.toggles as Record<string, boolean>;
  if (isObject(payload.states)) next.states = payload.states as LauncherStates;
  if (typeof payload.theme === "string") next.theme = payload.theme;
  return next;
}

/** The `edge_config` answer: JSON text, or a bare position string. */
export function parseConfigAnswer(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return { position: text };
  }
}

export type TipPlacement = { x: number; y: number; rect: [number, number, number, number] };

/**
 * Where the tooltip's centre goes, and the box the back end adds to the
 * window's outline; null (hidden) until the window has grown to the fan's box.
 */
export function placeTooltip(input: {
  position: string;
  expanded: boolean;
  anchor: { x: number; y: number } | null;
  title: string | null;
  core: boolean;
  page: { width: number; height: number };
  box: { left: number; top: number };
  size: { width: number; height: number } | null;
}): TipPlacement | null {
  const g = fanGeometry(input.position);
  if (!input.expanded || !input.anchor || !input.title) return null;
  if (input.page.width < g.width || input.page.height < g.height) return null;
  const r = (input.core ? 80 : 146) * fanScale(input.position);
  const cx = input.box.left + g.px;
  const cy = input.box.top + g.py;
  const dx = input.anchor.x - cx;
  const dy = input.anchor.y - cy;
  const length = Math.hypot(dx, dy) || 1;
  const ux = dx / length;
  const uy = dy / length;
  const w = input.size?.width ?? 80;
  const h = input.size?.height ?? 20;
  const distance = r + 8 + (Math.abs(ux) * w) / 2 + (Math.abs(uy) * h) / 2;
  const pw = input.page.width || 9999;
  const ph = input.page.height || 9999;
  const x = Math.min(Math.max(cx + distance * ux, 4 + w / 2), pw - 4 - w / 2);
  const y = Math.min(Math.max(cy + distance * uy, 4 + h / 2), ph - 4 - h / 2);
  return { x, y, rect: [x - w / 2 - 2, y - h / 2 - 2, x + w / 2 + 2, y + h / 2 + 2] };
}

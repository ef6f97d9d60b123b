// What the main window's update notices and the settings' updater pane share:
// the check, the install with its percent, the record of an install that may
// not have finished, and the version and address rules.
import { Channel, invoke, updaterService, type UpdateDownloadEvent, type UpdateInfo } from "./bridge";
import type { Lang } from "./i18n";

export type UpdateOffer = { version: string; notes: string };

export const PENDING_UPDATE_KEY = "ov.update.pending";
const PENDING_MAX_AGE_MS = 720 * 3_600_000;
export const SITE_ROOT = "https://quenlow.com/";
export const DOWNLOAD_PAGE = `${SITE_ROOT}orvane/download/`;

export async function checkForUpdate(lang: Lang): Promise<UpdateOffer | null> {
  const info: UpdateInfo | null = await updaterService.check({ "Accept-Language": lang === "en" ? "en" : "ja" });
  return info ? { version: info.version, notes: info.body ?? "" } : null;
}

/** Counts a download's steps into a percent: at most 99 until it finished; 0 throughout when the size is unknown. */
export function percentCounter(report: (percent: number) => void): (event: UpdateDownloadEvent) => void {
  let total = 0;
  let received = 0;
  return (message) => {
    if (message.event === "Started") {
      total = message.data.contentLength || 0;
      report(0);
    } else if (message.event === "Progress") {
      received += message.data.chunkLength;
      if (total > 0) report(Math.min(99, Math.round((received / total) * 100)));
    } else if (message.event === "Finished") {
      report(100);
    }
  };
}

export async function installUpdate(offer: UpdateOffer, onPercent: (percent: number) => void): Promise<void> {
  recordPendingUpdate(offer.version);
  await invoke("sync_stop_for_update").catch(() => undefined);
  const channel = new Channel<UpdateDownloadEvent>(percentCounter(onPercent));
  try {
    await updaterService.downloadAndInstall(channel);
  } finally {
    channel.close();
  }
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function recordPendingUpdate(version: string, now = Date.now()): void {
  try {
    storage()?.setItem(PENDING_UPDATE_KEY, JSON.stringify({ target: version, ts: now }));
  } catch {
    // Without storage no record is kept.
  }
}

export function clearPendingUpdate(): void {
  try {
    storage()?.removeItem(PENDING_UPDATE_KEY);
  } catch {
    // Nothing to remove then.
  }
}

/** The target of an install that did not finish, or null; a finished or stale record is removed. */
export function readPendingUpdate(running: string, now = Date.now()): string | null {
  try {
    const text = storage()?.getItem(PENDING_UPDATE_KEY);
    if (!text) return null;
    const record = JSON.parse(text) as { target?: unknown; ts?: unknown };
    const target = typeof record?.target === "string" ? record.target : "";
    const stale = typeof record?.ts === "number" && now - record.ts > PENDING_MAX_AGE_MS;
    if (!target || isVersionAtLeast(running, target) || stale) {
      clearPendingUpdate();
      return null;
    }
    return target;
  } catch {
    return null;
  }
}

/** Compares the first three parts by their leading digits; a part that is no number makes the answer true. */
export function isVersionAtLeast(a: string, b: string): boolean {
  const parts = (v: string) => v.split(".").map((p) => (/^\d+/.test(p) ? parseInt(p, 10) : NaN));
  const x = parts(a);
  const y = parts(b);
  if ([...x, ...y].some(Number.isNaN)) return true;
  for (let i = 0; i < 3; i++) {
    const p = x[i] ?? 0;
    const q = y[i] ?? 0;
    if (p !== q) return p > q;
  }
  return true;
}

export type DialogMode = "ask" | "downloading" | "ready" | "error";

/** What a daily re-check does with a new offer, given what the root shows. */
export function recheckDecision(
  version: string,
  dialog: { shown: string | null; mode: DialogMode },
  dismissed: string | null,
): { show: "nothing" | "dialog" | "banner"; notify: boolean } {
  const notify = version !== dismissed;
  if (dialog.shown !== null && dialog.mode !== "ask") return { show: "nothing", notify: false };
  if (dialog.shown !== null) return { show: dialog.shown === version ? "nothing" : "dialog", notify };
  return { show: "banner", notify };
}

/** An address on the maker's site in the page language: English pages live under "en/". */
export function localizeSiteUrl(url: string, lang: Lang): string {
  if (lang !== "en" || !url.startsWith(SITE_ROOT)) return url;
  const rest = url.slice(SITE_ROOT.length);
  return rest.startsWith("en/") ? url : `${SITE_ROOT}en/${rest}`;
}

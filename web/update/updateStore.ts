// The main window's update state: the kept offer, the dialog and its mode,
// the banner, the version put off with "Later", the notice of an install that
// did not finish, and the checks that fill them (6 s after the window opens,
// then daily on an hourly tick, and from the tray).
import {
  clearPendingUpdate,
  DOWNLOAD_PAGE,
  localizeSiteUrl,
  readPendingUpdate,
  recheckDecision,
  type DialogMode,
  type UpdateOffer,
} from "../shell/update";
import type { Lang } from "../shell/i18n";

export const FIRST_CHECK_MS = 6_000;
export const TICK_MS = 3_600_000;
export const RECHECK_MS = 86_400_000;

export type UpdateRootState = {
  offer: UpdateOffer | null;
  dialog: UpdateOffer | null;
  mode: DialogMode;
  percent: number;
  banner: string | null;
  dismissed: string | null;
  interrupted: string | null;
  lastCheckAt: number;
};

export type UpdateHost = {
  now(): number;
  lang(): Lang;
  runningVersion(): Promise<string>;
  check(lang: Lang): Promise<UpdateOffer | null>;
  install(offer: UpdateOffer, onPercent: (percent: number) => void): Promise<void>;
  notifyIfHidden(version: string): Promise<unknown>;
  logDiag(message: string): Promise<unknown>;
  message(kind: "info" | "warning", text: "upToDate" | "checkFailed", version: string): void;
  openUrl(url: string): Promise<unknown>;
  restart(): Promise<unknown>;
  setTimer(run: () => void, ms: number): () => void;
  setTicker(run: () => void, ms: number): () => void;
};

const initial = (): UpdateRootState => ({
  offer: null,
  dialog: null,
  mode: "ask",
  percent: 0,
  banner: null,
  dismissed: null,
  interrupted: null,
  lastCheckAt: 0,
});

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export function createUpdateStore(host: UpdateHost) {
  let state = initial();
  let mounted = false;
  const subscribers = new Set<() => void>();
  const set = (next: Partial<UpdateRootState>) => {
    state = { ...state, ...next };
    subscribers.forEach((s) => s());
  };
  const notify = (version: string) => void host.notifyIfHidden(version).catch(() => undefined);
  const ask = (offer: UpdateOffer) => set({ offer, dialog: offer, mode: "ask", percent: 0 });

  async function firstCheck() {
    set({ lastCheckAt: host.now() });
    const offer = await host.check(host.lang()).catch(() => null);
    if (!offer || !mounted) return;
    ask(offer);
    notify(offer.version);
  }

  async function dailyCheck() {
    if (state.lastCheckAt === 0 || host.now() - state.lastCheckAt < RECHECK_MS) return;
    set({ lastCheckAt: host.now() });
    const offer = await host.check(host.lang()).catch(() => null);
    if (!offer || !mounted) return;
    const decision = recheckDecision(
      offer.version,
      { shown: state.dialog?.version ?? null, mode: state.mode },
      state.dismissed,
    );
    if (decision.show === "dialog") set({ offer, dialog: offer });
    if (decision.show === "banner") set({ offer, banner: offer.version });
    if (decision.notify) notify(offer.version);
  }

  async function updateNow() {
    const offer = state.offer;
    if (!offer) return;
    set({ mode: "downloading", percent: 0 });
    try {
      await host.install(offer, (percent) => set({ percent }));
      set({ mode: "ready" });
    } catch (error) {
      void host.logDiag(`[update] install failed: ${error instanceof Error ? error.message : String(error)}`).catch(() => undefined);
      set({ mode: "error" });
    }
  }

  return {
    get: () => state,
    subscribe(run: () => void) {
      subscribers.add(run);
      return () => void subscribers.delete(run);
    },
    /** Starts the checks and reads the record of an unfinished install; the returned call stops them. */
    mount(): () => void {
      mounted = true;
      void host
        .runningVersion()
        .then((running) => {
          const interrupted = readPendingUpdate(running, host.now());
          if (interrupted && mounted) set({ interrupted });
        })
        .catch(() => undefined);
      const stopFirst = host.setTimer(() => void firstCheck(), FIRST_CHECK_MS);
      const stopTick = host.setTicker(() => void dailyCheck(), TICK_MS);
      return () => {
        mounted = false;
        stopFirst();
        stopTick();
      };
    },
    async trayCheck() {
      const offer = await host.check(host.lang()).then(
        (found) => ({ found }),
        () => null,
      );
      if (offer === null) return host.message("warning", "checkFailed", "");
      if (offer.found) return ask(offer.found);
      host.message("info", "upToDate", await host.runningVersion().catch(() => ""));
    },
    dismiss() {
      const shown = state.dialog?.version ?? null;
      set(shown ? { dialog: null, dismissed: shown, banner: shown } : { dialog: null });
    },
    updateNow,
    bannerLater() {
      set({ dismissed: state.banner, banner: null });
    },
    async bannerUpdateNow() {
      const version = state.banner;
      if (version === null) return;
      set({ banner: null, dialog: state.offer ?? { version, notes: "" }, mode: state.offer ? "ask" : "downloading", percent: 0 });
      if (!state.offer) {
        const offer = await host.check(host.lang()).catch(() => null);
        if (!offer) {
          set({ dialog: null });
          return host.message("warning", "checkFailed", "");
        }
        set({ offer, dialog: offer });
      }
      await updateNow();
    },
    restart() {
      void host.restart().catch(() => undefined);
    },
    openDownloadPage() {
      void host.openUrl(localizeSiteUrl(DOWNLOAD_PAGE, host.lang())).catch(() => undefined);
      clearPendingUpdate();
      set({ interrupted: null });
    },
    closeInterrupted() {
      clearPendingUpdate();
      set({ interrupted: null });
    },
  };
}


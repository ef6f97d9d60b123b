// The main window's update notices over a stand-in host: when checks run,
// what they show and notify, the install's modes, and the notice of an
// install that did not finish.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../shell/i18n";
import { PENDING_UPDATE_KEY, type UpdateOffer } from "../shell/update";
import { UpdateNotices } from "./UpdateNotices";
import { createUpdateStore, FIRST_CHECK_MS, RECHECK_MS, TICK_MS, type UpdateHost } from "./updateStore";

const OFFER: UpdateOffer = { version: "2.0.6", notes: "Faster captures." };
const NEWER: UpdateOffer = { version: "2.0.7", notes: "" };

function standIn() {
  let now = 1_800_000_000_000;
  const timers: { at: number; run: () => void; every?: number }[] = [];
  const log = { notified: [] as string[], messages: [] as string[], diag: [] as string[], opened: [] as string[], restarts: 0 };
  let found: () => Promise<UpdateOffer | null> = async () => OFFER;
  let install: UpdateHost["install"] = async (_offer, onPercent) => {
    onPercent(40);
    onPercent(100);
  };
  const host: UpdateHost = {
    now: () => now,
    lang: () => "en",
    runningVersion: async () => "2.0.5",
    check: () => found(),
    install: (offer, onPercent) => install(offer, onPercent),
    notifyIfHidden: async (v) => void log.notified.push(v),
    logDiag: async (m) => void log.diag.push(m),
    message: (kind, text, version) => void log.messages.push(`${kind} ${text} ${version}`),
    openUrl: async (url) => void log.opened.push(url),
    restart: async () => void log.restarts++,
    setTimer: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return () => void timers.splice(timers.indexOf(timer) >>> 0, 1);
    },
    setTicker: (run, ms) => {
      const timer = { at: now + ms, run, every: ms };
      timers.push(timer);
      return () => void timers.splice(timers.indexOf(timer) >>> 0, 1);
    },
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const next = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!next) break;
      now = next.at;
      if (next.every) next.at += next.every;
      else timers.splice(timers.indexOf(next), 1);
      await act(async () => next.run());
    }
    now = end;
    await act(async () => {});
  };
  const store = createUpdateStore(host);
  return {
    store,
    log,
    advance,
    offers: (next: () => Promise<UpdateOffer | null>) => (found = next),
    installs: (next: UpdateHost["install"]) => (install = next),
    pending: () => timers.length,
  };
}

beforeEach(() => setLang("en"));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

test("the first check 6 s after opening asks and notifies; Later keeps the version in the banner without a second notice", async () => {
  const s = standIn();
  render(<UpdateNotices store={s.store} />);
  await s.advance(FIRST_CHECK_MS - 1);
  expect(screen.queryByRole("dialog")).toBeNull();
  await s.advance(1);
  expect(screen.getByRole("dialog").textContent).toContain("Version 2.0.6 is available");
  expect(screen.getByText("Faster captures.")).toBeTruthy();
  expect(document.activeElement?.textContent).toBe("Update now");
  expect(s.log.notified).toEqual(["2.0.6"]);

  fireEvent.click(screen.getByText("Later"));
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.querySelector(".update-banner")?.textContent).toContain("Version 2.0.6 is available");

  // The daily re-check finds the same version: banner, no notice; a newer one notifies.
  await s.advance(RECHECK_MS);
  expect(s.log.notified).toEqual(["2.0.6"]);
  s.offers(async () => NEWER);
  await s.advance(TICK_MS);
  expect(document.querySelector(".update-banner")?.textContent).toContain("2.0.7");
  expect(s.log.notified).toEqual(["2.0.6", "2.0.7"]);
});

test("the dialog's keys: arrows move between the buttons, Escape and a press outside put the version off", async () => {
  const s = standIn();
  render(<UpdateNotices store={s.store} />);
  await s.advance(FIRST_CHECK_MS);
  const dialog = screen.getByRole("dialog");
  fireEvent.keyDown(dialog, { key: "ArrowLeft" });
  expect(document.activeElement?.textContent).toBe("Later");
  fireEvent.keyDown(dialog, { key: "ArrowRight" });
  expect(document.activeElement?.textContent).toBe("Update now");
  fireEvent.keyDown(dialog, { key: "Escape" });
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(s.store.get().dismissed).toBe("2.0.6");

  await act(async () => s.store.trayCheck());
  fireEvent.mouseDown(document.querySelector(".update-overlay")!);
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("an install shows its percent, then the restart; a failure is logged and shown; offers found meanwhile change nothing", async () => {
  const s = standIn();
  render(<UpdateNotices store={s.store} />);
  await s.advance(FIRST_CHECK_MS);
  let finish!: () => void;
  s.installs((_offer, onPercent) => {
    onPercent(42);
    return new Promise<void>((r) => (finish = r));
  });
  fireEvent.click(screen.getByText("Update now"));
  await act(async () => {});
  expect(screen.getByRole("status").textContent).toBe("Downloading the update… 42%");

  s.offers(async () => NEWER);
  await s.advance(RECHECK_MS);
  expect(screen.getByRole("status").textContent).toBe("Downloading the update… 42%");
  expect(s.log.notified).toEqual(["2.0.6"]);

  await act(async () => finish());
  fireEvent.click(screen.getByText("Restart and apply"));
  expect(s.log.restarts).toBe(1);

  s.installs(async () => Promise.reject(new Error("the update was refused: the package is signed with another key")));
  await act(async () => s.store.trayCheck());
  fireEvent.click(screen.getByText("Update now"));
  await act(async () => {});
  expect(screen.getByRole("dialog").textContent).toContain("could not be started");
  expect(s.log.diag).toEqual(["[update] install failed: the update was refused: the package is signed with another key"]);
});

test("the tray's check says up to date or failed in a message box, and a failed automatic check shows nothing", async () => {
  const s = standIn();
  s.offers(async () => null);
  await s.store.trayCheck();
  s.offers(async () => Promise.reject(new Error("offline")));
  await s.store.trayCheck();
  expect(s.log.messages).toEqual(["info upToDate 2.0.5", "warning checkFailed "]);

  render(<UpdateNotices store={s.store} />);
  await s.advance(FIRST_CHECK_MS);
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.querySelector(".update-banner")).toBeNull();
  expect(s.log.notified).toEqual([]);
});

test("an install that did not finish shows its notice instead of the dialog and banner until answered", async () => {
  localStorage.setItem(PENDING_UPDATE_KEY, JSON.stringify({ target: "2.0.6", ts: Date.now() }));
  const s = standIn();
  render(<UpdateNotices store={s.store} />);
  await s.advance(FIRST_CHECK_MS);
  expect(screen.getByText(/The last update \(v2\.0\.6\) did not finish/)).toBeTruthy();
  expect(screen.queryByRole("dialog")).toBeNull();
  fireEvent.click(screen.getByText("Open the download page"));
  expect(s.log.opened).toEqual(["https://quenlow.com/en/orvane/download/"]);
  expect(localStorage.getItem(PENDING_UPDATE_KEY)).toBeNull();
  expect(screen.getByRole("dialog")).toBeTruthy();
});

test("leaving the window stops its checks", async () => {
  const s = standIn();
  const { unmount } = render(<UpdateNotices store={s.store} />);
  expect(s.pending()).toBe(2);
  unmount();
  expect(s.pending()).toBe(0);
});

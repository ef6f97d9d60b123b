// The banners of the notices no notification server showed.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { NoticeBanner } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { NoticeBanners } from "./NoticeBanners";

const NO_TRAY: NoticeBanner = { id: 1, title: "Orvane is still running", body: "This desktop has no tray to keep Orvane in." };
const REPLAY: NoticeBanner = { id: 2, title: "Replay is on", body: "Save and stop it from the tray." };

let bridge: FakeBridge;
// The back end's list: what is waiting until the page dismisses it.
let waiting: NoticeBanner[];
beforeEach(() => {
  setLang("en");
  bridge = installFakeBridge();
  waiting = [];
  bridge.handle("notice_banners", () => [...waiting]);
  bridge.handle("dismiss_notice_banner", ({ id }) => {
    waiting = waiting.filter((banner) => banner.id !== id);
    return null;
  });
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
});
const flush = () => act(async () => {});
const shown = () => screen.queryAllByRole("status").map((banner) => banner.textContent);

test("no waiting notice shows nothing", async () => {
  render(<NoticeBanners />);
  await flush();
  expect(shown()).toEqual([]);
});

test("notices waiting at load show once each; OK dismisses one there and in the back end", async () => {
  waiting = [NO_TRAY, REPLAY];
  render(<NoticeBanners />);
  await flush();
  expect(shown()).toEqual([
    "Orvane is still runningThis desktop has no tray to keep Orvane in.OK",
    "Replay is onSave and stop it from the tray.OK",
  ]);
  fireEvent.click(screen.getAllByRole("button", { name: "OK" })[0]);
  await flush();
  expect(bridge.calls.filter((c) => c.command === "dismiss_notice_banner").map((c) => c.args)).toEqual([{ id: 1 }]);
  expect(shown()).toEqual(["Replay is onSave and stop it from the tray.OK"]);
  // A change read afterwards does not bring the dismissed one back.
  await act(async () => bridge.emit("notice-banners"));
  expect(shown()).toEqual(["Replay is onSave and stop it from the tray.OK"]);
});

test("a notice sent after load shows at the change, beside the one shown, neither repeated", async () => {
  waiting = [NO_TRAY];
  render(<NoticeBanners />);
  await flush();
  waiting = [NO_TRAY, REPLAY];
  await act(async () => {
    bridge.emit("notice-banners");
    bridge.emit("notice-banners");
  });
  expect(shown().map((text) => text?.split("This")[0].split("Save")[0])).toEqual([
    "Orvane is still running",
    "Replay is on",
  ]);
});

test("an earlier read answered after a later one does not undo it", async () => {
  let answerFirst: (list: NoticeBanner[]) => void = () => {};
  bridge.handle("notice_banners", () => new Promise<NoticeBanner[]>((resolve) => (answerFirst = resolve)));
  render(<NoticeBanners />);
  await flush();
  bridge.handle("notice_banners", () => []);
  await act(async () => bridge.emit("notice-banners"));
  await act(async () => answerFirst([NO_TRAY]));
  expect(shown()).toEqual([]);
});

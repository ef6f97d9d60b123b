import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { ScrollStatusPage } from "./ScrollStatusPage";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle("scroll_abort", () => null);
  bridge.handle("scroll_manual_done", () => null);
  setLang("en");
});

afterEach(() => bridge.uninstall());

const progress = (over: Partial<Record<string, unknown>> = {}) => ({
  phase: "auto",
  count: 3,
  height: 2150,
  alignX: "center",
  alignY: "center",
  ...over,
});

test("nothing shows before the first progress event", () => {
  const { container } = render(<ScrollStatusPage />);
  expect(container.textContent).toBe("");
});

test("automatic mode spins, counts and offers cancel and save so far", () => {
  render(<ScrollStatusPage />);
  act(() => bridge.emit("scroll-progress", progress()));
  expect(screen.getByTestId("scrollstatus-spinner")).toBeTruthy();
  expect(screen.getByText("Scrolling capture in progress…")).toBeTruthy();
  expect(screen.getByText("3 shots / 2150px")).toBeTruthy();
  expect(screen.getByText("Cancel").getAttribute("title")).toBe("End without saving");
  fireEvent.click(screen.getByText("Save up to here"));
  fireEvent.click(screen.getByText("Cancel"));
  expect(bridge.calls.map((c) => c.command)).toEqual(["scroll_manual_done", "scroll_abort"]);
  expect(screen.queryByText("Scrolling slowly captures more reliably")).toBeNull();
});

test.each([
  ["en", 1, "1 shot / 700px"],
  ["en", 2, "2 shots / 700px"],
  ["ja", 1, "1枚 / 700px"],
] as const)("the count of shots in %s takes its plural form: %i", async (lang, count, text) => {
  await act(() => setLang(lang));
  render(<ScrollStatusPage />);
  act(() => bridge.emit("scroll-progress", progress({ count, height: 700 })));
  expect(screen.getByText(text)).toBeTruthy();
});

test.each([
  ["en", "Scroll down manually", "Finish and save", "Scrolling slowly captures more reliably"],
  ["ja", "手動でスクロールしてください（下へ）", "完了して保存", "ゆっくりスクロールすると取りこぼしが減ります"],
] as const)("manual mode in %s: no spinner, finish and the tip", async (lang, mode, finish, tip) => {
  await act(() => setLang(lang));
  render(<ScrollStatusPage />);
  act(() => bridge.emit("scroll-progress", progress({ phase: "manual", count: 1, height: 700 })));
  expect(screen.queryByTestId("scrollstatus-spinner")).toBeNull();
  expect(screen.getByText(mode)).toBeTruthy();
  expect(screen.getByText(finish)).toBeTruthy();
  expect(screen.getByText(tip)).toBeTruthy();
});

test.each([
  [{ alignX: "end", alignY: "start" }, "flex-end", "flex-start"],
  [{ alignX: "start", alignY: "end" }, "flex-start", "flex-end"],
  [{ alignX: "left", alignY: "middle" }, "center", "center"],
])("the card hugs %j", (align, justify, items) => {
  render(<ScrollStatusPage />);
  act(() => bridge.emit("scroll-progress", progress(align)));
  const layer = screen.getByTestId("scrollstatus-layer");
  expect(layer.style.justifyContent).toBe(justify);
  expect(layer.style.alignItems).toBe(items);
});

test("a later event replaces the state; a failing button only reaches the console", async () => {
  bridge.handle("scroll_abort", () => {
    throw new Error("gone");
  });
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  render(<ScrollStatusPage />);
  act(() => bridge.emit("scroll-progress", progress()));
  act(() => bridge.emit("scroll-progress", progress({ count: 9, height: 9000 })));
  expect(screen.getByText("9 shots / 9000px")).toBeTruthy();
  fireEvent.click(screen.getByText("Cancel"));
  await act(async () => {});
  expect(errors).toHaveBeenCalled();
  expect(screen.getByText("9 shots / 9000px")).toBeTruthy();
  errors.mockRestore();
});

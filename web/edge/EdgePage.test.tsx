import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { EdgePage } from "./EdgePage";

let bridge: FakeBridge;
let config: Record<string, unknown>;

beforeEach(() => {
  bridge = installFakeBridge();
  config = {
    position: "top-center",
    inner: ["region", "ocr"],
    outer: { region: ["full", "scroll"], ocr: ["translate", "format_png"] },
    toggles: { format_jpg: true, format_png: false },
    states: { replay: false, recording: false },
    theme: "dark",
  };
  bridge.handle("edge_config", () => JSON.stringify(config));
  bridge.handle("edge_set_expanded", () => "top-center");
  bridge.handle("edge_toggle", ({ key }) => {
    config = { ...config, toggles: { format_jpg: key === "format_jpg", format_png: key === "format_png" } };
    return true;
  });
  for (const command of ["edge_mark_ready", "edge_set_tip_rect", "capture_full_screen_from_app"] as const) bridge.handle(command, () => null);
});

afterEach(() => bridge.uninstall());

const called = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const sector = (key: string) => document.querySelector(`[data-action="${key}"]`) as Element;

test("the page reads its configuration, then reports itself mounted", async () => {
  render(<EdgePage />);
  await settle();
  expect(bridge.calls.map((c) => c.command).slice(0, 2)).toEqual(["edge_config", "edge_mark_ready"]);
  expect(document.documentElement.dataset.theme).toBe("dark");
});

test("a trigger opens the fan; an action runs its command and closes it", async () => {
  render(<EdgePage />);
  await settle();
  act(() => bridge.emit("edge-trigger", null));
  await settle();
  expect(called("edge_set_expanded")).toEqual([{ expanded: true }]);
  fireEvent.mouseEnter(sector("region"));
  await settle();
  expect(sector("full")).toBeTruthy();
  fireEvent.click(sector("full"));
  await settle();
  expect(called("capture_full_screen_from_app")).toHaveLength(1);
  expect(called("edge_set_expanded").at(-1)).toEqual({ expanded: false });
  expect(screen.getByTestId("edge-handle")).toBeTruthy();
});

test("a format button keeps the fan open and repaints the toggles from the refreshed configuration", async () => {
  render(<EdgePage />);
  await settle();
  fireEvent.mouseEnter(screen.getByTestId("edge-handle"));
  await settle();
  fireEvent.mouseEnter(sector("ocr"));
  await settle();
  fireEvent.click(sector("format_png"));
  await settle();
  expect(called("edge_toggle")).toEqual([{ key: "format_png" }]);
  expect(screen.getByTestId("edge-fan")).toBeTruthy();
  expect(sector("format_png").classList.contains("toggle-on")).toBe(true);
  expect(called("edge_set_expanded")).toEqual([{ expanded: true }]);
});

test("during the replay buffer the record button is drawn disabled and ignores clicks", async () => {
  config = { ...config, inner: ["video", "video_replay_save"], states: { replay: true, recording: false } };
  bridge.handle("launcher_video_toggle", () => null);
  render(<EdgePage />);
  await settle();
  act(() => bridge.emit("edge-trigger", null));
  await settle();
  expect(sector("video").classList.contains("disabled")).toBe(true);
  fireEvent.click(sector("video"));
  await settle();
  expect(called("launcher_video_toggle")).toEqual([]);
  expect(sector("video_replay_save").classList.contains("disabled")).toBe(false);
});

test("a forced collapse drops the fan without asking the back end", async () => {
  render(<EdgePage />);
  await settle();
  act(() => bridge.emit("edge-trigger", null));
  await settle();
  act(() => bridge.emit("edge-force-collapse", null));
  await settle();
  expect(screen.getByTestId("edge-handle")).toBeTruthy();
  expect(called("edge_set_expanded")).toEqual([{ expanded: true }]);
});

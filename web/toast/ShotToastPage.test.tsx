import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { ShotToastPage } from "./ShotToastPage";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  for (const command of ["shot_toast_ready", "hide_shot_toast", "set_clipboard_text", "copy_capture_to_clipboard", "reveal_in_folder"] as const)
    bridge.handle(command, () => null as never);
  bridge.handle("drag_icon_file", () => "/tmp/icon.png");
  bridge.handle("delete_capture", () => ({ batch_id: 1, count: 1, requested: 1, existed: 1, error: "" }));
  bridge.handle("start_file_drag", () => true);
  setLang("en");
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

const shot = { thumb: "data:image/png;base64,AA==", aspect: 1.6, label: null, path: "/shots/a.png", hold_ms: 1700, corner: "bottom-right" };
const hides = () => bridge.calls.filter((c) => c.command === "hide_shot_toast").length;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const arrive = async (payload: object) => {
  act(() => bridge.emit("shot-captured", payload));
  await advance(50);
};

test("the page reports ready, slides the toast in and hides it after enter, hold and exit", async () => {
  render(<ShotToastPage />);
  await advance(0);
  expect(bridge.calls[0].command).toBe("shot_toast_ready");
  await arrive({ ...shot, hold_ms: 1000 });
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("enter");
  await advance(1360 - 50 - 1);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("enter");
  await advance(1);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("out");
  expect(hides()).toBe(0);
  await advance(320);
  expect(hides()).toBe(1);
  expect(screen.queryByTestId("toast-card")).toBeNull();
  // The safety close of a toast already gone hides nothing a second time.
  await advance(8000);
  expect(hides()).toBe(1);
});

test("hovering keeps the toast until the safety close, 8,000 ms after it arrived", async () => {
  render(<ShotToastPage />);
  await arrive(shot);
  fireEvent.mouseEnter(screen.getByTestId("toast-card"));
  expect(bridge.calls.some((c) => c.command === "drag_icon_file" && c.args.path === "/shots/a.png")).toBe(true);
  await advance(7900 - 50);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("enter");
  await advance(100);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("out");
  await advance(320);
  expect(hides()).toBe(1);
});

test("leaving the toast closes it 800 ms later", async () => {
  render(<ShotToastPage />);
  await arrive(shot);
  fireEvent.mouseEnter(screen.getByTestId("toast-card"));
  await advance(3000);
  fireEvent.mouseLeave(screen.getByTestId("toast-card"));
  await advance(799);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("enter");
  await advance(1 + 320);
  expect(hides()).toBe(1);
});

test("the menu copies the path and shows the message; a toast without a path has no menu or delete", async () => {
  render(<ShotToastPage />);
  await arrive(shot);
  fireEvent.contextMenu(screen.getByTestId("toast-card"), { clientX: 20, clientY: 30 });
  fireEvent.click(screen.getByRole("menuitem", { name: "Copy file path" }));
  await advance(0);
  expect(bridge.calls.find((c) => c.command === "set_clipboard_text")?.args).toEqual({ text: "/shots/a.png", feedback: false });
  expect(screen.getByText("Path copied")).toBeTruthy();
  await advance(1400);
  expect(screen.queryByText("Path copied")).toBeNull();

  await arrive({ ...shot, path: null });
  fireEvent.contextMenu(screen.getByTestId("toast-card"));
  expect(screen.queryByRole("menu")).toBeNull();
  fireEvent.mouseEnter(screen.getByTestId("toast-card"));
  expect(screen.queryByTestId("toast-delete")).toBeNull();
});

test("a capture whose file could not be written says so and shows no tick", async () => {
  render(<ShotToastPage />);
  await arrive(shot);
  expect(screen.queryByRole("status")).toBeNull();
  expect(screen.getByTestId("toast-card").textContent).toContain("✓");

  await arrive({ ...shot, path: null });
  expect(screen.getByRole("status").textContent).toBe("Couldn't save the capture");
  expect(screen.getByTestId("toast-card").textContent).not.toContain("✓");
  await act(async () => setLang("ja"));
  await arrive({ ...shot, path: null });
  expect(screen.getByRole("status").textContent).toBe("キャプチャを保存できませんでした");
  // A hint has no path either and is no failure.
  await arrive({ ...shot, path: null, hint: "Title", hint_sub: null });
  expect(screen.queryByRole("status")).toBeNull();
});

test("delete removes the capture and hides the toast after the exit", async () => {
  render(<ShotToastPage />);
  await arrive(shot);
  fireEvent.mouseEnter(screen.getByTestId("toast-card"));
  fireEvent.click(screen.getByTestId("toast-delete"));
  expect(bridge.calls.find((c) => c.command === "delete_capture")?.args).toEqual({ path: "/shots/a.png" });
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("out");
  await advance(320);
  expect(hides()).toBe(1);
  // The first toast's timers died with it: no second hide later.
  await advance(10000);
  expect(hides()).toBe(1);
});

test("a newer toast replaces the older one, whose late close never hides the newer", async () => {
  render(<ShotToastPage />);
  await arrive({ ...shot, hold_ms: 1000 });
  await advance(1300);
  await arrive({ ...shot, path: "/shots/b.png" });
  await advance(400);
  expect(hides()).toBe(0);
  expect(screen.getByTestId("toast-card").dataset.phase).toBe("enter");
});

test("a hint shows its two lines in a card without menu, drag or delete", async () => {
  render(<ShotToastPage />);
  await arrive({ thumb: "", aspect: 1.6, label: null, path: null, hold_ms: 6000, corner: "top-left", hint: "Title", hint_sub: "Second line" });
  const card = screen.getByTestId("toast-card");
  expect(card.textContent).toContain("Title");
  expect(card.textContent).toContain("Second line");
  expect(card.style.left).toBe("18px");
  expect(card.style.top).toBe("18px");
  fireEvent.mouseDown(card, { button: 0 });
  expect(bridge.calls.some((c) => c.command === "start_file_drag")).toBe(false);
  await advance(6360 - 50);
  expect(card.dataset.phase).toBe("out");
});

describe("a back end without the toast's file commands", () => {
  beforeEach(() => {
    bridge.uninstall();
    bridge = installFakeBridge();
    for (const command of ["shot_toast_ready", "hide_shot_toast", "copy_capture_to_clipboard"] as const) bridge.handle(command, () => null as never);
    bridge.handle("drag_icon_file", () => "/tmp/icon.png");
    bridge.unbuilt("reveal_in_folder", "start_file_drag", "set_clipboard_text");
  });

  test("offers its copy and reveal disabled with a tooltip that says so, and starts no drag", async () => {
    render(<ShotToastPage />);
    await arrive(shot);
    const card = screen.getByTestId("toast-card");
    fireEvent.mouseDown(card, { button: 0 });
    expect(card.title).toBe("");
    fireEvent.contextMenu(card, { clientX: 20, clientY: 30 });
    const items = screen.getAllByRole("menuitem") as HTMLButtonElement[];
    expect(items.map((b) => [b.textContent, b.disabled, b.title])).toEqual([
      ["Copy file path", true, "Not available yet"],
      ["Copy image", false, ""],
      ["Show in folder", true, "Not available yet"],
    ]);
    fireEvent.click(items[2]);
    expect(bridge.calls.map((c) => c.command).filter((c) => c === "reveal_in_folder" || c === "start_file_drag")).toEqual([]);
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { DockPage } from "./DockPage";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  bridge.handle("get_settings", () => ({ dock_corner: "bottom-left" }) as never);
  for (const command of ["show_dock", "hide_dock", "dock_set_shape", "dock_geom_report", "dock_copy", "dock_discard", "dock_edit", "dock_keep"] as const)
    bridge.handle(command, () => null);
  bridge.handle("dock_save", () => "/pictures/a.png");
  bridge.handle("dock_drag_file", ({ id }) => ({ file: `/tmp/orvane_drag/${id}/a.png`, icon: "/tmp/icon.png" }));
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

const called = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const add = (id: number, label: string | null = null) =>
  act(() => bridge.emit("dock-add", { id, thumb: "data:image/png;base64,AAAA", label }));

async function hover(id: number) {
  fireEvent.pointerEnter(screen.getByTestId(`dock-card-${id}`));
  await settle();
}

test("cards come newest first, a repeated card is shown once, and each change asks to be shown", async () => {
  render(<DockPage />);
  await settle();
  expect(called("hide_dock").length).toBeGreaterThan(0);
  add(1);
  add(2, "clip");
  add(1);
  await settle();
  const cards = screen.getAllByTestId(/dock-card-/).map((c) => c.dataset.cardId);
  expect(cards).toEqual(["2", "1"]);
  expect(screen.getByText("clip")).toBeTruthy();
  const shows = called("show_dock");
  expect(shows.length).toBeGreaterThan(0);
  expect(shows.at(-1)).toMatchObject({ width: 220, height: 60 });
});

test("deleting the last card discards it and hides the dock", async () => {
  render(<DockPage />);
  add(4);
  await settle();
  await hover(4);
  expect(called("dock_drag_file")).toEqual([{ id: 4 }]);
  const hides = called("hide_dock").length;
  fireEvent.click(screen.getByTitle("Delete"));
  await settle();
  expect(called("dock_discard")).toEqual([{ id: 4 }]);
  expect(screen.queryByTestId("dock-card-4")).toBeNull();
  expect(called("hide_dock").length).toBe(hides + 1);
});

test("save removes a card that is not kept; a kept card stays and flashes saved for 1.1 s", async () => {
  render(<DockPage />);
  add(1);
  add(2);
  await settle();
  await hover(1);
  fireEvent.click(screen.getByText("Save"));
  await settle();
  expect(called("dock_save")).toEqual([{ id: 1, keep: false }]);
  expect(screen.queryByTestId("dock-card-1")).toBeNull();

  await hover(2);
  fireEvent.click(screen.getByTitle(/^Pin \(stays/));
  fireEvent.click(screen.getByText("Save"));
  await settle();
  expect(called("dock_save").at(-1)).toEqual({ id: 2, keep: true });
  expect(screen.getByText("✓ Saved")).toBeTruthy();
  await act(async () => void (await vi.advanceTimersByTimeAsync(1100)));
  expect(screen.queryByText("✓ Saved")).toBeNull();
  expect(screen.getByTestId("dock-card-2")).toBeTruthy();
});

test("the pin toggle tells the back end, and a card taken back kept after a crash comes back kept", async () => {
  render(<DockPage />);
  add(3);
  act(() => bridge.emit("dock-add", { id: 5, thumb: "data:image/png;base64,AAAA", label: null, kept: true }));
  await settle();
  // Kept: its badge shows without a hover, and a save keeps the card.
  expect(screen.getByTestId("dock-card-5").querySelector(".dock-kept-badge")).not.toBeNull();
  expect(screen.getByTestId("dock-card-3").querySelector(".dock-kept-badge")).toBeNull();
  await hover(5);
  fireEvent.click(screen.getByText("Save"));
  await settle();
  expect(called("dock_save").at(-1)).toEqual({ id: 5, keep: true });
  expect(screen.getByTestId("dock-card-5")).toBeTruthy();
  await act(async () => void (await vi.advanceTimersByTimeAsync(1100)));

  fireEvent.click(screen.getByTitle("Unpin"));
  await hover(3);
  fireEvent.click(screen.getByTitle(/^Pin \(stays/));
  await settle();
  expect(called("dock_keep")).toEqual([
    { id: 5, kept: false },
    { id: 3, kept: true },
  ]);
});

test("a failed save leaves the card where it was", async () => {
  bridge.handle("dock_save", () => {
    throw new Error("disk full");
  });
  const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  render(<DockPage />);
  add(9);
  await settle();
  await hover(9);
  fireEvent.click(screen.getByText("Save"));
  await settle();
  expect(screen.getByTestId("dock-card-9")).toBeTruthy();
  warn.mockRestore();
});

test("edit keeps the card until the back end says the editor holds it", async () => {
  render(<DockPage />);
  add(1);
  add(2);
  await settle();
  await hover(1);
  fireEvent.click(screen.getByTitle("Edit"));
  await settle();
  expect(called("dock_edit")).toEqual([{ id: 1, keep: false }]);
  expect(screen.getByTestId("dock-card-1")).toBeTruthy();
  act(() => bridge.emit("dock-remove", 1));
  await settle();
  expect(screen.queryByTestId("dock-card-1")).toBeNull();
  expect(screen.getByTestId("dock-card-2")).toBeTruthy();
});

test("dock-clear empties the stack", async () => {
  render(<DockPage />);
  add(1);
  add(2);
  await settle();
  act(() => bridge.emit("dock-clear", null));
  await settle();
  expect(screen.queryAllByTestId(/dock-card-/)).toEqual([]);
});

test("the window takes the pointer only where its cards show", async () => {
  // jsdom lays nothing out: each card stands 100 px high, 10 px below the last.
  const box = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const id = this.dataset.cardId;
    if (id === undefined) return { left: 0, top: 0, width: 220, height: 214, right: 220, bottom: 214 } as DOMRect;
    const index = screen.getAllByTestId(/dock-card-/).findIndex((card) => card.dataset.cardId === id);
    const top = 4 + index * 110;
    return { left: 4, top, width: 212, height: 100, right: 216, bottom: top + 100 } as DOMRect;
  });
  render(<DockPage />);
  add(1);
  add(2);
  await settle();
  expect(called("dock_set_shape").at(-1)).toEqual({
    rects: [
      { x: 4, y: 4, width: 212, height: 100 },
      { x: 4, y: 114, width: 212, height: 100 },
    ],
  });
  box.mockRestore();
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ClipItem } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { ClipPopupPage, movedSelection } from "./ClipPopupPage";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const entry = (id: string): ClipItem => ({ id, text: `text ${id}`, created_ms: 1, pinned: false, kind: "text", image_path: null });

async function mount(items: ClipItem[]) {
  bridge.handle("clipboard_history_preview", () => items);
  bridge.handle("clip_popup_paste", () => null);
  bridge.handle("hide_clip_popup", () => null);
  const view = render(<ClipPopupPage />);
  await flush();
  return view;
}
const pastes = () => bridge.calls.filter((c) => c.command === "clip_popup_paste").map((c) => c.args);
const selectedId = (container: HTMLElement) => container.querySelector("li.selected")?.getAttribute("data-id");

describe("movedSelection", () => {
  it.each([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 2],
    ["ArrowUp", 0, 3, 0],
    ["End", 0, 3, 2],
    ["Home", 2, 3, 0],
    ["a", 1, 3, null],
    ["ArrowDown", 0, 0, null],
  ])("%s from %i of %i", (key, current, count, expected) => {
    expect(movedSelection(key, current, count)).toBe(expected);
  });
});

describe("ClipPopupPage", () => {
  it("pastes the row the keys chose, or only copies it with Shift", async () => {
    const { container } = await mount([entry("a"), entry("b"), entry("c")]);
    expect(selectedId(container)).toBe("a");
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(window, { key: "ArrowDown" });
    expect(selectedId(container)).toBe("c");
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Enter", shiftKey: true });
    fireEvent.keyDown(window, { key: "2" });
    fireEvent.keyDown(window, { key: "9" });
    await flush();
    expect(pastes()).toEqual([
      { id: "c", invert: false, keepOpen: false },
      { id: "c", invert: true, keepOpen: false },
      { id: "b", invert: false, keepOpen: false },
    ]);
  });

  it("pastes a clicked row; Escape closes", async () => {
    const { container } = await mount([entry("a"), entry("b")]);
    fireEvent.click(container.querySelector('li[data-id="b"]')!);
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(pastes()).toEqual([{ id: "b", invert: false, keepOpen: false }]);
    expect(bridge.calls.filter((c) => c.command === "hide_clip_popup")).toHaveLength(1);
  });

  it("follows the history and the tab the opening asks for", async () => {
    const items = [entry("a")];
    const { container } = await mount(items);
    items.unshift(entry("new"));
    act(() => bridge.emit("clipboard-changed", null));
    await flush();
    expect(selectedId(container)).toBe("new");
    act(() => bridge.emit("clipboard-subtab", "templates"));
    await flush();
    expect(screen.getByText("No snippets yet.")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Enter" });
    await flush();
    expect(pastes()).toEqual([]);
  });

  it.each([
    ["gives way when another window takes the focus", true, [{ reason: "focus-lost" }]],
    ["stays open when the blur left its own window in front", false, []],
  ])("%s", async (_name, lostFront, closes) => {
    await mount([entry("a")]);
    bridge.handle("hide_clip_popup_because", () => null);
    bridge.handle("clip_popup_lost_front", () => lostFront);
    fireEvent.blur(window);
    await flush();
    expect(bridge.calls.filter((c) => c.command === "hide_clip_popup_because").map((c) => c.args)).toEqual(closes);
  });

  it("an empty history says so", async () => {
    await mount([]);
    expect(screen.getByText("No history yet. Anything you copy collects here.")).toBeTruthy();
  });
});

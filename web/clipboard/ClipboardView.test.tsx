import { act, fireEvent, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import type { ClipItem } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { askClipboardSubtab } from "./subtabRequests";
import { ClipboardView, COPIED_MARK_MS } from "./ClipboardView";
import { forgetClipThumbnails } from "./thumbnails";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const text = (id: string, pinned = false): ClipItem => ({
  id,
  text: `text ${id}`,
  created_ms: Date.UTC(2026, 0, 2, 3, 4, 5),
  pinned,
  kind: "text",
  image_path: null,
});
const image = (id: string): ClipItem => ({ ...text(id), text: "", kind: "image", image_path: `/data/clipboard_images/${id}.png` });

let history: ClipItem[];
function answer(items: ClipItem[], sync = false) {
  history = items;
  bridge.handle("clipboard_history_preview", () => history);
  bridge.handle("clipboard_entry_text", ({ id }) => `whole text of ${id}`);
  bridge.handle("clipboard_sync_status", () => sync);
  bridge.handle("clipboard_use", () => null);
  bridge.handle("clipboard_toggle_pin", () => null);
  bridge.handle("clipboard_delete", () => null);
  bridge.handle("clipboard_clear", () => null);
  bridge.handle("open_clip_popup", () => null);
  bridge.handle("clipboard_image_thumb", ({ path, max }) => `data:image/png;base64,${path}:${max}`);
}

async function mount() {
  const view = render(<ClipboardView />);
  await flush();
  return view;
}

const shownIds = (container: HTMLElement) => [...container.querySelectorAll("li.clip-entry")].map((li) => li.getAttribute("data-id"));
const calls = (command: string) => bridge.calls.filter((c) => c.command === command);

beforeEach(() => forgetClipThumbnails());

describe("ClipboardView", () => {
  it("lists pinned entries first, each group in history order, with the count and the sync badge", async () => {
    answer([text("a"), text("b"), text("c", true)], true);
    const { container } = await mount();
    expect(shownIds(container)).toEqual(["c", "a", "b"]);
    expect(screen.getByText("3 / 100")).toBeTruthy();
    expect(screen.getByText("⇄ Syncing")).toBeTruthy();
    expect(container.querySelector("li.clip-pinned")?.getAttribute("data-id")).toBe("c");
  });

  it.each([
    ["empty", [] as ClipItem[], true],
    ["all pinned", [text("a", true), text("b", true)], true],
    ["one unpinned", [text("a", true), text("b")], false],
  ])("clear is disabled when nothing unpinned is left (%s)", async (_what, items, disabled) => {
    answer(items);
    await mount();
    expect((screen.getByText("Clear history") as HTMLButtonElement).disabled).toBe(disabled);
    if (items.length === 0) expect(screen.getByText("No history yet. Anything you copy collects here.")).toBeTruthy();
  });

  it("shows that the list is loading, not an empty history, until it came", async () => {
    answer([]);
    let arrive: (items: ClipItem[]) => void = () => {};
    bridge.handle("clipboard_history_preview", () => new Promise<ClipItem[]>((resolve) => (arrive = resolve)));
    const { container } = await mount();
    expect(container.querySelector(".clip-empty")?.textContent).toBe("Loading the history…");
    expect(screen.queryByText("0 / 100")).toBeNull();
    expect(screen.queryByText("No history yet. Anything you copy collects here.")).toBeNull();
    await act(async () => arrive([text("a")]));
    expect(shownIds(container)).toEqual(["a"]);
    expect(screen.getByText("1 / 100")).toBeTruthy();
  });

  it("follows each change without reading the whole list again", async () => {
    answer([text("a"), text("b"), text("c")]);
    const { container } = await mount();
    const steps: [string, unknown, (string | null)[]][] = [
      ["a new copy at the top, the oldest trimmed", { entry: text("n"), top: true, removed: ["c"], reload: false }, ["n", "a", "b"]],
      ["an older copy moved up", { entry: text("b"), top: true, removed: [], reload: false }, ["b", "n", "a"]],
      ["a pin changes its row in place", { entry: text("a", true), top: false, removed: [], reload: false }, ["a", "b", "n"]],
      ["a removal", { entry: null, top: false, removed: ["b"], reload: false }, ["a", "n"]],
    ];
    for (const [what, change, ids] of steps) {
      act(() => bridge.emit("clipboard-changed", change));
      await flush();
      expect(shownIds(container), what).toEqual(ids);
    }
    expect(calls("clipboard_history_preview"), "read once, at the start").toHaveLength(1);
    history = [text("z")];
    act(() => bridge.emit("clipboard-changed", { entry: null, top: false, removed: [], reload: true }));
    await flush();
    expect(shownIds(container)).toEqual(["z"]);
    // A changed row the list does not hold: read again too.
    history = [text("y"), text("z")];
    act(() => bridge.emit("clipboard-changed", { entry: text("y"), top: false, removed: [], reload: false }));
    await flush();
    expect(shownIds(container)).toEqual(["y", "z"]);
  });

  it("reloads on clipboard-changed and follows the sub-tab event", async () => {
    answer([text("a")]);
    const { container } = await mount();
    history = [text("new"), text("a")];
    act(() => bridge.emit("clipboard-changed", null));
    await flush();
    expect(shownIds(container)).toEqual(["new", "a"]);

    act(() => askClipboardSubtab("templates"));
    expect(screen.getByText("Select a group on the left.")).toBeTruthy();
    act(() => askClipboardSubtab("other"));
    expect(screen.queryByText("Clipboard history")).toBeNull();
    act(() => askClipboardSubtab("history"));
    expect(screen.getByText("Clipboard history")).toBeTruthy();
  });

  it("keeps an ask that came before it mounted through a first render that was thrown away", async () => {
    // The view is loaded on its first use: its first render can be dropped
    // while a part of the page is still loading, and the ask must outlive it.
    answer([text("a")]);
    let loaded = false;
    let release!: () => void;
    const loading = new Promise<void>((resolve) => (release = resolve)).then(() => void (loaded = true));
    function StillLoading() {
      if (!loaded) throw loading;
      return null;
    }
    act(() => askClipboardSubtab("templates"));
    render(
      <Suspense fallback="loading">
        <ClipboardView />
        <StillLoading />
      </Suspense>,
    );
    await flush();
    await act(async () => {
      release();
      await loading;
    });
    await flush();
    expect(screen.getByText("Select a group on the left.")).toBeTruthy();
    expect(screen.queryByText("Clipboard history")).toBeNull();
  });

  it("shows the copied mark for one second, moved by a newer copy", async () => {
    vi.useFakeTimers();
    try {
      answer([text("a"), text("b")]);
      const { container } = await mount();
      const copyButton = (id: string) => container.querySelector(`li[data-id="${id}"] button[title="Copy"]`)!;
      fireEvent.click(copyButton("a"));
      await flush();
      expect(calls("clipboard_use").map((c) => c.args)).toEqual([{ id: "a" }]);
      expect(container.querySelector('li[data-id="a"] .clip-copied')).toBeTruthy();
      act(() => vi.advanceTimersByTime(COPIED_MARK_MS - 200));
      fireEvent.click(copyButton("b"));
      await flush();
      act(() => vi.advanceTimersByTime(300));
      expect(container.querySelector('li[data-id="a"] .clip-copied')).toBeNull();
      expect(container.querySelector('li[data-id="b"] .clip-copied')).toBeTruthy();
      act(() => vi.advanceTimersByTime(COPIED_MARK_MS));
      expect(container.querySelector(".clip-copied")).toBeNull();
      expect(screen.queryByRole("dialog")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failed copy shows no mark", async () => {
    answer([text("a")]);
    bridge.handle("clipboard_use", () => {
      throw new Error("Item not found");
    });
    const { container } = await mount();
    fireEvent.click(container.querySelector('li[data-id="a"] button[title="Copy"]')!);
    await flush();
    expect(container.querySelector(".clip-copied")).toBeNull();
  });

  it("pins, deletes and clears after asking, without opening the detail", async () => {
    answer([text("a"), text("b")]);
    const { container } = await mount();
    fireEvent.click(container.querySelector('li[data-id="a"] button[title="Pin"]')!);
    fireEvent.click(container.querySelector('li[data-id="b"] button[title="Delete"]')!);
    await flush();
    expect(calls("clipboard_toggle_pin").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(calls("clipboard_delete").map((c) => c.args)).toEqual([{ id: "b" }]);
    expect(screen.queryByRole("dialog")).toBeNull();

    bridge.handleService("plugin:dialog|message", () => false);
    fireEvent.click(screen.getByText("Clear history"));
    await flush();
    expect(calls("clipboard_clear")).toHaveLength(0);
    bridge.handleService("plugin:dialog|message", () => true);
    fireEvent.click(screen.getByText("Clear history"));
    await flush();
    expect(bridge.messages()).toEqual([
      "Clear the clipboard history except pinned entries?",
      "Clear the clipboard history except pinned entries?",
    ]);
    expect(calls("clipboard_clear")).toHaveLength(1);
  });

  it("opens the detail on a click with the whole text and closes it with Escape", async () => {
    answer([text("a")]);
    const { container } = await mount();
    fireEvent.click(container.querySelector('li[data-id="a"]')!);
    expect(screen.getByRole("dialog").textContent).toContain("text a");
    await flush();
    expect(screen.getByRole("dialog").textContent).toContain("whole text of a");
    fireEvent.click(screen.getByText("Copy all"));
    await flush();
    expect(calls("clipboard_use").map((c) => c.args)).toEqual([{ id: "a" }]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("asks for each picture's thumbnail once per edge length", async () => {
    answer([image("img-1")]);
    const { container, unmount } = await mount();
    expect((container.querySelector("img.clip-thumb") as HTMLImageElement).src).toContain("/data/clipboard_images/img-1.png:200");
    fireEvent.click(container.querySelector('li[data-id="img-1"]')!);
    await flush();
    expect(screen.getByRole("dialog").querySelector("img")?.getAttribute("src")).toContain(":700");
    unmount();
    await mount();
    expect(calls("clipboard_image_thumb").map((c) => c.args.max)).toEqual([200, 700]);
  });

  it("forgets the thumbnails of pictures the history dropped and keeps the others", async () => {
    answer([image("img-1"), image("img-2")]);
    const { unmount } = await mount();
    // The trim takes the oldest picture as a new copy comes.
    act(() => bridge.emit("clipboard-changed", { entry: text("new"), top: true, removed: ["img-1"], reload: false }));
    await flush();
    unmount();
    // Shown again (a restore from the sync or a list read anew), it is asked for again.
    answer([image("img-1"), image("img-2")]);
    await mount();
    const asked = calls("clipboard_image_thumb").map((c) => String(c.args.path).split("/").pop());
    expect(asked).toEqual(["img-1.png", "img-2.png", "img-1.png"]);
  });
});

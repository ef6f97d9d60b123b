import { act, fireEvent, render, screen } from "@testing-library/react";
import type { CaptureEntry } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { installMainPageTestHooks } from "../shell/testSupport";
import { SCROLL_SETTLE_MS } from "./LibraryGrid";
import { LibraryView, REFRESH_GATHER_MS, SEARCH_DEBOUNCE_MS } from "./LibraryView";
import { askLibraryEarly, createLibraryStore, libraryListingOf } from "./store";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const entry = (file_name: string, created = 0): CaptureEntry => ({
  path: `/shots/${file_name}`,
  file_name,
  size_bytes: 2048,
  modified_unix_ms: created,
  created_unix_ms: created,
  width: 10,
  height: 10,
});

function answerLibrary(list: CaptureEntry[]) {
  bridge.handle("list_captures", () => list);
  bridge.handle("search_captures", ({ query }) => list.filter((e) => e.file_name.includes(query)).reverse());
  bridge.handle("get_library_rev", () => 0);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,");
  bridge.handle("log_diag", () => null);
}

function mount(subfolder: string | null = null, store = createLibraryStore(), onOpenInEditor: (path: string) => void = () => {}) {
  const onCount = vi.fn();
  const view = render(
    <LibraryView
      reloadKey={0}
      onOpenInEditor={onOpenInEditor}
      onCount={onCount}
      highlightPath={null}
      subfolder={subfolder}
      onLeaveSubfolder={() => {}}
      store={store}
    />,
  );
  return { ...view, onCount };
}

const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name);
const settle = () => act(async () => {});

afterEach(() => vi.useRealTimers());

test("quick typing runs one search, 250 ms after the last key, shown in the page's sort order", async () => {
  vi.useFakeTimers();
  answerLibrary([entry("cat1.png", 1), entry("dog.png", 2), entry("cat2.png", 3)]);
  const { container, onCount } = mount();
  await settle();
  const input = container.querySelector("input.library-search-input")!;
  for (const text of ["c", "ca", "cat"]) {
    fireEvent.change(input, { target: { value: text } });
    await act(async () => void vi.advanceTimersByTime(100));
  }
  expect(callsOf("search_captures")).toHaveLength(0);
  await act(async () => void vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 100));
  await settle();
  expect(callsOf("search_captures").map((c) => c.args.query)).toEqual(["cat"]);
  // Newest first by creation, whatever order the search ranked them in.
  expect([...container.querySelectorAll(".library-card")].map((c) => c.getAttribute("data-path"))).toEqual([
    "/shots/cat2.png",
    "/shots/cat1.png",
  ]);
  expect(onCount).toHaveBeenLastCalledWith(2);
});

test("in a sub-folder a search filters names and never asks the index", async () => {
  vi.useFakeTimers();
  answerLibrary([entry("Alpha.png"), entry("beta.png")]);
  const { container } = mount("trip");
  await settle();
  fireEvent.change(container.querySelector("input.library-search-input")!, { target: { value: "ALP" } });
  await act(async () => void vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS));
  await settle();
  expect(callsOf("search_captures")).toHaveLength(0);
  expect(callsOf("list_captures").every((c) => c.args.subdir === "trip")).toBe(true);
  expect([...container.querySelectorAll(".library-card")].map((c) => c.getAttribute("data-path"))).toEqual(["/shots/Alpha.png"]);
});

test("two deletes and two undos restore the later batch first; a failed undo keeps its batch", async () => {
  answerLibrary([entry("a.png", 1), entry("b.png", 2)]);
  let batch = 10;
  bridge.handle("delete_capture", () => ({ batch_id: ++batch, count: 1, requested: 1, existed: 1, error: "" }));
  const restored: number[] = [];
  let failNext = true;
  bridge.handle("restore_batch", ({ batchId }) => {
    if (failNext) {
      failNext = false;
      throw new Error("bin is busy");
    }
    restored.push(batchId);
    return null;
  });
  const { container } = mount();
  await settle();
  const deleteButton = (path: string) =>
    container.querySelector(`[data-path="${path}"] .library-card-buttons .danger`) as HTMLButtonElement;
  fireEvent.click(deleteButton("/shots/b.png"));
  await settle();
  fireEvent.click(deleteButton("/shots/a.png"));
  await settle();
  expect(container.querySelectorAll(".library-card")).toHaveLength(0);
  expect(screen.getByRole("status").textContent).toMatch(/^Deleted 1 item(?!s)/);
  const undo = () => act(async () => void fireEvent.keyDown(window, { key: "z", ctrlKey: true }));
  await undo();
  expect(bridge.messages()).toContain("Could not undo: bin is busy");
  await undo();
  await undo();
  expect(restored).toEqual([12, 11]);
});

test("a bulk delete with files already gone confirms, reports the counts and reloads", async () => {
  answerLibrary([entry("a.png", 1), entry("b.png", 2), entry("c.png", 3)]);
  bridge.handleService("plugin:dialog|message", () => true);
  bridge.handle("delete_captures", ({ paths }) => ({ batch_id: 7, count: 1, requested: paths.length, existed: 2, error: "" }));
  const { container } = mount();
  await settle();
  await act(async () => void fireEvent.keyDown(window, { key: "a", ctrlKey: true }));
  const lists = callsOf("list_captures").length;
  await act(async () => void fireEvent.keyDown(window, { key: "Delete" }));
  await settle();
  expect(callsOf("delete_captures")[0].args.paths).toHaveLength(3);
  expect(bridge.messages()).toEqual([
    "Delete the 3 selected images?",
    "Delete results\n- Selected (sent): 3\n- Found on disk: 2\n- Actually deleted: 1\n\n\n(Sync or security software may be holding the files open.)",
  ]);
  expect(callsOf("list_captures").length).toBeGreaterThan(lists);
  void container;
});

const gathered = () => act(async () => void (await new Promise((done) => setTimeout(done, REFRESH_GATHER_MS + 30))));

test("a pushed revision reloads the list", async () => {
  const list = [entry("a.png")];
  answerLibrary(list);
  const { container } = mount();
  await settle();
  list.push(entry("b.png", 5));
  await act(async () => bridge.emit("library-changed", 4));
  await gathered();
  expect(container.querySelectorAll(".library-card")).toHaveLength(2);
  expect(callsOf("log_diag").some((c) => String(c.args.message).startsWith("[library] push-recv rev=4 vis="))).toBe(true);
});

// Every picture element a reload replaces is a new load and decode in the web
// process, which keeps growing with each capture: a new capture at the top
// adds one card and leaves the others' pictures where they are.
test("a capture at the top of the list keeps every shown card's picture element", async () => {
  const list = [entry("b.png", 2), entry("a.png", 1)];
  answerLibrary(list);
  bridge.handle("get_thumbnail", ({ path }) => `data:image/png;base64,${btoa(path)}`);
  const { container } = mount();
  await settle();
  const pictures = () => new Map([...container.querySelectorAll(".library-card")].map((card) =>
    [card.getAttribute("data-path"), card.querySelector("img")]));
  const before = pictures();
  expect([...before.values()].every((img) => img !== null)).toBe(true);
  list.unshift(entry("c.png", 3));
  await act(async () => bridge.emit("library-changed", 4));
  await gathered();
  const after = pictures();
  expect([...after.keys()]).toEqual(["/shots/c.png", "/shots/b.png", "/shots/a.png"]);
  for (const path of ["/shots/b.png", "/shots/a.png"]) {
    expect(after.get(path)).toBe(before.get(path));
    expect(after.get(path)?.getAttribute("src")).toBe(`data:image/png;base64,${btoa(path)}`);
  }
});

test("at rest the library asks the back end nothing, and a push still shows a new capture at once", async () => {
  vi.useFakeTimers();
  const list = [entry("a.png", 1)];
  answerLibrary(list);
  const { container } = mount();
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  await wait(REFRESH_GATHER_MS + 30);
  const asked = bridge.calls.length;
  await wait(60_000);
  expect(bridge.calls.slice(asked).map((c) => c.command)).toEqual([]);
  list.unshift(entry("b.png", 2));
  await act(async () => bridge.emit("library-changed", 2));
  await wait(REFRESH_GATHER_MS + 30);
  expect([...container.querySelectorAll(".library-card")].map((c) => c.getAttribute("data-path"))).toEqual([
    "/shots/b.png",
    "/shots/a.png",
  ]);
});

test("a capture's bursts of pushes and wakes read the list once, and going hidden reads nothing", async () => {
  const list = [entry("a.png")];
  answerLibrary(list);
  const { container } = mount();
  await gathered();
  const before = callsOf("list_captures").length;
  const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
  await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
  await gathered();
  expect(callsOf("list_captures")).toHaveLength(before);
  visibility.mockReturnValue("visible");
  list.push(entry("b.png", 5));
  await act(async () => {
    for (const rev of [2, 3, 4]) bridge.emit("library-changed", rev);
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("focus"));
  });
  await gathered();
  expect(callsOf("list_captures")).toHaveLength(before + 1);
  expect(container.querySelectorAll(".library-card")).toHaveLength(2);
  visibility.mockRestore();
});

describe("a refresh reads the list once, into the store every reader shares", () => {
  // Newest first, as the back end lists it: the two of the same moment in the
  // back end's name order, which the page's numeric name order would turn round.
  const listed = () => [entry("shot2.png", 5), entry("shot10.png", 5), entry("a.png", 1)];
  test.each([
    { order: "the back end's", sortKey: "created", sortDir: "desc", shown: ["shot2", "shot10", "shot1", "a"] },
    { order: "oldest first", sortKey: "created", sortDir: "asc", shown: ["a", "shot1", "shot2", "shot10"] },
    { order: "name, descending", sortKey: "name", sortDir: "desc", shown: ["shot10", "shot2", "shot1", "a"] },
  ])("in $order order", async ({ sortKey, sortDir, shown }) => {
    localStorage.setItem("ui.sortKey", sortKey);
    localStorage.setItem("ui.sortDir", sortDir);
    const list = listed();
    answerLibrary(list);
    const store = createLibraryStore();
    const { container } = mount(null, store);
    await gathered();
    const before = callsOf("list_captures").length;
    list.splice(2, 0, entry("shot1.png", 3));
    await act(async () => bridge.emit("library-changed", 2));
    await gathered();
    expect(callsOf("list_captures").slice(before).map((c) => c.args)).toEqual([{}]);
    const cards = [...container.querySelectorAll(".library-card")].map((c) => c.getAttribute("data-path"));
    expect(cards).toEqual(shown.map((name) => `/shots/${name}.png`));
    // The root and the image editor step through the same list.
    expect(libraryListingOf(store).paths()).toEqual(cards);
  });
});

describe("the listing asked while the page starts", () => {
  test("the first root load shows it without asking again; the next load asks afresh", async () => {
    answerLibrary([entry("early.png", 1)]);
    const store = createLibraryStore();
    askLibraryEarly(store);
    bridge.handle("list_captures", () => [entry("later.png", 2)]);
    const { container, rerender } = mount(null, store);
    await settle();
    expect(callsOf("list_captures")).toHaveLength(1);
    expect(container.querySelector(".library-card")?.getAttribute("data-path")).toBe("/shots/early.png");
    rerender(
      <LibraryView reloadKey={1} onOpenInEditor={() => {}} onCount={() => {}} highlightPath={null} subfolder={null}
        onLeaveSubfolder={() => {}} store={store} />,
    );
    await settle();
    expect(callsOf("list_captures")).toHaveLength(2);
    expect(container.querySelector(".library-card")?.getAttribute("data-path")).toBe("/shots/later.png");
  });

  test("once it has come, the view's first render draws it; a sub-folder view does not", async () => {
    answerLibrary([entry("early.png", 1)]);
    const store = createLibraryStore();
    askLibraryEarly(store);
    await settle();
    // No answer of the view's own load is awaited here.
    const root = mount(null, store);
    expect(root.container.querySelector(".library-card")?.getAttribute("data-path")).toBe("/shots/early.png");
    root.unmount();

    const other = createLibraryStore();
    askLibraryEarly(other);
    await settle();
    const sub = mount("trip", other);
    expect(sub.container.querySelector(".library-card")).toBeNull();
  });

  test("a refused early listing shows its error, and a sub-folder view never takes the root's list", async () => {
    answerLibrary([entry("sub.png", 1)]);
    const refused = createLibraryStore();
    bridge.handle("list_captures", () => Promise.reject("disk gone"));
    askLibraryEarly(refused);
    answerLibrary([entry("sub.png", 1)]);
    const root = mount(null, refused);
    await settle();
    expect(root.container.textContent).toContain("disk gone");
    root.unmount();

    const store = createLibraryStore();
    askLibraryEarly(store);
    const sub = mount("trip", store);
    await settle();
    expect(callsOf("list_captures").at(-1)?.args).toEqual({ subdir: "trip" });
    expect(sub.container.querySelector(".library-card")?.getAttribute("data-path")).toBe("/shots/sub.png");
  });
});

describe("a large library's first screen comes first", () => {
  const many = Array.from({ length: 500 }, (_, i) => entry(`shot${String(i).padStart(3, "0")}.png`, 1000 - i));
  function answerPaged() {
    answerLibrary(many);
    bridge.handle("list_captures", (args) => (typeof args.limit === "number" ? many.slice(0, args.limit) : many));
  }

  test("the first load asks for the first screen, then for the whole list, whose length alone is the count", async () => {
    answerPaged();
    const { container, onCount } = mount();
    await settle();
    // The whole list is asked once the first screen's pictures are drawn.
    await act(() => vi.waitFor(() => expect(callsOf("list_captures")).toHaveLength(2), { timeout: 4000 }));
    await settle();
    const asked = callsOf("list_captures").map((c) => c.args.limit);
    expect(asked).toHaveLength(2);
    expect(asked[0]).toBeGreaterThan(0);
    expect(asked[0]).toBeLessThan(many.length);
    expect(asked[1]).toBeUndefined();
    expect(onCount.mock.calls).toEqual([[500]]);
    expect(container.querySelector(".library-card")?.getAttribute("data-path")).toBe("/shots/shot000.png");
    // The first screen's thumbnails were asked before the whole list.
    const order = bridge.calls.map((c) => c.command).filter((c) => c === "list_captures" || c === "get_thumbnail");
    expect(order.indexOf("get_thumbnail")).toBeLessThan(order.lastIndexOf("list_captures"));
  });

  test("a sort other than newest first asks for the whole list at once", async () => {
    localStorage.setItem("ui.sortKey", "name");
    answerPaged();
    const { onCount } = mount();
    await settle();
    expect(callsOf("list_captures").map((c) => c.args)).toEqual([{}]);
    expect(onCount.mock.calls).toEqual([[500]]);
  });

  test("a reload with the list shown asks for the whole list only", async () => {
    answerPaged();
    mount();
    await settle();
    await act(() => vi.waitFor(() => expect(callsOf("list_captures")).toHaveLength(2), { timeout: 4000 }));
    await settle();
    const before = callsOf("list_captures").length;
    await act(async () => bridge.emit("library-changed", 7));
    await gathered();
    await settle();
    expect(callsOf("list_captures").slice(before).map((c) => c.args)).toEqual([{}]);
  });
});

test("while the grid scrolls its pictures are drawn fast, and smoothly again once it rests", async () => {
  vi.useFakeTimers();
  answerLibrary([entry("a.png", 1)]);
  const { container } = mount();
  await settle();
  const scroller = container.querySelector(".library-scroller")!;
  expect(scroller.classList.contains("scrolling")).toBe(false);
  fireEvent.scroll(scroller);
  expect(scroller.classList.contains("scrolling")).toBe(true);
  await act(async () => void vi.advanceTimersByTime(SCROLL_SETTLE_MS - 50));
  fireEvent.scroll(scroller);
  await act(async () => void vi.advanceTimersByTime(SCROLL_SETTLE_MS - 50));
  expect(scroller.classList.contains("scrolling")).toBe(true);
  await act(async () => void vi.advanceTimersByTime(50));
  expect(scroller.classList.contains("scrolling")).toBe(false);
  expect(scroller.className).toContain("library-scroller");
});

test("a move goes to the folder chosen in the dialog, with that choice's token", async () => {
  answerLibrary([entry("a.png", 1)]);
  bridge.chooseFiles(["/elsewhere"], "dialog-token");
  bridge.handle("move_captures", () => 1);
  const { container } = mount();
  await settle();
  fireEvent.contextMenu(container.querySelector('[data-path="/shots/a.png"]')!, { clientX: 5, clientY: 5 });
  await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "Move to another folder…" })));
  await settle();
  expect(bridge.calls.filter((c) => c.command === "move_captures").map((c) => c.args)).toEqual([
    { paths: ["/shots/a.png"], dest: "/elsewhere", tokens: ["dialog-token"] },
  ]);
});

describe("actions whose back end is not built", () => {
  const menuItem = (name: string) => screen.getByRole("menuitem", { name }) as HTMLButtonElement;
  const cardButton = (title: string) =>
    document.querySelector(`[data-path="/shots/a.png"] .library-card-buttons button[title="${title}"]`) as HTMLButtonElement | null;

  test("are off on the card and in its menu with a tooltip that says so; built ones stay on", async () => {
    bridge.unbuilt("reveal_in_folder", "show_file_properties", "open_path_default", "plugin:drag|start_drag", "pin_image_file", "set_clipboard_text");
    answerLibrary([entry("a.png", 1)]);
    bridge.handle("copy_capture_to_clipboard", () => null);
    const { container } = mount();
    await settle();
    const card = container.querySelector('[data-path="/shots/a.png"]')!;
    expect(cardButton("Copy to clipboard")!.disabled).toBe(false);
    expect(card.querySelectorAll('.library-card-buttons button[title="Not available yet"]')).toHaveLength(1);
    expect(card.querySelector("img")!.getAttribute("draggable")).toBe("false");

    fireEvent.contextMenu(card, { clientX: 5, clientY: 5 });
    const off = ["Float on screen", "Copy file path", "Show in folder", "Properties"];
    expect(off.map((name) => [name, menuItem(name).disabled, menuItem(name).title])).toEqual(
      off.map((name) => [name, true, "Not available yet"]),
    );
    expect(menuItem("Copy").disabled).toBe(false);
    fireEvent.click(menuItem("Show in folder"));
    fireEvent.doubleClick(card);
    await settle();
    expect(bridge.calls.map((c) => c.command).filter((c) => c === "reveal_in_folder" || c === "open_path_default")).toEqual([]);
  });

  test("come on once the back end answers them", async () => {
    answerLibrary([entry("a.png", 1)]);
    for (const command of ["reveal_in_folder", "open_path_default", "drag_icon_file"] as const) bridge.handle(command, () => null as never);
    bridge.handleService("plugin:drag|start_drag", () => null);
    const { container } = mount();
    await settle();
    const card = container.querySelector('[data-path="/shots/a.png"]')!;
    expect(card.querySelector("img")!.getAttribute("draggable")).toBe("true");
    fireEvent.click(cardButton("Show in folder")!);
    fireEvent.doubleClick(card);
    await settle();
    expect(callsOf("reveal_in_folder").map((c) => c.args)).toEqual([{ path: "/shots/a.png" }]);
    expect(callsOf("open_path_default")).toHaveLength(1);
  });
});

describe("the grid from the keyboard", () => {
  const cards = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>(".library-card")];
  const focusedName = () => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label");
  const selectedNames = (container: HTMLElement) =>
    cards(container)
      .filter((c) => c.getAttribute("aria-selected") === "true")
      .map((c) => c.getAttribute("aria-label"));

  async function mountFive() {
    answerLibrary(["a", "b", "c", "d", "e"].map((n, i) => entry(`${n}.png`, 10 - i)));
    bridge.handle("open_path_default", () => null);
    const view = mount();
    await settle();
    return view;
  }
  const focus = (card: HTMLElement) => act(async () => card.focus());
  const press = (key: string, init: KeyboardEventInit = {}) =>
    act(async () => void fireEvent.keyDown(document.activeElement!, { key, ...init }));

  test("Tab reaches one card, arrows, Home and End move the focus and the selection, Shift extends", async () => {
    const { container } = await mountFive();
    expect(cards(container).map((c) => c.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    await focus(cards(container)[0]);
    await press("ArrowRight");
    expect(focusedName()).toBe("b.png");
    expect(selectedNames(container)).toEqual(["b.png"]);
    await press("End");
    expect(focusedName()).toBe("e.png");
    await press("Home", { shiftKey: true });
    expect(selectedNames(container)).toEqual(["a.png", "b.png", "c.png", "d.png", "e.png"]);
    await press("ArrowRight", { ctrlKey: true });
    expect(focusedName()).toBe("b.png");
    expect(selectedNames(container)).toHaveLength(5);
    expect(cards(container).filter((c) => c.tabIndex === 0).map((c) => c.getAttribute("aria-label"))).toEqual(["b.png"]);
  });

  test("Enter opens the focused card", async () => {
    const { container } = await mountFive();
    await focus(cards(container)[0]);
    await press("ArrowRight");
    await press("Enter");
    expect(callsOf("open_path_default").map((c) => c.args.path)).toEqual(["/shots/b.png"]);
  });

  test.each([
    ["takes the editor", true, ["/shots/b.png"]],
    ["declines it", false, []],
  ])("Enter on a card no outside program opens offers the editor; the user %s", async (_name, answer, edited) => {
    answerLibrary(["a", "b"].map((n, i) => entry(`${n}.png`, 10 - i)));
    bridge.handle("open_path_default", () => {
      throw "no application is registered for image/png";
    });
    bridge.handleService("plugin:dialog|message", () => answer);
    const onOpenInEditor = vi.fn();
    const { container } = mount(null, createLibraryStore(), onOpenInEditor);
    await settle();
    await focus(cards(container)[1]);
    await press("Enter");
    await settle();
    const asked = bridge.calls.filter((c) => c.command === "plugin:dialog|message");
    expect(asked).toHaveLength(1);
    expect(String(asked[0].args.message)).toContain("editor");
    expect(onOpenInEditor.mock.calls.map(([path]) => path)).toEqual(edited);
  });

  test.each([
    ["the menu key", "ContextMenu", {}],
    ["Shift+F10", "F10", { shiftKey: true }],
  ])("%s opens the card's menu with its first item focused; arrows walk it and Esc gives the card its focus back", async (_name, key, init) => {
    const { container } = await mountFive();
    await focus(cards(container)[2]);
    await press("ArrowLeft");
    await press(key, init);
    const menu = screen.getByRole("menu");
    expect(document.activeElement?.textContent).toBe("Rename");
    expect(menu.contains(document.activeElement)).toBe(true);
    await press("ArrowUp");
    expect(document.activeElement?.textContent).toBe("Delete");
    await act(async () => void fireEvent.keyDown(window, { key: "Escape" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focusedName()).toBe("b.png");
  });
});

test("a press on another card closes the open card's menu; one inside the menu keeps it", async () => {
  answerLibrary(["a", "b"].map((n, i) => entry(`${n}.png`, 10 - i)));
  const { container } = mount();
  await settle();
  fireEvent.contextMenu(container.querySelector('[data-path="/shots/a.png"]')!, { clientX: 5, clientY: 5 });
  const menu = screen.getByRole("menu");
  fireEvent.pointerDown(menu.querySelector("button")!);
  expect(screen.queryByRole("menu")).not.toBeNull();
  await act(async () => void fireEvent.pointerDown(container.querySelector('[data-path="/shots/b.png"]')!));
  expect(screen.queryByRole("menu")).toBeNull();
});

test("the delete confirmation offers Cancel, which deletes nothing", async () => {
  answerLibrary([entry("a.png", 1)]);
  bridge.handleService("plugin:dialog|message", () => false);
  bridge.handle("delete_captures", () => ({ batch_id: 1, count: 1, requested: 1, existed: 1, error: "" }));
  mount();
  await settle();
  await act(async () => void fireEvent.keyDown(window, { key: "a", ctrlKey: true }));
  await act(async () => void fireEvent.keyDown(window, { key: "Delete" }));
  await settle();
  const asked = bridge.calls.find((c) => c.command === "plugin:dialog|message")!;
  expect([asked.args.okLabel, asked.args.cancelLabel]).toEqual(["Delete", "Cancel"]);
  expect(callsOf("delete_captures")).toHaveLength(0);
});

test("a name holding a slash says why it cannot be taken, and Enter keeps the editor open until it is mended", async () => {
  answerLibrary([entry("old.png", 1)]);
  bridge.handle("rename_files", () => ({ renamed: 1, errors: [] }));
  const { container } = mount();
  await settle();
  fireEvent.click(container.querySelector(".library-name")!);
  const field = () => container.querySelector<HTMLInputElement>(".library-rename input");
  fireEvent.change(field()!, { target: { value: "trip/day 1" } });
  expect(screen.getByRole("alert").textContent).toBe("A file name can't hold \\ / : * ? \" < > |");
  fireEvent.keyDown(field()!, { key: "Enter" });
  await settle();
  expect(field()).not.toBeNull();
  expect(callsOf("rename_files")).toHaveLength(0);
  fireEvent.change(field()!, { target: { value: "trip day 1" } });
  expect(screen.queryByRole("alert")).toBeNull();
  fireEvent.keyDown(field()!, { key: "Enter" });
  await settle();
  expect(callsOf("rename_files").map((c) => c.args.items)).toEqual([[{ from: "/shots/old.png", to: "trip day 1.png" }]]);
});

test("Properties with no file manager to show them tells the file's own account: name, folder, size, pixels, times", async () => {
  answerLibrary([{ ...entry("a.png", new Date(2026, 4, 2, 9, 5).getTime()), size_bytes: 123456, width: 1920, height: 1080, created_unix_ms: new Date(2026, 4, 1, 8, 0).getTime() }]);
  bridge.handle("show_file_properties", () => {
    throw "no file manager answered on the session bus";
  });
  bridge.handleService("plugin:dialog|message", () => true);
  const { container } = mount();
  await settle();
  fireEvent.contextMenu(container.querySelector('[data-path="/shots/a.png"]')!, { clientX: 5, clientY: 5 });
  fireEvent.click(screen.getByRole("menuitem", { name: "Properties" }));
  await settle();
  expect(bridge.messages()).toEqual([
    ["Name: a.png", "Folder: /shots", "Size: 120.6 KB (123,456 bytes)", "Dimensions: 1920 × 1080", "Created: 2026/05/01 08:00", "Modified: 2026/05/02 09:05"].join("\n"),
  ]);
  expect(bridge.calls.find((c) => c.command === "plugin:dialog|message")!.args).toMatchObject({ title: "Properties", kind: "info" });
});

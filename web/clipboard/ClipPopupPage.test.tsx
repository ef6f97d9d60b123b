import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ClipItem, TemplateGroup, VaultStatus } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { ClipPopupPage } from "./ClipPopupPage";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const entry = (id: string, text = `text ${id}`): ClipItem => ({ id, text, created_ms: 1, pinned: false, kind: "text", image_path: null });

async function mount(items: ClipItem[]) {
  for (const command of [
    "clip_popup_paste",
    "hide_clip_popup_because",
    "clip_popup_set_tip_rect",
    "clip_popup_set_pinned",
    "clip_popup_take_focus",
    "clip_popup_note_user_move",
    "clip_popup_resize",
    "clip_popup_ready",
    "clip_seq_set",
    "clipboard_toggle_pin",
    "clipboard_delete",
  ] as const)
    bridge.handle(command, () => null);
  bridge.handle("clipboard_history_preview", () => items);
  bridge.handle("get_settings", () => ({ clip_popup_width: 340, clip_popup_corner_radius: 10, clip_popup_tooltip_enabled: true }) as never);
  bridge.handleService("plugin:window|start_dragging", () => null);
  const view = render(<ClipPopupPage />);
  await flush();
  return view;
}
const argsOf = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const pastes = () => argsOf("clip_popup_paste");
const closes = () => argsOf("hide_clip_popup_because").map((a) => a.reason);
const selectedId = (container: HTMLElement) => container.querySelector("li.selected")?.getAttribute("data-id");
const panelOf = (container: HTMLElement) => container.querySelector<HTMLElement>(".clip-popup")!;

describe("ClipPopupPage", () => {
  it("pastes the row the keys chose; Ctrl only copies, Shift keeps it open", async () => {
    const { container } = await mount([entry("a"), entry("b"), entry("c")]);
    expect(selectedId(container)).toBe("a");
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(window, { key: "ArrowDown" });
    expect(selectedId(container)).toBe("c");
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(window, { key: "2", code: "Digit2", shiftKey: true });
    fireEvent.keyDown(window, { key: "9", code: "Digit9" });
    await flush();
    expect(pastes()).toEqual([
      { id: "c", invert: false, keepOpen: false, refocus: true },
      { id: "c", invert: true, keepOpen: false, refocus: true },
      { id: "b", invert: false, keepOpen: true, refocus: true },
    ]);
  });

  it("takes the navigation keys the back end forwards while it has no focus", async () => {
    const { container } = await mount([entry("a"), entry("b")]);
    act(() => bridge.emit("clip-popup-noact", true));
    act(() => bridge.emit("clip-nav-key", "ArrowDown"));
    expect(selectedId(container)).toBe("b");
    act(() => bridge.emit("clip-nav-key", "ArrowDown"));
    expect(selectedId(container)).toBe("a");
    act(() => bridge.emit("clip-nav-key", "KeyQ"));
    act(() => bridge.emit("clip-nav-key", "Enter"));
    await flush();
    expect(pastes()).toEqual([{ id: "a", invert: false, keepOpen: false, refocus: true }]);
    act(() => bridge.emit("synth-escape", null));
    await flush();
    expect(closes()).toEqual(["esc"]);
  });

  it("a new opening picks its tab and starts at the first row", async () => {
    const items = [entry("a"), entry("b")];
    const { container } = await mount(items);
    fireEvent.keyDown(window, { key: "ArrowDown" });
    act(() => bridge.emit("clip-popup-open", "templates"));
    await flush();
    expect(screen.getByText("No snippets yet. Add them on the Snippets tab in the main window.")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Enter" });
    act(() => bridge.emit("clip-popup-open", "history"));
    await flush();
    expect(selectedId(container)).toBe("a");
    fireEvent.keyDown(window, { key: "Tab" });
    await flush();
    expect(screen.getByText("No snippets yet. Add them on the Snippets tab in the main window.")).toBeTruthy();
    expect(pastes()).toEqual([]);
  });

  it("sits at the window's right end on the left side, at the width the geometry gives", async () => {
    const { container } = await mount([entry("a")]);
    act(() => bridge.emit("clip-popup-layout", "left"));
    act(() => bridge.emit("clip-popup-geom", { panelW: 420, radius: 6, tooltip: true }));
    expect(panelOf(container).style.marginLeft).toBe("316px");
    expect(panelOf(container).style.width).toBe("420px");
    act(() => bridge.emit("clip-popup-layout", "right"));
    expect(panelOf(container).style.marginLeft).toBe("0px");
  });

  it("a press beside the panel closes it, one on the panel or in resize mode does not", async () => {
    const { container } = await mount([entry("a")]);
    fireEvent.mouseDown(panelOf(container));
    fireEvent.mouseDown(container.querySelector(".clip-popup-window")!);
    await flush();
    expect(closes()).toEqual(["click-outside"]);
    fireEvent.click(container.querySelector(".clip-popup-led")!);
    fireEvent.mouseDown(container.querySelector(".clip-popup-window")!);
    await flush();
    expect(closes()).toEqual(["click-outside"]);
  });

  it("resize mode takes the focus, pins the popup and its grip resizes the panel", async () => {
    const { container } = await mount([entry("a")]);
    act(() => bridge.emit("clip-popup-noact", true));
    fireEvent.click(container.querySelector(".clip-popup-led")!);
    await flush();
    expect(argsOf("clip_popup_take_focus")).toHaveLength(1);
    expect(argsOf("clip_popup_set_pinned")).toEqual([{ pinned: true }]);
    const grip = container.querySelector<HTMLElement>('[data-grip="corner"]')!;
    fireEvent.mouseDown(grip, { button: 0, screenX: 100, screenY: 100 });
    fireEvent.mouseMove(window, { screenX: 20, screenY: 50 });
    expect(panelOf(container).style.width).toBe("260px");
    fireEvent.mouseUp(window);
    await flush();
    expect(argsOf("clip_popup_note_user_move")).toHaveLength(1);
    const resizes = argsOf("clip_popup_resize");
    // Shorter than the page is now: the height follows the drag upwards.
    expect(resizes.at(-1)).toEqual({ w: 260, h: window.innerHeight - 50, commit: true });
    expect(resizes.filter((r) => r.commit)).toHaveLength(1);
  });

  it("dragging the header moves the window", async () => {
    const { container } = await mount([entry("a")]);
    fireEvent.mouseDown(container.querySelector(".clip-popup-tabs")!, { button: 0 });
    fireEvent.mouseDown(container.querySelector(".clip-popup-tabs button")!, { button: 0 });
    await flush();
    expect(argsOf("clip_popup_note_user_move")).toHaveLength(1);
    expect(bridge.calls.filter((c) => c.command === "plugin:window|start_dragging")).toHaveLength(1);
  });

  it("a cut row shows its whole collapsed text in the tooltip and hands its rectangle over", async () => {
    const long = `${"x".repeat(250)}\n\n  ${"y".repeat(250)}`;
    const collapsed = `${"x".repeat(250)} ${"y".repeat(250)}`;
    const widths = vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.textContent?.startsWith("xxx") ? 900 : 0;
    });
    try {
      const { container } = await mount([entry("short"), entry("long", long)]);
      expect(container.querySelector(".clip-popup-tip")).toBeNull();
      expect(argsOf("clip_popup_set_tip_rect").at(-1)).toEqual({ rect: null });
      expect(container.querySelector('li[data-id="long"] .clip-popup-text')?.textContent).toBe(`${"x".repeat(240)}…`);
      fireEvent.keyDown(window, { key: "ArrowDown" });
      await flush();
      expect(container.querySelector(".clip-popup-tip")?.textContent).toBe(collapsed);
      const rect = argsOf("clip_popup_set_tip_rect").at(-1)?.rect as { w: number; h: number; r: number };
      expect(rect).toMatchObject({ r: 6 });
      expect(rect.w).toBeGreaterThanOrEqual(60);
      fireEvent.keyDown(window, { key: "ArrowUp" });
      await flush();
      expect(container.querySelector(".clip-popup-tip")).toBeNull();
      expect(argsOf("clip_popup_set_tip_rect").at(-1)).toEqual({ rect: null });
    } finally {
      widths.mockRestore();
    }
  });

  it.each([
    ["gives way when another window takes the focus", true, ["blur"]],
    ["stays open when the blur left its own window in front", false, []],
  ])("%s", async (_name, lostFront, reasons) => {
    const now = vi.spyOn(Date, "now");
    now.mockReturnValue(1_000);
    try {
      await mount([entry("a")]);
      bridge.handle("clip_popup_lost_front", () => lostFront);
      fireEvent.blur(window);
      await flush();
      expect(closes()).toEqual([]);
      now.mockReturnValue(2_000);
      fireEvent.blur(window);
      await flush();
      expect(closes()).toEqual(reasons);
    } finally {
      now.mockRestore();
    }
  });

  it("an empty history says so", async () => {
    await mount([]);
    expect(screen.getByText("No history yet. Anything you copy collects here.")).toBeTruthy();
  });

  it("lists pinned entries first and tells the keys in its footer", async () => {
    const { container } = await mount([entry("a"), { ...entry("b"), pinned: true }, entry("c")]);
    expect(shownIds(container)).toEqual(["b", "a", "c"]);
    expect(container.querySelector('li[data-id="b"] .clip-popup-mark.pin')).toBeTruthy();
    fireEvent.keyDown(window, { key: "1", code: "Digit1" });
    await flush();
    expect(pastes()).toEqual([{ id: "b", invert: false, keepOpen: false, refocus: true }]);
    expect(container.querySelector(".clip-popup-foot")?.textContent).toBe(
      "0-9/a-z paste · ↑↓ select · Enter confirm · Tab/←→ switch · / search · Ctrl copy only · Shift keep open · Esc close",
    );
    expect(container.querySelector(".clip-popup-count")?.textContent).toBe("3 items");
  });
});

const shownIds = (container: HTMLElement) => [...container.querySelectorAll("li")].map((li) => li.getAttribute("data-id"));
const filterBox = (container: HTMLElement) => container.querySelector<HTMLInputElement>(".clip-popup-filter input");

describe("the filter box", () => {
  it("opens on /, narrows the list as typed, and Esc clears it, hides it, then closes", async () => {
    const { container } = await mount([entry("a", "Hello World"), entry("b", "goodbye"), entry("c", "say hello")]);
    act(() => bridge.emit("clip-popup-noact", true));
    act(() => bridge.emit("clip-nav-key", "/"));
    await flush();
    const box = filterBox(container)!;
    expect(box.placeholder).toBe("Filter…");
    expect(document.activeElement).toBe(box);
    expect(argsOf("clip_popup_take_focus")).toHaveLength(1);
    fireEvent.change(box, { target: { value: "  HELLO " } });
    expect(shownIds(container)).toEqual(["a", "c"]);
    expect(container.querySelector(".clip-popup-count")?.textContent).toBe("2 items");
    // Letters go into the box, not to the rows; the arrows and Enter still do.
    fireEvent.keyDown(box, { key: "a", code: "KeyA" });
    fireEvent.keyDown(box, { key: "1", code: "Digit1" });
    fireEvent.keyDown(box, { key: "ArrowDown" });
    fireEvent.keyDown(box, { key: "Enter" });
    await flush();
    expect(pastes()).toEqual([{ id: "c", invert: false, keepOpen: false, refocus: true }]);
    fireEvent.change(box, { target: { value: "nothing like it" } });
    expect(screen.getByText("No matching items")).toBeTruthy();

    fireEvent.keyDown(box, { key: "Escape" });
    expect(filterBox(container)?.value).toBe("");
    expect(shownIds(container)).toEqual(["a", "b", "c"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(filterBox(container)).toBeNull();
    await flush();
    expect(closes()).toEqual([]);
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(closes()).toEqual(["esc"]);
  });

  it("is emptied and put away by a new opening and by a change of tab", async () => {
    const { container } = await mount([entry("a"), entry("b")]);
    bridge.handle("templates_get", () => []);
    for (const away of [() => bridge.emit("clip-popup-open", "history"), () => fireEvent.keyDown(window, { key: "Tab" })]) {
      fireEvent.keyDown(window, { key: "/", code: "Slash" });
      fireEvent.change(filterBox(container)!, { target: { value: "a" } });
      act(away);
      await flush();
      expect(filterBox(container)).toBeNull();
    }
    fireEvent.keyDown(window, { key: "Tab" });
    await flush();
    expect(shownIds(container)).toEqual(["a", "b"]);
  });

  it("searches every snippet past the group view, and a secret's text never", async () => {
    localStorage.removeItem("ui.tplGroupView");
    bridge.handle("templates_get", () => [
      { id: "g1", name: "Mail", kind: "text", items: [{ id: "t1", title: "sign-off", text: "Best regards", secret: false }] },
      {
        id: "g2",
        name: "Work",
        kind: "text",
        items: [
          { id: "t2", title: "", text: "regards to the team", secret: false },
          { id: "t3", title: "token", text: "regards-secret", secret: true },
        ],
      },
    ]);
    const { container } = await mount([]);
    act(() => bridge.emit("clip-popup-open", "templates"));
    await flush();
    expect(shownIds(container)).toEqual(["g1", "g2"]);
    fireEvent.keyDown(window, { key: "/", code: "Slash" });
    fireEvent.change(filterBox(container)!, { target: { value: "regards" } });
    expect(shownIds(container)).toEqual(["t1", "t2"]);
    fireEvent.change(filterBox(container)!, { target: { value: "work" } });
    expect(shownIds(container)).toEqual(["t2", "t3"]);
  });
});

describe("the row menu", () => {
  const menuItems = () => screen.queryAllByRole("menuitem").map((b) => b.textContent);

  it.each([
    ["pasting by default", true, { paste: false, copy: true }],
    ["copying by default", false, { paste: true, copy: false }],
  ])("paste and copy only invert the setting for %s", async (_what, auto, invert) => {
    const { container } = await mount([entry("a"), entry("b")]);
    bridge.handle("get_settings", () => ({ clipboard_paste_auto: auto }) as never);
    act(() => bridge.emit("clip-popup-open", "history"));
    await flush();
    for (const which of ["Paste", "Copy only (don't paste)"]) {
      fireEvent.contextMenu(container.querySelector('li[data-id="b"]')!);
      expect(selectedId(container)).toBe("b");
      fireEvent.click(screen.getByText(which));
    }
    await flush();
    expect(pastes()).toEqual([
      { id: "b", invert: invert.paste, keepOpen: false, refocus: true },
      { id: "b", invert: invert.copy, keepOpen: false, refocus: true },
    ]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("pins, unpins and removes a history entry", async () => {
    const { container } = await mount([entry("a"), { ...entry("p"), pinned: true }]);
    fireEvent.contextMenu(container.querySelector('li[data-id="a"]')!);
    expect(menuItems()).toEqual(["Paste", "Copy only (don't paste)", "Pin", "Remove from history"]);
    fireEvent.click(screen.getByText("Pin"));
    fireEvent.contextMenu(container.querySelector('li[data-id="p"]')!);
    expect(menuItems()).toContain("Unpin");
    fireEvent.click(screen.getByText("Unpin"));
    fireEvent.contextMenu(container.querySelector('li[data-id="a"]')!);
    fireEvent.click(screen.getByText("Remove from history"));
    await flush();
    expect(argsOf("clipboard_toggle_pin")).toEqual([{ id: "a" }, { id: "p" }]);
    expect(argsOf("clipboard_delete")).toEqual([{ id: "a" }]);
    expect(pastes()).toEqual([]);
  });

  it("a press beside it only closes it, and the row under that press is not picked", async () => {
    const now = vi.spyOn(Date, "now");
    now.mockReturnValue(10_000);
    try {
      const { container } = await mount([entry("a"), entry("b")]);
      fireEvent.contextMenu(container.querySelector('li[data-id="a"]')!);
      const other = container.querySelector('li[data-id="b"]')!;
      fireEvent.mouseDown(other);
      fireEvent.click(other);
      expect(screen.queryByRole("menu")).toBeNull();
      fireEvent.contextMenu(other);
      fireEvent.mouseDown(container.querySelector(".clip-popup-window")!);
      await flush();
      expect(closes()).toEqual([]);
      now.mockReturnValue(10_500);
      fireEvent.click(other);
      // Esc with the menu open closes only the menu.
      fireEvent.contextMenu(other);
      fireEvent.keyDown(window, { key: "Escape" });
      await flush();
      expect(screen.queryByRole("menu")).toBeNull();
      expect(closes()).toEqual([]);
      expect(pastes()).toEqual([{ id: "b", invert: false, keepOpen: false, refocus: true }]);
    } finally {
      now.mockRestore();
    }
  });
});

describe("the sequence paste", () => {
  it("the button cycles its modes, and while on the history tab lists the queue and pastes nothing", async () => {
    const { container } = await mount([entry("a"), entry("b")]);
    const button = () => screen.getByTitle(/^Sequential paste:/);
    expect(button().textContent).toBe("Seq");
    fireEvent.click(button());
    expect(button().textContent).toBe("Seq:new→");
    expect(screen.getByText(/^Sequential paste is on\./)).toBeTruthy();
    act(() => bridge.emit("clip-seq-update", { mode: "lifo", remaining: 2, items: ["second copy", "first copy"] }));
    expect([...container.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["1second copy", "2first copy"]);
    expect(button().textContent).toBe("Seq:new→ 2 left");
    expect(container.querySelector(".clip-popup-foot")?.textContent).toContain("Sequential (newest first): 2 left");
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "1", code: "Digit1" });
    fireEvent.click(container.querySelector("li")!);
    fireEvent.contextMenu(container.querySelector("li")!);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(button());
    expect([...container.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["1first copy", "2second copy"]);
    fireEvent.click(button());
    await flush();
    expect(shownIds(container)).toEqual(["a", "b"]);
    expect(argsOf("clip_seq_set")).toEqual([{ mode: "lifo" }, { mode: "fifo" }, { mode: "off" }]);
    expect(pastes()).toEqual([]);
  });
});

describe("the snippets and vault tabs", () => {
  const snippet = (i: number) => ({ id: `t${i}`, title: `snippet ${i}`, text: `text ${i}`, secret: false });
  async function withTemplates(groups: TemplateGroup[], settings: Record<string, unknown> = {}) {
    bridge.handle("templates_get", () => groups);
    bridge.handle("clip_popup_paste_template", () => null);
    bridge.handle("vault_status", () => ({ has_master: true, unlocked: false }) as VaultStatus);
    bridge.handle("vault_unlock", () => null);
    const view = await mount([]);
    bridge.handle("get_settings", () => ({ clip_popup_width: 340, ...settings }) as never);
    act(() => bridge.emit("clip-popup-open", "templates"));
    await flush();
    return view;
  }
  const keys = (container: HTMLElement) => [...container.querySelectorAll(".clip-popup-key")].map((k) => k.textContent);

  it("pages 40 snippets by 36 and moves across the pages", async () => {
    localStorage.setItem("ui.tplGroupView", "0");
    const { container } = await withTemplates([{ id: "g", name: "All", kind: "text", items: Array.from({ length: 40 }, (_, i) => snippet(i)) }]);
    expect(keys(container)).toEqual([..."1234567890abcdefghijklmnopqrstuvwxyz"]);
    for (let i = 0; i < 36; ++i) fireEvent.keyDown(window, { key: "ArrowDown" });
    expect(keys(container)).toEqual(["1", "2", "3", "4"]);
    expect(selectedId(container)).toBe("t36");
    fireEvent.keyDown(window, { key: "ArrowUp" });
    expect(selectedId(container)).toBe("t35");
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(window, { code: "Digit2", key: "2" });
    expect(argsOf("clip_popup_paste_template")).toEqual([{ itemId: "t37", invert: false, keepOpen: false, refocus: true }]);
  });

  it("opens a group first in the group view, and Backspace goes back to it", async () => {
    localStorage.removeItem("ui.tplGroupView");
    const { container } = await withTemplates([
      { id: "a", name: "Mail", kind: "text", items: [snippet(1)] },
      { id: "b", name: "Prompts", kind: "prompt", items: [snippet(2), snippet(3)] },
    ]);
    expect(keys(container)).toEqual(["1", "2"]);
    fireEvent.keyDown(window, { code: "Digit2", key: "2" });
    expect(argsOf("clip_popup_paste_template")).toEqual([]);
    expect([...container.querySelectorAll("li")].map((li) => li.getAttribute("data-id"))).toEqual(["t2", "t3"]);
    fireEvent.keyDown(window, { key: "Backspace" });
    expect(selectedId(container)).toBe("b");
  });

  it("a vault item the vault holds back brings the unlock dialog, then pastes again", async () => {
    const { container } = await withTemplates(
      [{ id: "v", name: "Keys", kind: "vault", items: [{ id: "s1", title: "bank", text: "", secret: true }] }],
      { show_vault_in_clip_popup: true },
    );
    fireEvent.keyDown(window, { key: "Tab" });
    await flush();
    expect(container.querySelector("li.vault")?.textContent).toContain("bank");
    fireEvent.keyDown(window, { code: "Digit1", key: "1", ctrlKey: true });
    act(() => bridge.emit("vault-locked", "s1"));
    await flush();
    // The page does not close when the dialog takes the focus.
    act(() => void window.dispatchEvent(new Event("blur")));
    fireEvent.change(screen.getByPlaceholderText("Master password"), { target: { value: "correct horse" } });
    act(() => screen.getByRole("button", { name: "Unlock" }).click());
    await flush();
    expect(argsOf("clip_popup_paste_template")).toEqual([
      { itemId: "s1", invert: true, keepOpen: false, refocus: true },
      { itemId: "s1", invert: false, keepOpen: false },
    ]);
    expect(closes()).toEqual([]);
  });
});

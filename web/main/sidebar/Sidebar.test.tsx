import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { answerStartup, flush, installMainPageTestHooks } from "../../shell/testSupport";
import type { SubfolderPickerProps } from "../../shell/viewProps";
import type { RecorderFlags } from "./model";
import { Sidebar } from "./Sidebar";
import { SidebarResizer } from "./SidebarResizer";
import { useSidebarState } from "./useSidebarState";

let bridge: FakeBridge;
installMainPageTestHooks((installed) => (bridge = installed));
const calls = (command: string) => bridge.calls.filter((c) => c.command === command);

const idle: RecorderFlags = {
  videoEnabled: false,
  recording: false,
  standby: false,
  replay: false,
  replayBusy: false,
  replayStopping: false,
};

function Picker(p: SubfolderPickerProps) {
  return (
    <div data-testid="picker">
      {p.subfolders.map((name) => (
        <button key={name} onClick={() => p.onSelect(name)}>
          {name}
          {p.selected === name ? " (selected)" : ""}
        </button>
      ))}
      {p.emptyHint && p.subfolders.length === 0 && <span>{p.emptyHint}</span>}
    </div>
  );
}

/** The sidebar with its state, as the root holds them; the view switches for real. */
function Harness(props: { flags?: Partial<RecorderFlags>; initialView?: string }) {
  const [view, setView] = useState(props.initialView ?? "library");
  const [reloadKey, setReloadKey] = useState(0);
  const state = useSidebarState(view, reloadKey);
  return (
    <>
      <Sidebar
        state={state}
        view={view}
        switchView={setView}
        bumpReload={() => setReloadKey((k) => k + 1)}
        libraryCount={12}
        flags={{ ...idle, ...props.flags }}
        onReplaySave={() => {}}
        onReplayStop={() => {}}
        picker={Picker}
      />
      <div data-testid="selected">
        {["library", "combine", "batch", "rename"].map((v) => `${v}=${state.subfolders[v as "library"] ?? "-"}`).join(" ")}
      </div>
      <button onClick={() => void state.reloadSubfolders()}>library-changed</button>
    </>
  );
}

async function renderSidebar(props: Parameters<typeof Harness>[0] = {}) {
  const view = render(<Harness {...props} />);
  await flush();
  return view;
}

describe("library section", () => {
  test.each<[string, Record<string, unknown>, string[]]>([
    ["only slot 1", { save_slot: 1 }, []],
    ["slot 3 without slot 2", { save_slot: 3, save_dir_3: "/p/three" }, ["Main", "3 (active)"]],
    ["slot 2 and 3", { save_slot: 1, save_dir_2: "/p/two", save_dir_3: "/p/three" }, ["Main (active)", "2", "3"]],
    ["a missing slot counts as 1", { save_slot: undefined, save_dir_2: "/p/two" }, ["Main (active)", "2"]],
  ])("save slots: %s", async (_name, settings, expected) => {
    answerStartup(bridge, settings);
    const { container } = await renderSidebar();
    const buttons = [...container.querySelectorAll(".save-slot-btn")].map(
      (b) => `${b.textContent}${b.classList.contains("active") ? " (active)" : ""}`,
    );
    expect(buttons).toEqual(expected);
    expect(container.querySelector(".save-slot-row") !== null).toBe(expected.length > 0);
  });

  test("picking a slot sets it and starts the library at the folder's top; a refusal goes to the message box", async () => {
    answerStartup(bridge, { save_dir_2: "/p/two" });
    bridge.handle("list_library_subfolders", () => ["a"]);
    let refuse = true;
    bridge.handle("set_save_slot", () => {
      if (refuse) throw "folder missing";
      return 2;
    });
    const { container } = await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    fireEvent.click(screen.getByTitle("Save folder 2: /p/two"));
    await flush();
    expect(bridge.messages()).toContain("folder missing");
    expect(container.querySelector(".save-slot-btn.active")!.textContent).toBe("Main");
    expect(screen.getByTestId("selected").textContent).toContain("library=a");

    refuse = false;
    fireEvent.click(screen.getByTitle("Save folder 2: /p/two"));
    await flush();
    expect(calls("set_save_slot").map((c) => c.args)).toEqual([{ slot: 2 }, { slot: 2 }]);
    expect(container.querySelector(".save-slot-btn.active")!.textContent).toBe("2");
    expect(screen.getByTestId("selected").textContent).toContain("library=-");
  });

  test("a sub-folder that vanished is cleared in all four views at once", async () => {
    let listed = ["keep", "gone"];
    bridge.handle("list_library_subfolders", () => listed);
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "gone" }));
    for (const tool of ["Combine", "Batch processing", "Rename"]) {
      fireEvent.click(screen.getByRole("button", { name: "Image tools" }));
      fireEvent.click(screen.getByRole("menuitem", { name: tool }));
      await flush();
      fireEvent.click(screen.getByRole("button", { name: tool === "Rename" ? "keep" : "gone" }));
    }
    expect(screen.getByTestId("selected").textContent).toBe("library=gone combine=gone batch=gone rename=keep");
    listed = ["keep"];
    fireEvent.click(screen.getByText("library-changed"));
    await flush();
    expect(screen.getByTestId("selected").textContent).toBe("library=- combine=- batch=- rename=keep");
  });

  test("the count, reload and a failing open-folder", async () => {
    bridge.handle("open_save_folder", () => {
      throw "no file manager";
    });
    await renderSidebar();
    expect(screen.getByText("12 items")).toBeTruthy();
    const before = calls("list_library_subfolders").length;
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    await flush();
    expect(calls("list_library_subfolders").length).toBe(before + 1);
    fireEvent.click(screen.getByRole("button", { name: "Open the save folder" }));
    await flush();
    expect(bridge.messages()).toContain("Can't open the folder: no file manager");
  });

  test("the combine view shows its picker with the empty hint", async () => {
    await renderSidebar({ initialView: "combine" });
    expect(screen.getByText("Saving a combine or batch result creates the processed folder.")).toBeTruthy();
    expect(screen.queryByText("12 items")).toBeNull();
  });

  test("view options write their preference at once and the sidebar follows", async () => {
    const announced = vi.fn();
    window.addEventListener("ui-prefs-changed", announced);
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "View options" }));
    fireEvent.click(screen.getByRole("radio", { name: "Ascending" }));
    expect(localStorage.getItem("ui.sortDir")).toBe("asc");
    expect(screen.getByRole("radio", { name: "Ascending" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.change(screen.getByRole("slider", { name: "Thumbnail size" }), { target: { value: "300" } });
    expect(localStorage.getItem("ui.thumbSize")).toBe("300");
    expect(screen.getByText("300px")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Sort by" }), { target: { value: "area" } });
    expect(localStorage.getItem("ui.sortKey")).toBe("area");
    expect(announced).toHaveBeenCalledTimes(3);
    fireEvent.mouseDown(screen.getByTestId("popover-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
    window.removeEventListener("ui-prefs-changed", announced);
  });

  test("Esc closes the view options from any of their controls and gives the focus back to their button", async () => {
    await renderSidebar();
    const button = screen.getByRole("button", { name: "View options" });
    fireEvent.click(button);
    const slider = screen.getByRole("slider", { name: "Thumbnail size" });
    slider.focus();
    fireEvent.keyDown(slider, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});

describe("menus", () => {
  test("the image-tools menu: first item focused, arrows wrap, Escape returns the focus", async () => {
    await renderSidebar();
    const group = screen.getByRole("button", { name: "Image tools" });
    fireEvent.click(group);
    const names = () => document.activeElement?.textContent;
    expect(names()).toBe("Workspace");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(names()).toBe("Combine");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(names()).toBe("Workspace");
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(names()).toBe("Combine");
    fireEvent.keyDown(document.activeElement!, { key: "Home" });
    expect(names()).toBe("Workspace");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(group);
  });

  test("an image tool switches the view and marks the group active", async () => {
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "Image tools" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Image tools" }).className).toContain("active");
    expect(screen.getByRole("button", { name: "Library" }).className).not.toContain("active");
  });

  test("a capture item closes its menu and runs its command; a failure goes to the message box", async () => {
    bridge.handle("capture_full_screen_from_app", () => {
      throw "screen locked";
    });
    bridge.handle("ocr_region", () => "");
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "Other capture modes" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Full screen" }));
    expect(screen.queryByRole("menu")).toBeNull();
    await flush();
    expect(bridge.messages()).toContain("screen locked");
    fireEvent.click(screen.getByRole("button", { name: "Text & translate" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Extract text" }));
    expect(calls("start_ocr_region_capture_from_app")).toHaveLength(1);
  });

  test("compact replay controls: click saves, right-click stops", async () => {
    localStorage.setItem("ui.sidebarCompact", "1");
    bridge.handle("video_replay_save", () => null);
    bridge.handle("video_replay_stop", () => null);
    const saved = vi.fn();
    const stopped = vi.fn();
    function Compact() {
      const state = useSidebarState("library", 0);
      return (
        <Sidebar
          state={state}
          view="library"
          switchView={() => {}}
          bumpReload={() => {}}
          libraryCount={0}
          flags={{ ...idle, videoEnabled: true, replay: true, recording: true }}
          onReplaySave={saved}
          onReplayStop={stopped}
        />
      );
    }
    render(<Compact />);
    await flush();
    const dot = screen.getByTitle("Replay on: click to save, right-click to stop");
    fireEvent.click(dot);
    fireEvent.contextMenu(dot);
    expect([saved.mock.calls.length, stopped.mock.calls.length]).toEqual([1, 1]);
  });
});

describe("controls whose back end is not built", () => {
  const notAvailable = (name: string) => {
    const button = screen.getByRole(name === "Open the save folder" ? "button" : "menuitem", { name }) as HTMLButtonElement;
    return { disabled: button.disabled, title: button.title };
  };

  test("are off with a tooltip that says so, and come on once their commands are", async () => {
    bridge.unbuilt("open_save_folder", "ocr_region", "scroll_capture");
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "Open the save folder" }));
    fireEvent.click(screen.getByRole("button", { name: "Other capture modes" }));
    expect([notAvailable("Open the save folder"), notAvailable("Scrolling")]).toEqual([
      { disabled: true, title: "Not available yet" },
      { disabled: true, title: "Not available yet" },
    ]);
    expect(calls("open_save_folder")).toHaveLength(0);
    cleanup();

    bridge.handle("open_save_folder", () => null);
    bridge.handle("scroll_capture", () => null);
    await renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: "Other capture modes" }));
    expect([notAvailable("Open the save folder"), notAvailable("Scrolling")]).toEqual([
      { disabled: false, title: "Open the save folder" },
      { disabled: false, title: "Auto-scroll the page and stitch the whole tall view into one image" },
    ]);
  });
});

describe("layout", () => {
  test("the resizer clamps the width and stores it; a right sidebar measures from the right edge", () => {
    const widths: number[] = [];
    vi.stubGlobal("innerWidth", 1000);
    const { rerender } = render(<SidebarResizer pos="left" onWidth={(w) => widths.push(w)} />);
    const strip = screen.getByRole("separator");
    fireEvent.mouseDown(strip, { button: 0 });
    expect(document.body.style.cursor).toBe("col-resize");
    for (const x of [0, 250, 500]) fireEvent.mouseMove(window, { clientX: x });
    fireEvent.mouseUp(window);
    expect(document.body.style.cursor).toBe("");
    fireEvent.mouseMove(window, { clientX: 200 });
    expect(widths).toEqual([140, 250, 360]);

    rerender(<SidebarResizer pos="right" onWidth={(w) => widths.push(w)} />);
    fireEvent.mouseDown(screen.getByRole("separator"), { button: 0 });
    fireEvent.mouseMove(window, { clientX: 800 });
    fireEvent.mouseUp(window);
    expect(widths.at(-1)).toBe(200);
  });

  test("width applies to an expanded side bar only; collapse stores the mode", async () => {
    localStorage.setItem("ui.sidebarWidth", "250");
    const { container } = await renderSidebar();
    const aside = () => container.querySelector<HTMLElement>(".app-sidebar")!;
    expect(aside().style.width).toBe("250px");
    const collapse = screen.getByRole("button", { name: "Show icons only" });
    expect(collapse.dataset.chevron).toBe("left");
    fireEvent.click(collapse);
    expect(localStorage.getItem("ui.sidebarCompact")).toBe("1");
    expect(aside().className).toBe("app-sidebar pos-left compact");
    expect(aside().style.width).toBe("");
    expect(screen.getByRole("button", { name: "Expand the menu" }).dataset.chevron).toBe("right");

    act(() => {
      localStorage.setItem("ui.sidebarPos", "bottom");
      localStorage.setItem("ui.sidebarCompact", "0");
      window.dispatchEvent(new Event("ui-prefs-changed"));
    });
    // Compact mode is the sidebar's own: a preferences change does not reread it.
    expect(aside().className).toBe("app-sidebar pos-bottom compact");
  });
});

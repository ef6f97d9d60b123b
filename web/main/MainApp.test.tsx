import { act, fireEvent, render, screen } from "@testing-library/react";
import { useContext, useEffect } from "react";
import type { FakeBridge } from "../shell/fakeBridge";
import { MainApp } from "./MainApp";
import type { AppSettings, RecordingStatus } from "../shell/commands";
import { flush, installMainPageTestHooks, partialRecord } from "../shell/testSupport";
import { emptyHosts, type MainHosts, type ViewComponents, VIEWS } from "./views";
import { EditorGuardsContext, type ImageEditorProps, type LibraryViewProps } from "../shell/viewProps";
import { ImageEditor } from "../editor/ImageEditor";
import { ShortcutCheatSheet } from "../shortcuts/ShortcutCheatSheet";
import { ClipboardView } from "../clipboard/ClipboardView";
import { builtHosts } from "./views";
import { HAND_OVER_TYPE } from "../shell/bridge";
import { PASSING_NOTICE_MS } from "./notices";

let bridge: FakeBridge;
installMainPageTestHooks((installed) => (bridge = installed));

const calls = (command: string) => bridge.calls.filter((c) => c.command === command);

/** A library view that shows what the root hands it. */
function FakeLibrary(p: LibraryViewProps) {
  return (
    <div data-testid="library">
      reload={p.reloadKey} highlight={p.highlightPath ?? "none"} subfolder={p.subfolder ?? "none"}
      <button onClick={() => p.onOpenInEditor("/pics/a.png")}>open a</button>
      <button onClick={() => p.onOpenInEditor("/pics/clip.MOV")}>open clip</button>
    </div>
  );
}

/** An image editor that registers a leave guard answering `leaveAnswer`. */
function editorHost(leaveAnswer: { value: boolean }) {
  return function FakeEditor(p: ImageEditorProps) {
    const guards = useContext(EditorGuardsContext);
    useEffect(() => {
      guards.setLeaveGuard(async () => leaveAnswer.value);
      return () => guards.setLeaveGuard(null);
    }, [guards]);
    return (
      <div data-testid="editor">
        editing {p.path} copy={String(p.saveAsCopy)} intoLibrary={String(p.saveIntoLibrary)} siblings=
        {p.siblings?.join(",") ?? "none"}
        <button onClick={() => p.onSaved(p.path)}>save</button>
      </div>
    );
  };
}

type HostsPatch = Partial<Omit<MainHosts, "views">> & { views?: Partial<MainHosts["views"]> };

function hostsWith(patch: HostsPatch = {}): MainHosts {
  const base = emptyHosts();
  return { ...base, ...patch, views: { ...base.views, ...patch.views } };
}

async function renderApp(hosts: MainHosts = hostsWith()) {
  const view = render(<MainApp hosts={hosts} />);
  await flush();
  return view;
}

describe("start-up", () => {
  test("every start-up call goes out at once and its answer is applied", async () => {
    await renderApp();
    for (const command of [
      "workspace_board_load",
      "take_startup_notice",
      "video_status",
      "video_recovery_notices",
      "app_theme",
    ]) {
      expect(calls(command).length, command).toBe(1);
    }
    // The root reads the settings once; the sidebar reads its save slots from them too.
    expect(calls("get_settings").length).toBe(2);
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.lang).toBe("en");
    // Video is enabled in the settings: the capture menu offers recording.
    fireEvent.click(screen.getByLabelText("Other capture modes"));
    expect(screen.getByRole("menuitem", { name: "Record region" })).toBeTruthy();
  });

  test("a failed theme read falls back to auto, and a start-up notice shows", async () => {
    bridge.handle("app_theme", () => {
      throw "no settings";
    });
    bridge.handle("take_startup_notice", () => "Print Screen now opens region capture");
    bridge.handle("get_settings", () => partialRecord<AppSettings>({ language: "ja", video_capture_enabled: false }));
    await renderApp();
    expect(localStorage.getItem("ui.theme")).toBe("auto");
    expect(screen.getByRole("status").textContent).toContain("Print Screen now opens region capture");
    // The Japanese texts come once their catalogue has arrived.
    fireEvent.click(await screen.findByLabelText("ほかの撮影方法", {}, { timeout: 10_000 }));
    expect(document.documentElement.lang).toBe("ja");
    expect(screen.getAllByRole("menuitem")).toHaveLength(4);
  });

  test("the sidebar stands where the stored position says, and follows a change", async () => {
    localStorage.setItem("ui.sidebarPos", "right");
    const { container } = await renderApp();
    const app = container.querySelector(".app")!;
    expect(app.className).toBe("app pos-right");
    expect([...app.children].map((c) => c.className.split(" ")[0])).toEqual(["app-main", "app-sidebar"]);
    expect(container.querySelector(".app-sidebar .sidebar-resizer")).not.toBeNull();
    act(() => {
      localStorage.setItem("ui.sidebarPos", "bottom");
      window.dispatchEvent(new Event("ui-prefs-changed"));
    });
    expect([...app.children].map((c) => c.className.split(" ")[0])).toEqual(["app-main", "app-sidebar"]);
    expect(container.querySelector(".sidebar-resizer")).toBeNull();
  });
});

test("two clean Control taps send one double tap", async () => {
  bridge.handle("double_tap_from_webview", () => null);
  await renderApp();
  const now = vi.spyOn(performance, "now");
  const key = (type: string, at: number) => {
    now.mockReturnValue(at);
    fireEvent[type === "down" ? "keyDown" : "keyUp"](window, { key: "Control" });
  };
  key("down", 1000);
  key("up", 1100);
  key("down", 1500);
  key("up", 1600);
  key("down", 1800);
  key("up", 1900);
  now.mockRestore();
  expect(calls("double_tap_from_webview").map((c) => c.args)).toEqual([{ which: "ctrl" }]);
});

describe("back-end events", () => {
  test("navigate-tab asks an open editor first and stays when it says no", async () => {
    const answer = { value: false };
    await renderApp(hostsWith({ imageEditor: editorHost(answer), views: { library: FakeLibrary } }));
    act(() => bridge.emit("dock-edit", { path: "/dock/shot.png", openToken: "t1" }));
    await flush();
    expect(screen.getByTestId("editor").textContent).toContain("editing /dock/shot.png copy=false intoLibrary=true");

    act(() => bridge.emit("navigate-tab", "settings"));
    await flush();
    expect(screen.getByTestId("editor")).toBeTruthy();

    answer.value = true;
    act(() => bridge.emit("navigate-tab", "settings"));
    await flush();
    expect(screen.queryByTestId("editor")).toBeNull();
    expect(screen.getByRole("button", { name: "Settings" }).className).toContain("active");
  });

  test("video-stopped opens a video in the video editor and highlights an animated image", async () => {
    bridge.handle("open_video_editor", () => null);
    await renderApp(hostsWith({ views: { library: FakeLibrary } }));
    act(() => bridge.emit("video-stopped", "/rec/take.MP4"));
    await flush();
    expect(calls("open_video_editor").map((c) => c.args)).toEqual([{ path: "/rec/take.MP4", mode: "after-record" }]);
    expect(screen.getByTestId("library").textContent).toContain("reload=0");

    act(() => bridge.emit("video-stopped", "/rec/loop.gif"));
    await flush();
    expect(calls("open_video_editor")).toHaveLength(1);
    expect(screen.getByTestId("library").textContent).toContain("reload=1 highlight=/rec/loop.gif");
    expect(calls("video_status")).toHaveLength(3);
  });

  test("an editor that cannot open after a stop says why in the strip", async () => {
    bridge.handle("open_video_editor", () => {
      throw "This video file can't be found.";
    });
    await renderApp(hostsWith({ views: { library: FakeLibrary } }));
    act(() => bridge.emit("video-stopped", "/rec/take.mp4"));
    await flush();
    expect(screen.getByRole("status").textContent).toContain("This video file can't be found.");
  });

  test("a kept recording offers its folder; OK clears the strip", async () => {
    bridge.handle("video_recovery_notices", () => [["kept", "rec-01.mp4", ""] as [string, string, string]]);
    bridge.handle("video_open_kept_folder", () => null);
    await renderApp();
    const strip = screen.getByRole("status");
    expect(strip.textContent).toContain("Couldn't save the previous recording. The data has been kept.");
    fireEvent.click(screen.getByRole("button", { name: "Open the folder" }));
    expect(calls("video_open_kept_folder")).toHaveLength(1);
    expect(screen.queryByRole("status")).toBeNull();

    act(() => bridge.emit("video-mic-lost", "C:\\rec\\a.mp4"));
    expect(screen.getByRole("status").textContent).toContain("Couldn't add the microphone audio to the recording: a.mp4");
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  test("a saved recording can be opened from the strip", async () => {
    bridge.handle("open_video_editor", () => {
      throw "editor window missing";
    });
    await renderApp(hostsWith({ views: { library: FakeLibrary } }));
    act(() => bridge.emit("video-saved-open", { path: "/rec/b.mp4" }));
    await flush();
    // The editor could not open it: the strip points at the file instead.
    expect(screen.getByRole("status").textContent).toContain("Saved the recording.");
    expect(screen.getByTestId("library").textContent).toContain("reload=2");
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(calls("open_video_editor").at(-1)!.args).toEqual({ path: "/rec/b.mp4", mode: "later" });
  });

  test("the save progress toast shows the lowest open save and closes", async () => {
    await renderApp();
    act(() => {
      bridge.emit("video-save-progress", { id: 7, percent: "?", done: false });
      bridge.emit("video-save-progress", { id: 3, percent: 41.6, done: false });
    });
    expect(screen.getByText("Saving the recording… 42%")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByText("Saving the recording…")).toBeTruthy();
    act(() => bridge.emit("video-save-progress", { id: 7, done: true }));
    expect(screen.queryByText(/Saving the recording/)).toBeNull();
  });

  test("save-slot-changed clears the library's sub-folder and reloads the slots", async () => {
    bridge.handle("list_library_subfolders", () => ["2026"]);
    const picked: string[] = [];
    await renderApp(
      hostsWith({
        views: { library: FakeLibrary },
        subfolderPicker: (p) => (
          <button onClick={() => (picked.push("2026"), p.onSelect("2026"))}>pick {p.selected ?? "-"}</button>
        ),
      }),
    );
    fireEvent.click(screen.getByRole("button", { name: "pick -" }));
    expect(screen.getByTestId("library").textContent).toContain("subfolder=2026");
    const before = calls("get_settings").length;
    act(() => bridge.emit("save-slot-changed", 2));
    await flush();
    expect(screen.getByTestId("library").textContent).toContain("subfolder=none");
    expect(calls("get_settings").length).toBe(before + 1);
  });
});

/** An image editor holding unsaved work: its quit guard asks the user, who answers through `decide`. */
function unsavedEditorHost(decide: { resolve: (quit: boolean) => void }) {
  return function UnsavedEditor() {
    const guards = useContext(EditorGuardsContext);
    useEffect(() => {
      guards.setQuitGuard({
        pending: () => true,
        confirm: () => new Promise<boolean>((resolve) => (decide.resolve = resolve)),
      });
      return () => guards.setQuitGuard(null);
    }, [guards]);
    return <div data-testid="editor">unsaved</div>;
  };
}

describe("tray quit", () => {
  beforeEach(() => {
    bridge.handle("quit_request_answer", () => null);
    bridge.handle("quit_after_confirm", () => null);
  });
  const quitCalls = () =>
    bridge.calls.filter((c) => c.command.startsWith("quit_")).map((c) => [c.command, c.args] as const);

  test("the page answers the request's generation at once when nothing is unsaved", async () => {
    await renderApp();
    act(() => bridge.emit("tray-quit-requested", 4));
    await flush();
    expect(quitCalls()).toEqual([["quit_request_answer", { gen: 4, hold: false }]]);
  });

  test("an editor with unsaved work holds the quit; it goes on only once the user confirms", async () => {
    const decide = { resolve: (_quit: boolean) => {} };
    await renderApp(hostsWith({ imageEditor: unsavedEditorHost(decide) }));
    act(() => bridge.emit("dock-edit", { path: "/dock/shot.png", openToken: "t1" }));
    await flush();
    expect(screen.getByTestId("editor")).toBeTruthy();

    act(() => bridge.emit("tray-quit-requested", 9));
    await flush();
    expect(quitCalls()).toEqual([["quit_request_answer", { gen: 9, hold: true }]]);

    act(() => decide.resolve(true));
    await flush();
    expect(quitCalls()).toEqual([
      ["quit_request_answer", { gen: 9, hold: true }],
      ["quit_after_confirm", {}],
    ]);
  });

  test("a refused answer is reported on the console and the page goes on", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handle("quit_request_answer", () => {
      throw "no quit request waits for gen=2";
    });
    await renderApp(hostsWith({ views: { library: FakeLibrary } }));
    act(() => bridge.emit("tray-quit-requested", 2));
    await flush();
    expect(error).toHaveBeenCalledWith("[quit]", "no quit request waits for gen=2");
    expect(screen.getByTestId("library")).toBeTruthy();
  });
});

test("each view's slot shows under its own name with the props its row hands it", async () => {
  // Every slot filled with a probe naming its view and its plain props.
  const probes = Object.fromEntries(
    VIEWS.map((v) => [
      v.name,
      (p: Record<string, unknown>) => (
        <div data-testid="view">
          {v.name}
          {Object.keys(p)
            .filter((k) => typeof p[k] !== "function")
            .sort()
            .map((k) => ` ${k}=${JSON.stringify(p[k])}`)}
        </div>
      ),
    ]),
  ) as unknown as ViewComponents;
  await renderApp(hostsWith({ views: probes }));
  const seen: Record<string, string> = {};
  for (const { name } of VIEWS) {
    act(() => bridge.emit("navigate-tab", name));
    await flush();
    seen[name] = screen.getByTestId("view").textContent ?? "";
  }
  expect(seen).toEqual({
    library: "library highlightPath=null reloadKey=0 subfolder=null",
    workspace: "workspace board=[]",
    rename: "rename subfolder=null",
    batch: "batch subfolder=null",
    combine: "combine subfolder=null",
    clipboard: "clipboard",
    doc: "doc reloadKey=0",
    translate: "translate",
    deleted: "deleted reloadKey=0",
    settings: "settings",
  });
  act(() => bridge.emit("navigate-tab", "no-such-view"));
  await flush();
  expect(screen.getByTestId("view").textContent).toBe("settings");
});

// The clipboard view loads on its first use, after the back end's ask for
// the templates has come.
test("the templates editor opened before the clipboard view ever showed opens on its sub-tab", async () => {
  bridge.handle("clipboard_history", () => []);
  await renderApp(hostsWith({ views: { clipboard: ClipboardView } }));
  act(() => bridge.emit("clipboard-subtab", "templates"));
  act(() => bridge.emit("navigate-tab", "clipboard"));
  await flush();
  expect(screen.getByText("Select a group on the left.")).toBeTruthy();
  // Taken once: the next visit opens on the history again.
  act(() => bridge.emit("navigate-tab", "library"));
  act(() => bridge.emit("navigate-tab", "clipboard"));
  await flush();
  expect(screen.getByText("Clipboard history")).toBeTruthy();
});

describe("library and editor", () => {
  test("a video from the library goes to the video editor; a failure reaches the message box", async () => {
    bridge.handle("open_video_editor", () => {
      throw "video editor unavailable";
    });
    await renderApp(hostsWith({ views: { library: FakeLibrary }, imageEditor: editorHost({ value: true }) }));
    fireEvent.click(screen.getByText("open clip"));
    await flush();
    expect(calls("open_video_editor")[0].args).toEqual({ path: "/pics/clip.MOV", mode: "later" });
    expect(bridge.messages()).toContain("video editor unavailable");
    expect(screen.queryByTestId("editor")).toBeNull();
  });

  test("an image opens with the library's listing as siblings, and a save returns highlighted", async () => {
    const listing = { paths: () => ["/pics/z.png", "/pics/a.png"], remove: () => {} };
    await renderApp(
      hostsWith({ views: { library: FakeLibrary }, imageEditor: editorHost({ value: true }), libraryListing: listing }),
    );
    fireEvent.click(screen.getByText("open a"));
    expect(screen.getByTestId("editor").textContent).toContain("siblings=/pics/z.png,/pics/a.png");
    fireEvent.click(screen.getByText("save"));
    await flush();
    expect(screen.getByTestId("library").textContent).toContain("reload=1 highlight=/pics/a.png");
  });

  test("Escape leaves the image tools for the library, but not from a text field or over a dialog", async () => {
    await renderApp(hostsWith({ views: { library: FakeLibrary } }));
    fireEvent.click(screen.getByRole("button", { name: "Image tools" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Combine" }));
    await flush();
    expect(screen.queryByTestId("library")).toBeNull();
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByTestId("library")).toBeNull();
    input.remove();
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(screen.queryByTestId("library")).toBeNull();
    dialog.remove();
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(screen.getByTestId("library")).toBeTruthy();
  });

  test("the back mouse button leaves a sub-folder unless a view or a dialog takes it", async () => {
    bridge.handle("list_library_subfolders", () => ["x"]);
    await renderApp(
      hostsWith({
        views: { library: FakeLibrary },
        subfolderPicker: (p) => <button onClick={() => p.onSelect("x")}>pick {p.selected ?? "-"}</button>,
      }),
    );
    fireEvent.click(screen.getByRole("button", { name: "pick -" }));
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog);
    fireEvent.mouseUp(window, { button: 3 });
    expect(screen.getByTestId("library").textContent).toContain("subfolder=x");
    dialog.remove();

    const cancel = (e: Event) => e.preventDefault();
    window.addEventListener("ov-nav-back", cancel);
    fireEvent.mouseUp(window, { button: 3 });
    expect(screen.getByTestId("library").textContent).toContain("subfolder=x");
    window.removeEventListener("ov-nav-back", cancel);

    const down = new MouseEvent("mousedown", { button: 3, cancelable: true });
    window.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    fireEvent.mouseUp(window, { button: 3 });
    expect(screen.getByTestId("library").textContent).toContain("subfolder=none");
  });
});

describe("workspace board", () => {
  // A drop as the shell hands it over: the URI list and its hand-over's token.
  function dropFiles(uris: string[]) {
    const data = {
      types: ["Files", "text/uri-list", HAND_OVER_TYPE],
      getData: (type: string) => (type === "text/uri-list" ? uris.join("\r\n") : type === HAND_OVER_TYPE ? "drop-token" : ""),
    };
    fireEvent.dragEnter(window, { dataTransfer: data });
    fireEvent.drop(window, { dataTransfer: data });
  }

  test("a load that answers empty after two drops saves those two", async () => {
    let answerLoad: (paths: string[]) => void = () => {};
    bridge.handle("workspace_board_load", () => new Promise<string[]>((resolve) => (answerLoad = resolve)));
    bridge.handle("workspace_stash_files", () => null);
    localStorage.setItem("ui.workspaceSingleEdit", "0");
    await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Image tools" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Workspace" }));
    await flush();
    dropFiles(["file:///d/one.png", "file:///d/two.jpg", "file:///d/notes.txt"]);
    await flush();
    expect(calls("workspace_board_save")).toHaveLength(0);
    expect(calls("workspace_stash_files")[0].args).toEqual({ paths: ["/d/one.png", "/d/two.jpg"], tokens: ["drop-token"] });
    await act(async () => answerLoad([]));
    expect(calls("workspace_board_save").map((c) => c.args)).toEqual([
      { paths: ["/d/one.png", "/d/two.jpg"], tokens: ["drop-token"] },
    ]);
  });

  test("the overlay tells where files go while they are over the window", async () => {
    const { container } = await renderApp();
    const data = { dataTransfer: { types: ["Files"], getData: () => "" } };
    // Entering a child element before leaving the window's body keeps the overlay.
    fireEvent.dragEnter(window, data);
    fireEvent.dragEnter(window, data);
    fireEvent.dragLeave(window, data);
    expect(container.querySelector(".dropin-title")!.textContent).toBe("Import into the library");
    fireEvent.dragLeave(window, data);
    expect(container.querySelector(".dropin-overlay")).toBeNull();
  });
});

describe("replay", () => {
  test("a save is tracked until the recorder reports it finished", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    let saving = false;
    bridge.handle("video_status", () => partialRecord<RecordingStatus>({ recording: true, standby: false, replay: true, saving }));
    bridge.handle("video_replay_save", () => {
      saving = true;
      return null;
    });
    await renderApp();
    const save = () => screen.getByRole("button", { name: /^(Save|Saving…)$/ });
    fireEvent.click(save());
    await flush();
    expect(save().textContent).toBe("Saving…");
    // A second request while saving is ignored.
    fireEvent.click(save());
    expect(calls("video_replay_save")).toHaveLength(1);
    saving = false;
    await act(async () => vi.advanceTimersByTime(500));
    await flush();
    expect(save().textContent).toBe("Save");
  });

  test("the replay's events switch the capture menu between starting a replay and saving or stopping it", async () => {
    bridge.handle("video_status", () => partialRecord<RecordingStatus>({ recording: false, replay: false, saving: false }));
    await renderApp();
    const items = () => {
      fireEvent.click(screen.getByLabelText("Other capture modes"));
      const names = screen.getAllByRole("menuitem").map((item) => item.textContent ?? "");
      fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
      return names.filter((name) => /replay|last seconds/i.test(name));
    };
    expect(items()).toEqual(["Start replay"]);
    act(() => bridge.emit("video-replay", true));
    expect(items()).toEqual(["Save the last seconds", "Stop replay"]);
    expect(screen.getByText("Replay on")).toBeTruthy();
    act(() => bridge.emit("video-replay", false));
    expect(items()).toEqual(["Start replay"]);
    expect(screen.queryByText("Replay on")).toBeNull();
  });

  test("a refused stop is logged and shown unless the replay has ended", async () => {
    bridge.handle("video_status", () => partialRecord<RecordingStatus>({ recording: true, replay: true, saving: false }));
    bridge.handle("video_replay_stop", () => {
      throw "recorder busy";
    });
    bridge.handle("log_diag", () => null);
    await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await flush();
    await flush();
    expect(calls("log_diag").map((c) => c.args)).toEqual([{ message: "[replay] stop refused: recorder busy" }]);
    expect(screen.getByRole("status").textContent).toContain("Couldn't stop the replay. Please try again.");
  });
});

describe("the built editor and shortcut sheet in the window", () => {
  beforeEach(() => {
    bridge.handle("quit_request_answer", () => null);
    bridge.handle("quit_after_confirm", () => null);
    bridge.handle("open_editor_image", () => ({ url: "data:image/png;base64,d", width: 64, height: 48 }));
    for (const command of ["validate_original_backup", "load_edit_project", "get_original", "set_inapp_priority_shortcuts"] as const)
      bridge.handle(command, () => null);
    bridge.handle("macro_list", () => []);
    bridge.handle("get_editor_macro_shortcuts", () => ({}));
    bridge.handle("crop_rotate_image", () => ({ url: "data:image/png;base64,t", width: 48, height: 64 }));
  });

  test("a dock card opens with its token, and quitting with its edit unsaved asks before it goes", async () => {
    const answers = [false, true];
    bridge.handleService("plugin:dialog|message", () => answers.shift() ?? false);
    await renderApp(hostsWith({ imageEditor: ImageEditor }));
    act(() => bridge.emit("dock-edit", { path: "/tmp/orvane_dockedit_2.png", openToken: "t2" }));
    await flush();
    await flush();
    expect(calls("open_editor_image").map((c) => c.args)).toEqual([{ path: "/tmp/orvane_dockedit_2.png", openToken: "t2" }]);
    fireEvent.click(screen.getAllByRole("button", { name: /^Rotate/ })[0]);
    await act(async () => void fireEvent.click(screen.getByTitle("Turn a quarter to the right")));
    await flush();
    const quits = () => bridge.calls.filter((c) => c.command.startsWith("quit_")).map((c) => [c.command, c.args]);
    act(() => bridge.emit("tray-quit-requested", 3));
    await flush();
    await flush();
    expect(quits()).toEqual([["quit_request_answer", { gen: 3, hold: true }]]);
    expect(bridge.messages()).toEqual(["You have unsaved changes. Quit without saving?"]);
    act(() => bridge.emit("tray-quit-requested", 4));
    await flush();
    await flush();
    expect(quits().at(-1)).toEqual(["quit_after_confirm", {}]);
  });

  test("F1 opens and closes the sheet from any view, Esc closes it, and the page event opens it", async () => {
    bridge.handle("get_hotkey_conflicts", () => []);
    await renderApp(hostsWith({ cheatSheet: ShortcutCheatSheet, isCheatSheetShortcut: builtHosts().isCheatSheetShortcut }));
    const sheet = () => screen.queryByRole("dialog", { name: "Keyboard shortcuts" });
    await act(async () => void fireEvent.keyDown(window, { key: "F1", code: "F1" }));
    await flush();
    expect(sheet()).toBeTruthy();
    await act(async () => void fireEvent.keyDown(window, { key: "F1", code: "F1" }));
    expect(sheet()).toBeNull();
    await act(async () => void window.dispatchEvent(new Event("ov-open-cheatsheet")));
    await flush();
    expect(sheet()).toBeTruthy();
    await act(async () => void fireEvent.keyDown(window, { key: "Escape", code: "Escape" }));
    expect(sheet()).toBeNull();
  });
});

test("a saved replay's notice leaves by itself; one that came after it stays", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  try {
    await renderApp();
    act(() => bridge.emit("video-replay-saved", "/videos/replay-01.mp4"));
    expect(screen.getByRole("status").textContent).toContain("Replay saved: replay-01.mp4");
    // It waits low in the window, clear of the views' search boxes at the top.
    expect(screen.getByRole("status").classList.contains("passing")).toBe(true);
    await act(async () => void vi.advanceTimersByTime(PASSING_NOTICE_MS));
    expect(screen.queryByRole("status")).toBeNull();

    act(() => bridge.emit("video-replay-saved", "/videos/replay-02.mp4"));
    act(() => bridge.emit("video-mic-lost", "/videos/rec.mp4"));
    await act(async () => void vi.advanceTimersByTime(PASSING_NOTICE_MS));
    expect(screen.getByRole("status").textContent).toContain("Couldn't add the microphone audio to the recording: rec.mp4");
    expect(screen.getByRole("status").classList.contains("passing")).toBe(false);
  } finally {
    vi.useRealTimers();
  }
});

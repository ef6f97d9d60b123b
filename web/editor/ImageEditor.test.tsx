import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import type { EditorQuitGuard } from "../shell/trayQuit";
import { EditorGuardsContext, type ImageEditorProps, type LeaveGuard } from "../shell/viewProps";
import { ImageEditor } from "./ImageEditor";
import * as raster from "./raster";

// The page's canvas work, in words: what a step's picture became shows in its
// URL. Spied on rather than mocked, since test files share their worker's
// modules and a file that ran before may have loaded the editor already.
beforeEach(() => {
  vi.spyOn(raster, "cutPng").mockImplementation(
    async (url: string, r: { x: number; y: number; width: number; height: number }) => `cut(${url}@${r.x},${r.y},${r.width}x${r.height})`,
  );
  vi.spyOn(raster, "maskPng").mockImplementation(
    (r: { width: number; height: number }, points: readonly unknown[], radius: number) => `mask(${r.width}x${r.height},${points.length},${radius})`,
  );
  vi.spyOn(raster, "putBackPng").mockImplementation(async (url: string, _w: number, _h: number, _r: unknown, patch: string) => `${url}+${patch}`);
  vi.spyOn(raster, "smallerPng").mockImplementation(async (url: string) => `small(${url})`);
  vi.spyOn(raster, "loadImage").mockImplementation(async () => ({ naturalWidth: 7, naturalHeight: 5 }) as HTMLImageElement);
});
afterEach(() => vi.restoreAllMocks());

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const PICTURE = "data:image/png;base64,b";
const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name).map((c) => c.args);
const shown = () => (screen.getByTestId("editor-stage").querySelector("img") as HTMLImageElement).getAttribute("src");
const key = (init: KeyboardEventInit) => act(async () => void fireEvent.keyDown(window, init));
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const tool = (name: RegExp) => within(screen.getByRole("toolbar")).getByRole("button", { name });

/** The user's answer to the next questions (true: OK). */
let answers: boolean[] = [];

beforeEach(() => {
  answers = [];
  bridge.handle("open_editor_image", () => ({ url: PICTURE, width: 400, height: 300 }));
  bridge.handle("validate_original_backup", () => null);
  bridge.handle("load_edit_project", () => null);
  bridge.handle("get_original", () => null);
  bridge.handle("macro_list", () => []);
  bridge.handle("get_editor_macro_shortcuts", () => ({}));
  bridge.handle("set_inapp_priority_shortcuts", () => null);
  bridge.handle("save_edited_image", (args) => (args.asCopy ? "/pics/b_edited.png" : (args.overwritePath ?? "/pics/new.png")));
  bridge.handle("ensure_original_backup", () => null);
  bridge.handle("delete_edit_project", () => null);
  bridge.handle("save_edit_project", () => null);
  bridge.handle("crop_rotate_image", (args) => ({ url: `turned(${args.rotate})`, width: 300, height: 400 }));
  bridge.handleService("plugin:dialog|message", () => answers.shift() ?? false);
});

type Record = { opened: string[]; closed: number; saved: string[]; deleted: string[]; replaced: string[][] };

async function renderEditor(patch: Partial<ImageEditorProps> = {}) {
  const did: Record = { opened: [], closed: 0, saved: [], deleted: [], replaced: [] };
  const guards: { leave: LeaveGuard | null; quit: EditorQuitGuard | null } = { leave: null, quit: null };
  const props: ImageEditorProps = {
    path: "/pics/b.png",
    openToken: null,
    siblings: ["/pics/a.png", "/pics/b.png", "/pics/c.png"],
    saveAsCopy: false,
    saveIntoLibrary: false,
    removal: "library",
    librarySubfolder: null,
    onOpen: (p) => did.opened.push(p),
    onReplaceExternal: (paths) => did.replaced.push(paths),
    onDelete: (p) => did.deleted.push(p),
    onClose: () => void did.closed++,
    onSaved: (p) => did.saved.push(p),
    ...patch,
  };
  render(
    <EditorGuardsContext.Provider
      value={{ setLeaveGuard: (g) => void (guards.leave = g), setQuitGuard: (g) => void (guards.quit = g) }}
    >
      <div id="titlebar-center" />
      <ImageEditor {...props} />
    </EditorGuardsContext.Provider>,
  );
  await flush();
  await flush();
  return { did, guards };
}

/** One edit that leaves the picture unsaved: a quarter turn. */
async function turn() {
  fireEvent.click(tool(/^Rotate/));
  await act(async () => void fireEvent.click(screen.getByTitle("Turn a quarter to the right")));
  await flush();
}

describe("opening", () => {
  test("the back end decodes the file, stale backups go first, and the title bar names it with its size", async () => {
    await renderEditor({ path: "/tmp/orvane_dockedit_4.png", openToken: "t4", siblings: null, saveIntoLibrary: true, removal: "none" });
    expect(callsOf("open_editor_image")).toEqual([{ path: "/tmp/orvane_dockedit_4.png", openToken: "t4" }]);
    const order = bridge.calls.map((c) => c.command).filter((c) => ["validate_original_backup", "load_edit_project", "get_original"].includes(c));
    expect(order[0]).toBe("validate_original_backup");
    expect(screen.getByTestId("editor-title").textContent).toBe("orvane_dockedit_4.png400 × 300");
    expect(shown()).toBe(PICTURE);
    expect(screen.queryByRole("button", { name: /trash|Take this image off/ })).toBeNull();
  });

  test("a refused file shows why, and the guards let the editor go", async () => {
    bridge.handle("open_editor_image", () => {
      throw "The file is outside the library: /etc/x.png";
    });
    const { guards } = await renderEditor();
    expect(screen.getByRole("alert").textContent).toBe("Could not open the image: The file is outside the library: /etc/x.png");
    expect(guards.quit!.pending()).toBe(false);
    expect(await guards.quit!.confirm()).toBe(true);
    expect(await guards.leave!()).toBe(true);
  });

  test("a stored project resumes from its picture, and a kept original is offered", async () => {
    bridge.handle("load_edit_project", () => ({
      base: "data:image/png;base64,base",
      project: JSON.stringify({ v: 1, width: 120, height: 90, annotations: [{ type: "text", id: "t" }], angle: 90 }),
    }));
    bridge.handle("get_original", () => "data:image/png;base64,orig");
    await renderEditor();
    expect(shown()).toBe("data:image/png;base64,base");
    expect(screen.getByText("120 × 90", { selector: ".ed-size" })).toBeTruthy();
    await act(async () => void fireEvent.click(button("Back to the original")));
    await flush();
    expect(shown()).toBe("data:image/png;base64,orig");
    expect(screen.getByText("7 × 5", { selector: ".ed-size" })).toBeTruthy();
  });
});

describe("saving", () => {
  test("Ctrl+S saves over a library file, keeps its original, drops a stale project and hands the saved path on", async () => {
    const { did } = await renderEditor();
    await turn();
    await key({ key: "s", ctrlKey: true });
    await flush();
    expect(callsOf("save_edited_image")).toEqual([{ base64Png: "turned(90)", overwritePath: "/pics/b.png" }]);
    expect(callsOf("ensure_original_backup")).toEqual([{ imagePath: "/pics/b.png", originalPng: PICTURE }]);
    expect(callsOf("delete_edit_project")).toEqual([{ imagePath: "/pics/b.png" }]);
    expect(did.saved).toEqual(["/pics/b.png"]);
  });

  test("the copy beside the file, with the clipboard copy the preference asks for", async () => {
    localStorage.setItem("ov.editor.copyOnSave", "1");
    bridge.handle("copy_png_data_url_to_clipboard", () => true);
    const { did } = await renderEditor();
    fireEvent.click(button("Other ways to save"));
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "Save as a copy" })));
    await flush();
    expect(callsOf("save_edited_image")[0]).toEqual({ base64Png: PICTURE, overwritePath: "/pics/b.png", asCopy: true });
    expect(callsOf("copy_png_data_url_to_clipboard")).toEqual([{ base64Png: "", filePath: "/pics/b_edited.png" }]);
    expect(did.saved).toEqual(["/pics/b_edited.png"]);
  });

  test("Esc closes an open menu before it closes the editor", async () => {
    const { did } = await renderEditor();
    fireEvent.click(button("Other ways to save"));
    await key({ key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(button("Macros ▾"));
    await key({ key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(did.closed).toBe(0);
    await key({ key: "Escape" });
    expect(did.closed).toBe(1);
  });

  test("a failed save says why, keeps the editor open and leaves the work unsaved", async () => {
    bridge.handle("save_edited_image", () => {
      throw "No space left on device";
    });
    const { did, guards } = await renderEditor();
    await turn();
    await key({ key: "s", ctrlKey: true });
    await flush();
    expect(bridge.messages()).toEqual(["Could not save: No space left on device"]);
    expect(did.saved).toEqual([]);
    expect(guards.quit!.pending()).toBe(true);
  });
});

describe("unsaved changes", () => {
  test("quitting asks the quit question and leaving its own; nothing is asked once undone", async () => {
    const { guards, did } = await renderEditor();
    expect(guards.quit!.pending()).toBe(false);
    await turn();
    expect(guards.quit!.pending()).toBe(true);
    answers = [false];
    expect(await act(() => guards.quit!.confirm())).toBe(false);
    expect(bridge.messages()).toEqual(["You have unsaved changes. Quit without saving?"]);
    // Esc leaves the rotate tool first, then asks before closing.
    answers = [false];
    await key({ key: "Escape" });
    await key({ key: "Escape" });
    await flush();
    expect(bridge.messages().at(-1)).toBe("You have unsaved changes. Discard them?");
    expect(did.closed).toBe(0);
    await key({ key: "z", ctrlKey: true });
    await key({ key: "Escape" });
    await flush();
    expect(did.closed).toBe(1);
    expect(bridge.messages()).toHaveLength(2);
  });

  test("stepping goes to the neighbours in order, past the question when the user discards", async () => {
    const { did } = await renderEditor();
    await key({ key: "ArrowRight" });
    await key({ key: "PageUp" });
    expect(did.opened).toEqual(["/pics/c.png", "/pics/a.png"]);
    await turn();
    answers = [true];
    await key({ key: "ArrowRight" });
    await flush();
    expect(did.opened).toEqual(["/pics/c.png", "/pics/a.png", "/pics/c.png"]);
  });
});

describe("tools", () => {
  test("a heal stroke sends the rectangle around it with its mask and puts the healed part back", async () => {
    bridge.handle("heal_image", (args) => `healed[${args.base64Png}|${args.maskPng}|${args.mode}|${args.feather}]`);
    await renderEditor();
    fireEvent.click(tool(/^Heal/));
    fireEvent.click(button("Remove"));
    const stage = screen.getByTestId("editor-stage");
    fireEvent.pointerDown(stage, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(window, { clientX: 120, clientY: 110 });
    await act(async () => void fireEvent.pointerUp(window, { clientX: 120, clientY: 110 }));
    await flush();
    // Brush 28: the stroke's box 86..134 × 86..124 with 48 px around it, inside 400 × 300.
    expect(callsOf("heal_image")).toEqual([
      { base64Png: `cut(${PICTURE}@38,38,144x134)`, maskPng: "mask(144x134,2,14)", mode: "remove", feather: 0 },
    ]);
    expect(shown()).toBe(`${PICTURE}+healed[cut(${PICTURE}@38,38,144x134)|mask(144x134,2,14)|remove|0]`);
  });

  test("the heal panel says what the chosen mode does in its text, with no tooltip to lie over the sliders", async () => {
    await renderEditor();
    fireEvent.click(tool(/^Heal/));
    const panel = screen.getByRole("heading", { name: /heal/i }).closest("section")!;
    expect(panel.querySelectorAll("[title]")).toHaveLength(0);
    expect(panel.textContent).toContain("Mend small blemishes, dust and scratches");
    fireEvent.click(button("Remove"));
    expect(panel.textContent).toContain("Take out an object and fill in what lay behind it");
    expect(panel.textContent).not.toContain("Mend small blemishes");
  });

  test("the adjustment previews a smaller copy and applies to the whole picture, remembering what it applied", async () => {
    bridge.handle("adjust_image", (args) => `adjusted(${args.base64Png},${(args.params as { brightness: number }).brightness})`);
    await renderEditor();
    fireEvent.click(tool(/^Adjust/));
    await flush();
    await act(async () => void fireEvent.change(screen.getByLabelText("Brightness"), { target: { value: "20" } }));
    await flush();
    expect(shown()).toBe(`adjusted(small(${PICTURE}),20)`);
    await act(async () => void fireEvent.click(button("Apply")));
    await flush();
    expect(callsOf("adjust_image").at(-1)!.base64Png).toBe(PICTURE);
    expect(shown()).toBe(`adjusted(${PICTURE},20)`);
    expect(JSON.parse(localStorage.getItem("ui.adjustLast")!).brightness).toBe(20);
  });

  test("the crop sends the margins the rectangle leaves, as the batch's crop record", async () => {
    await renderEditor();
    fireEvent.click(tool(/^Crop/));
    fireEvent.change(screen.getByLabelText("Left"), { target: { value: "10" } });
    fireEvent.change(screen.getByLabelText("Bottom"), { target: { value: "50" } });
    await act(async () => void fireEvent.click(within(screen.getByRole("complementary")).getByRole("button", { name: "Crop" })));
    await flush();
    expect(callsOf("crop_rotate_image")).toEqual([
      { base64Png: PICTURE, crop: { enabled: true, left: 10, top: 0, right: 0, bottom: 50 }, rotate: 0, rotateBg: "transparent" },
    ]);
  });
});

describe("deleting", () => {
  test("a library image goes to the trash, the editor moves on, and the next image offers the undo", async () => {
    bridge.handle("delete_capture", () => ({ batch_id: 7, count: 1, requested: 1, existed: 1, error: "" }));
    bridge.handle("restore_batch", () => null);
    const first = await renderEditor();
    await key({ key: "Delete" });
    await flush();
    expect(first.did.deleted).toEqual(["/pics/b.png"]);
    expect(first.did.opened).toEqual(["/pics/c.png"]);
    // The main window mounts the editor again on the next image.
    document.body.innerHTML = "";
    await renderEditor({ path: "/pics/c.png", siblings: ["/pics/a.png", "/pics/c.png"] });
    expect(screen.getByText("Moved b.png to the trash")).toBeTruthy();
    await act(async () => void fireEvent.click(button("Undo")));
    expect(callsOf("restore_batch")).toEqual([{ batchId: 7 }]);
    expect(screen.queryByText("Moved b.png to the trash")).toBeNull();
  });

  test("a board image only leaves the board, and the last one closes the editor", async () => {
    const { did } = await renderEditor({ removal: "board", saveAsCopy: true, siblings: ["/pics/b.png"] });
    await key({ key: "Delete" });
    expect(callsOf("delete_capture")).toEqual([]);
    expect([did.deleted, did.closed]).toEqual([["/pics/b.png"], 1]);
  });
});

test("images dropped with the move modifier replace this one after the question; plain drops say how", async () => {
  const { did } = await renderEditor();
  await act(async () => void window.dispatchEvent(new CustomEvent("ov-editor-replace", { detail: ["/x/d.png", "/x/e.png"] })));
  expect(did.replaced).toEqual([["/x/d.png", "/x/e.png"]]);
  act(() => void window.dispatchEvent(new CustomEvent("ov-editor-drop", { detail: ["/x/d.png"] })));
  expect(screen.getByRole("status").textContent).toContain("hold Shift while dropping");
});

test("the macro menu sits on the editor's toolbar: nothing to save without annotations, and a rename through the prompt", async () => {
  let macros = [{ id: "macro-1", name: "Arrows", createdUnixMs: 1 }];
  bridge.handle("macro_list", () => macros);
  bridge.handle("macro_rename", ({ id, name }) => {
    macros = macros.map((m) => (m.id === id ? { ...m, name } : m));
    return macros[0];
  });
  await renderEditor();
  fireEvent.click(button("Macros ▾"));
  const save = button("+ Save current edits") as HTMLButtonElement;
  expect([save.disabled, save.title]).toEqual([true, "There are no edits to save"]);
  fireEvent.click(screen.getByTitle("Rename"));
  await flush();
  const input = screen.getByRole("dialog", { name: "New macro name" }).querySelector("input")!;
  expect(input.value).toBe("Arrows");
  fireEvent.change(input, { target: { value: "Boxes" } });
  await act(async () => void fireEvent.keyDown(input, { key: "Enter" }));
  await flush();
  expect(callsOf("macro_rename")).toEqual([{ id: "macro-1", name: "Boxes" }]);
  expect(screen.getAllByRole("button", { name: "Boxes" }).length).toBeGreaterThan(0);
});

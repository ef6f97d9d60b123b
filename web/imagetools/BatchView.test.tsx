import { act, fireEvent, render, screen } from "@testing-library/react";
import type { BatchPreview, FolderFileEntry } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { BatchView } from "./BatchView";
import { BatchPreviewPane } from "./BatchPreviewPane";
import { buildBatchOpts, defaultBatchSettings, noCrop } from "./batchOptions";
import { neutralAdjust } from "./adjust";
import { rememberHandOver } from "../shell/bridge";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const file = (name: string): FolderFileEntry => ({
  path: `/shots/${name}`,
  file_name: name,
  stem: name.replace(/\.[^.]*$/, ""),
  ext: name.replace(/^.*\./, ""),
  size_bytes: 100,
  modified_unix_ms: 1,
  is_image: true,
});
const preview = (url: string): BatchPreview => ({ url, src_w: 400, src_h: 300, out_w: 400, out_h: 300, edit_w: 400, edit_h: 300 });
const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name);

function answer(files: FolderFileEntry[]) {
  bridge.handle("list_folder_files", () => [...files, { ...file("notes.txt"), is_image: false }]);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,");
  bridge.handle("batch_preview", () => preview("data:image/jpeg;base64,p"));
}

const runButton = () => screen.getByRole("button", { name: "Run" });

describe("batch view", () => {
  test("with nothing to do the run is off and the hint shows; Ctrl+S does nothing either", async () => {
    answer([file("a.png"), file("b.png")]);
    render(<BatchView subfolder={null} />);
    await flush();
    expect(runButton()).toHaveProperty("disabled", true);
    screen.getByText("Choose at least one operation");
    await act(async () => void fireEvent.keyDown(window, { key: "s", ctrlKey: true }));
    expect(callsOf("batch_process")).toHaveLength(0);
  });

  test("a resize run sends the selected files in list order with the options, and follows its progress to the end", async () => {
    localStorage.setItem("ui.batchSettings", JSON.stringify({ resizeEnabled: true, longEdgeText: "abc" }));
    answer([file("a.png"), file("b.png"), file("c.png")]);
    let finish!: () => void;
    bridge.handle("batch_process", () => new Promise((resolve) => (finish = () => resolve({ ok: 3, errors: [], out_dir: "/shots/processed" }))));
    render(<BatchView subfolder={null} />);
    await flush();
    expect(screen.getByText("3 of 3 selected")).toBeTruthy();
    await act(async () => void fireEvent.click(runButton()));
    const call = callsOf("batch_process")[0];
    expect(call.args.paths).toEqual(["/shots/a.png", "/shots/b.png", "/shots/c.png"]);
    expect(call.args.opts).toMatchObject({ resize_enabled: true, long_edge: 1, format: "keep" });
    expect(screen.getByRole("button", { name: "Processing…" })).toBeTruthy();
    // Another view's progress is not ours.
    await act(async () => bridge.emit("batch-progress", { kind: "rename", phase: "run", done: 1, total: 9 }));
    expect(screen.queryByRole("progressbar")).toBeNull();
    await act(async () => bridge.emit("batch-progress", { kind: "process", phase: "run", done: 2, total: 3 }));
    expect(screen.getByRole("progressbar").textContent).toBe("Processing 2 / 3 (67%)");
    await act(async () => bridge.emit("batch-progress", { kind: "process", phase: "run", done: 3, total: 3 }));
    expect(screen.getByRole("progressbar").textContent).toBe("Processing 3 / 3 (100%)");
    await act(async () => finish());
    await flush();
    expect(screen.queryByRole("progressbar")).toBeNull();
    screen.getByText("Saved 3 images");
    screen.getByText("3 written");
  });

  test("an answer right behind the last event still finds the bar at its end", async () => {
    localStorage.setItem("ui.batchSettings", JSON.stringify({ format: "png" }));
    answer([file("a.png"), file("b.png")]);
    let finish!: () => void;
    bridge.handle("batch_process", () => new Promise((resolve) => (finish = () => resolve({ ok: 2, errors: [], out_dir: "/o" }))));
    render(<BatchView subfolder={null} />);
    await flush();
    await act(async () => void fireEvent.click(runButton()));
    await act(async () => bridge.emit("batch-progress", { kind: "process", phase: "run", done: 1, total: 2 }));
    // The answer is taken before the last event is drawn, as a quick run's is.
    bridge.emit("batch-progress", { kind: "process", phase: "run", done: 2, total: 2 });
    finish();
    await act(async () => await flush());
    const logged = callsOf("log_diag").map((c) => c.args.message);
    expect(logged).toContain("[batch] run done ok=2 failed=0 bar=2/2");
  });

  test("a failed run shows its error; per-file failures are counted", async () => {
    localStorage.setItem("ui.batchSettings", JSON.stringify({ format: "png" }));
    answer([file("a.png"), file("b.png")]);
    bridge.handle("batch_process", () => ({ ok: 1, errors: ["b.png: Failed to load: bad"], out_dir: "/o" }));
    render(<BatchView subfolder={null} />);
    await flush();
    await act(async () => void fireEvent.click(runButton()));
    await flush();
    screen.getByText("Saved 1 image (1 failed)");
    bridge.handle("batch_process", () => {
      throw "Could not create the output folder: denied";
    });
    await act(async () => void fireEvent.click(runButton()));
    await flush();
    screen.getByText("Processing failed: Could not create the output folder: denied");
  });

  test("clicks toggle, Shift-click adds the range, and the select-all button clears a full selection", async () => {
    answer([file("a.png"), file("b.png"), file("c.png"), file("d.png")]);
    const { container } = render(<BatchView subfolder={null} />);
    await flush();
    const card = (name: string) => container.querySelector(`.it-card[data-path="/shots/${name}"]`)!;
    fireEvent.click(screen.getByRole("button", { name: "Deselect all" }));
    fireEvent.click(card("b.png"));
    fireEvent.click(card("d.png"), { shiftKey: true });
    screen.getByText("3 of 4 selected");
    fireEvent.click(card("c.png"));
    screen.getByText("2 of 4 selected");
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    screen.getByText("4 of 4 selected");
  });

  test("drops add only images, in front, selected and marked external; removing hides folder files without touching disk", async () => {
    answer([file("a.png"), file("b.png")]);
    const { container } = render(<BatchView subfolder={null} />);
    await flush();
    await act(async () => void window.dispatchEvent(new CustomEvent("ov-batch-drop", { detail: ["/x/notes.txt", "/x/p.JPG", "/x/q.webp"] })));
    const names = [...container.querySelectorAll(".it-card-name")].map((n) => n.textContent);
    expect(names).toEqual(["p.JPG", "q.webp", "a.png", "b.png"]);
    screen.getByText("4 of 4 selected (2 external)");
    fireEvent.click(screen.getByRole("button", { name: "Remove selected" }));
    expect(container.querySelectorAll(".it-card-name")).toHaveLength(0);
    expect(bridge.calls.some((c) => c.command.startsWith("delete"))).toBe(false);
  });

  test("a run hands back the tokens of the dropped files and the chosen folder; a folder of an earlier run is confirmed first", async () => {
    localStorage.setItem("ui.batchSettings", JSON.stringify({ format: "png", destDir: "/kept/out" }));
    answer([file("a.png")]);
    bridge.handle("batch_process", () => ({ ok: 2, errors: [], out_dir: "/o" }));
    render(<BatchView subfolder={null} />);
    await flush();
    rememberHandOver(["/x/p.png"], "drop-token");
    await act(async () => void window.dispatchEvent(new CustomEvent("ov-batch-drop", { detail: ["/x/p.png"] })));

    // The folder remembered from an earlier run: cancelling its dialog runs nothing.
    bridge.chooseFiles(null);
    await act(async () => void fireEvent.click(runButton()));
    const asked = bridge.calls.filter((c) => c.command === "plugin:dialog|open");
    expect(asked.map((c) => c.args.options)).toEqual([
      { directory: true, defaultPath: "/kept/out", title: "Confirm the output folder" },
    ]);
    expect(callsOf("batch_process")).toHaveLength(0);

    bridge.chooseFiles(["/kept/out"], "dialog-token");
    await act(async () => void fireEvent.click(runButton()));
    await flush();
    const run = callsOf("batch_process")[0].args;
    expect(run.paths).toEqual(["/x/p.png", "/shots/a.png"]);
    expect(run.opts).toMatchObject({ dest_dir: "/kept/out" });
    expect(run.tokens).toEqual(["drop-token", "dialog-token"]);
    // Chosen in this run, it is not asked for again.
    await act(async () => void fireEvent.click(runButton()));
    await flush();
    expect(bridge.calls.filter((c) => c.command === "plugin:dialog|open")).toHaveLength(2);
    expect(callsOf("batch_process")).toHaveLength(2);
  });

  test("a library change during a run does not reload the list; one after it does", async () => {
    localStorage.setItem("ui.batchSettings", JSON.stringify({ format: "png" }));
    answer([file("a.png")]);
    let finish!: () => void;
    bridge.handle("batch_process", () => new Promise((resolve) => (finish = () => resolve({ ok: 1, errors: [], out_dir: "/o" }))));
    render(<BatchView subfolder={null} />);
    await flush();
    await act(async () => void fireEvent.click(runButton()));
    const before = callsOf("list_folder_files").length;
    await act(async () => bridge.emit("library-changed", 5));
    expect(callsOf("list_folder_files")).toHaveLength(before);
    await act(async () => finish());
    await act(async () => bridge.emit("library-changed", 6));
    expect(callsOf("list_folder_files")).toHaveLength(before + 1);
  });
});

describe("batch preview pane", () => {
  const opts = (rotate: number) =>
    buildBatchOpts(defaultBatchSettings, { rotate, rotateBg: "transparent", crop: { ...noCrop }, adjust: { ...neutralAdjust } });

  function deferredPreviews() {
    const pending: { path: string; rotate: number; resolve(p: BatchPreview): void }[] = [];
    bridge.handle("batch_preview", (args) => new Promise((resolve) => pending.push({ path: args.path, rotate: (args.opts as { rotate: number }).rotate, resolve })));
    return pending;
  }

  test("changes while a preview renders give one more request, with the newest options", async () => {
    const pending = deferredPreviews();
    const f = { path: "/a.png", file_name: "a.png" };
    const view = render(<BatchPreviewPane file={f} opts={opts(0)} />);
    await flush();
    for (const r of [10, 20, 30]) view.rerender(<BatchPreviewPane file={f} opts={opts(r)} />);
    await flush();
    expect(pending.map((p) => p.rotate)).toEqual([0]);
    await act(async () => pending[0].resolve(preview("data:first")));
    await flush();
    expect(pending.map((p) => p.rotate)).toEqual([0, 30]);
  });

  test("a rendering for the previously focused file is never shown for the new one", async () => {
    const pending = deferredPreviews();
    const view = render(<BatchPreviewPane file={{ path: "/a.png", file_name: "a.png" }} opts={opts(0)} />);
    await flush();
    view.rerender(<BatchPreviewPane file={{ path: "/b.png", file_name: "b.png" }} opts={opts(0)} />);
    await act(async () => pending[0].resolve(preview("data:for-a")));
    await flush();
    expect(view.container.querySelector("img.it-stage-image")).toBeNull();
    screen.getByText("Loading…");
    expect(pending.map((p) => p.path)).toEqual(["/a.png", "/b.png"]);
    await act(async () => pending[1].resolve(preview("data:for-b")));
    await flush();
    expect(view.container.querySelector("img.it-stage-image")?.getAttribute("src")).toBe("data:for-b");
    screen.getByText("400 × 300 → 400 × 300");
  });

  test("holding compare fetches the unprocessed image once and shows it only while held", async () => {
    bridge.handle("batch_preview", (args) => preview(args.original ? "data:original" : "data:processed"));
    const view = render(<BatchPreviewPane file={{ path: "/a.png", file_name: "a.png" }} opts={opts(90)} />);
    await flush();
    const img = () => view.container.querySelector("img.it-stage-image")?.getAttribute("src");
    const compare = screen.getByRole("button", { name: "Compare" });
    fireEvent.pointerDown(compare);
    await flush();
    expect(img()).toBe("data:original");
    fireEvent.pointerUp(compare);
    expect(img()).toBe("data:processed");
    fireEvent.pointerDown(compare);
    await flush();
    expect(callsOf("batch_preview").filter((c) => c.args.original === true)).toHaveLength(1);
  });
});

describe("batch view embedded in the workspace", () => {
  const board = ["/far/a.png", "/far/clip.mp4", "/near/b.jpg", "/near/c.webp"];
  const names = (container: HTMLElement) => [...container.querySelectorAll(".it-card-name")].map((n) => n.textContent);
  const card = (container: HTMLElement, path: string) => container.querySelector(`.it-card[data-path="${path}"]`)!;

  function embed(paths: readonly string[], initialSelection: readonly string[] | null, reported: string[][] = []) {
    bridge.handle("get_thumbnail", () => "data:image/png;base64,");
    bridge.handle("batch_preview", () => preview("data:image/jpeg;base64,p"));
    const onSelection = (p: string[]) => void reported.push(p);
    const view = render(<BatchView subfolder={null} board={{ paths, initialSelection, onSelection }} />);
    return {
      ...view,
      pass: (next: readonly string[]) => view.rerender(<BatchView subfolder={null} board={{ paths: next, initialSelection, onSelection }} />),
    };
  }

  test.each([
    ["the workspace's selection among the board's images", ["/near/b.jpg", "/gone/x.png"], "1 of 3 selected"],
    ["every image when that selection has none of them", ["/gone/x.png"], "3 of 3 selected"],
    ["every image when the workspace shares none", null, "3 of 3 selected"],
  ])("it lists the board's images, never the folder, and starts with %s", async (_, initial, count) => {
    const { container } = embed(board, initial);
    await flush();
    expect(names(container)).toEqual(["a.png", "b.jpg", "c.webp"]);
    screen.getByText(count);
    expect(callsOf("list_folder_files")).toHaveLength(0);
  });

  test("selection changes after the first go back in list order; the first selection is not reported", async () => {
    const reported: string[][] = [];
    const { container } = embed(board, ["/near/c.webp"], reported);
    await flush();
    expect(reported).toEqual([]);
    fireEvent.click(card(container, "/far/a.png"));
    fireEvent.click(card(container, "/near/c.webp"));
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(reported).toEqual([["/far/a.png", "/near/c.webp"], ["/far/a.png"], ["/far/a.png", "/near/b.jpg", "/near/c.webp"]]);
  });

  test("a new board keeps what is still on it selected; library changes and window drops leave the list alone", async () => {
    const { container, pass } = embed(board, ["/far/a.png", "/near/b.jpg"]);
    await flush();
    pass(["/near/b.jpg", "/near/c.webp", "/new/d.png"]);
    await flush();
    expect(names(container)).toEqual(["b.jpg", "c.webp", "d.png"]);
    screen.getByText("1 of 3 selected");
    await act(async () => bridge.emit("library-changed", 9));
    await act(async () => void window.dispatchEvent(new CustomEvent("ov-batch-drop", { detail: ["/x/e.png"] })));
    expect(names(container)).toEqual(["b.jpg", "c.webp", "d.png"]);
    expect(callsOf("list_folder_files")).toHaveLength(0);
  });

  test("an empty board shows its empty text, not the loading one, and a run sends the selected board images", async () => {
    const empty = embed([], null);
    await flush();
    expect(screen.queryByText("Loading…")).toBeNull();
    screen.getByText("There are no images in the save folder.");
    empty.unmount();
    localStorage.setItem("ui.batchSettings", JSON.stringify({ format: "png" }));
    bridge.handle("batch_process", () => ({ ok: 2, errors: [], out_dir: "/far/processed" }));
    embed(board, ["/near/c.webp", "/far/a.png"]);
    await flush();
    await act(async () => void fireEvent.click(runButton()));
    expect(callsOf("batch_process")[0].args.paths).toEqual(["/far/a.png", "/near/c.webp"]);
  });
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import type { CombinePreview, FolderFileEntry } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { CombineView } from "./CombineView";
import { rememberHandOver } from "../shell/bridge";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const file = (name: string, modified = 1): FolderFileEntry => ({
  path: `/shots/${name}`,
  file_name: name,
  stem: name.replace(/\.[^.]*$/, ""),
  ext: "png",
  size_bytes: 100,
  modified_unix_ms: modified,
  is_image: true,
});
const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name);

function answer(files: FolderFileEntry[]) {
  bridge.handle("list_folder_files", () => files);
  bridge.handle("stat_files", () => []);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,t");
}

function mount() {
  const view = render(<CombineView subfolder={null} />);
  const item = (name: string) => view.container.querySelector(`.it-strip-item[data-path="/shots/${name}"]`)!;
  const places = () =>
    [...view.container.querySelectorAll(".it-strip-item")]
      .filter((e) => e.querySelector(".it-place"))
      .map((e) => `${e.getAttribute("data-path")!.slice(7)}#${e.querySelector(".it-place")!.textContent}`);
  return { ...view, item, places };
}

test("clicks give the combine order: A, B, C then B again gives A, C; once more A, C, B", async () => {
  answer([file("A.png"), file("B.png"), file("C.png")]);
  bridge.handle("combine_preview", () => ({ url: "data:x", width: 10, height: 10 }));
  const v = mount();
  await flush();
  for (const n of ["A.png", "B.png", "C.png", "B.png"]) fireEvent.click(v.item(n));
  expect(v.places()).toEqual(["A.png#1", "C.png#2"]);
  fireEvent.click(v.item("B.png"));
  expect(v.places()).toEqual(["A.png#1", "B.png#3", "C.png#2"]);
  expect(JSON.parse(localStorage.getItem("ov.combine.order")!)).toEqual(["/shots/A.png", "/shots/C.png", "/shots/B.png"]);
});

test("rapid option changes keep one preview call running and always preview the last settings", async () => {
  answer([file("A.png"), file("B.png")]);
  localStorage.setItem("ov.combine.order", JSON.stringify(["/shots/A.png", "/shots/B.png"]));
  const pending: { margin: number; resolve(p: CombinePreview): void }[] = [];
  bridge.handle("combine_preview", (args) => new Promise((resolve) => pending.push({ margin: (args.opts as { margin: number }).margin, resolve })));
  const v = mount();
  await flush();
  const margin = screen.getByRole("slider", { name: "Margin" });
  for (const value of ["5", "10", "15"]) fireEvent.change(margin, { target: { value } });
  await flush();
  expect(pending.map((p) => p.margin)).toEqual([0]);
  await act(async () => pending[0].resolve({ url: "data:first", width: 20, height: 10 }));
  await flush();
  expect(pending.map((p) => p.margin)).toEqual([0, 15]);
  // The intermediate answer shows while the newest renders.
  expect(v.container.querySelector("img.it-stage-image")?.getAttribute("src")).toBe("data:first");
  await act(async () => pending[1].resolve({ url: "data:last", width: 20, height: 10 }));
  await flush();
  expect(v.container.querySelector("img.it-stage-image")?.getAttribute("src")).toBe("data:last");
  expect(JSON.parse(localStorage.getItem("ui.combineSettings")!).margin).toBe(15);
});

test("an overlap after a spacing sets the spacing to 0, and the reverse", async () => {
  answer([file("A.png")]);
  mount();
  await flush();
  const spacing = screen.getByRole("slider", { name: "Spacing" });
  const overlap = screen.getByRole("slider", { name: "Overlap" });
  fireEvent.change(spacing, { target: { value: "12" } });
  fireEvent.change(overlap, { target: { value: "30" } });
  expect([(spacing as HTMLInputElement).value, (overlap as HTMLInputElement).value]).toEqual(["0", "30"]);
  fireEvent.change(spacing, { target: { value: "4" } });
  expect((overlap as HTMLInputElement).value).toBe("0");
});

test("saving sends the order and options, follows the combine progress, and marks the images used until edited", async () => {
  let files = [file("A.png"), file("B.png")];
  bridge.handle("list_folder_files", () => files);
  bridge.handle("stat_files", () => []);
  bridge.handle("get_thumbnail", () => "data:t");
  bridge.handle("combine_preview", () => ({ url: "data:p", width: 20, height: 10 }));
  localStorage.setItem("ov.combine.order", JSON.stringify(["/shots/B.png", "/shots/A.png"]));
  let finish!: () => void;
  bridge.handle("combine_save", () => new Promise((resolve) => (finish = () => resolve("/shots/combined.png"))));
  const v = mount();
  await flush();
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
  expect(callsOf("combine_save")[0].args).toMatchObject({
    paths: ["/shots/B.png", "/shots/A.png"],
    opts: { direction: "horizontal", size_match: "first", target: 1000, overlap_top: "later", bg: "transparent", bg_opacity: 100 },
    destDir: "",
    format: "keep",
    jpegQuality: 90,
  });
  await act(async () => bridge.emit("batch-progress", { kind: "combine", phase: "run", done: 1, total: 2 }));
  expect(screen.getByRole("progressbar").textContent).toBe("Combining 1 / 2 (50%)");
  await act(async () => bridge.emit("batch-progress", { kind: "combine", phase: "encode", done: 0, total: 0 }));
  expect(screen.getByRole("progressbar").textContent).toBe("Combining…");
  await act(async () => finish());
  await flush();
  expect(screen.queryByRole("progressbar")).toBeNull();
  expect(v.container.querySelectorAll(".it-used")).toHaveLength(2);
  screen.getByRole("button", { name: "Clear used (2)" });
  // Editing A changes its signature, which clears its mark.
  files = [file("A.png", 2), file("B.png")];
  await act(async () => bridge.emit("library-changed", 2));
  await flush();
  expect(v.container.querySelectorAll(".it-used")).toHaveLength(1);
});

test("a save failure shows the error in the top bar", async () => {
  answer([file("A.png"), file("B.png")]);
  bridge.handle("combine_preview", () => ({ url: "data:p", width: 20, height: 10 }));
  bridge.handle("combine_save", () => {
    throw "/shots/A.png: The image format could not be determined";
  });
  localStorage.setItem("ov.combine.order", JSON.stringify(["/shots/A.png", "/shots/B.png"]));
  mount();
  await flush();
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
  await flush();
  screen.getByText("Could not save: /shots/A.png: The image format could not be determined");
});

test("a dropped file outside the folder is in front of the strip and last in the order; once gone it leaves both", async () => {
  answer([file("A.png")]);
  bridge.handle("combine_preview", () => ({ url: "data:p", width: 20, height: 10 }));
  const v = mount();
  await flush();
  fireEvent.click(v.item("A.png"));
  await act(async () => void window.dispatchEvent(new CustomEvent("ov-combine-drop", { detail: ["/else/x.png", "/else/readme.md"] })));
  const paths = () => [...v.container.querySelectorAll(".it-strip-item")].map((e) => e.getAttribute("data-path"));
  expect(paths()).toEqual(["/else/x.png", "/shots/A.png"]);
  expect(JSON.parse(localStorage.getItem("ov.combine.order")!)).toEqual(["/shots/A.png", "/else/x.png"]);
  // stat_files finds nothing: deleted elsewhere.
  await act(async () => bridge.emit("library-changed", 3));
  await flush();
  expect(paths()).toEqual(["/shots/A.png"]);
  expect(JSON.parse(localStorage.getItem("ov.combine.order")!)).toEqual(["/shots/A.png"]);
});

test("the calls on a dropped file and a chosen folder carry their tokens; a folder of an earlier run is confirmed first", async () => {
  answer([file("A.png")]);
  bridge.handle("combine_preview", () => ({ url: "data:p", width: 20, height: 10 }));
  bridge.handle("combine_save", () => "/kept/out/combined.png");
  bridge.handle("stat_files", () => [{ ...file("x.png"), path: "/else/x.png" }]);
  localStorage.setItem("ui.combineSettings", JSON.stringify({ destDir: "/kept/out" }));
  const v = mount();
  await flush();
  fireEvent.click(v.item("A.png"));
  rememberHandOver(["/else/x.png"], "drop-token");
  await act(async () => void window.dispatchEvent(new CustomEvent("ov-combine-drop", { detail: ["/else/x.png"] })));
  await flush();
  expect(callsOf("combine_preview").at(-1)!.args).toMatchObject({ paths: ["/shots/A.png", "/else/x.png"], tokens: ["drop-token"] });
  await act(async () => bridge.emit("library-changed", 3));
  await flush();
  expect(callsOf("stat_files").at(-1)!.args).toEqual({ paths: ["/else/x.png"], tokens: ["drop-token"] });

  bridge.chooseFiles(null);
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
  await flush();
  expect(bridge.calls.filter((c) => c.command === "plugin:dialog|open").map((c) => c.args.options)).toEqual([
    { directory: true, defaultPath: "/kept/out", title: "Confirm the output folder" },
  ]);
  expect(callsOf("combine_save")).toHaveLength(0);
  bridge.chooseFiles(["/kept/out"], "dialog-token");
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
  await flush();
  expect(callsOf("combine_save")[0].args).toMatchObject({
    paths: ["/shots/A.png", "/else/x.png"],
    destDir: "/kept/out",
    tokens: ["drop-token", "dialog-token"],
  });
});

test("Enter on the image clicked last saves, and leaves the image picked; on another button it does not save", async () => {
  answer([file("A.png"), file("B.png")]);
  bridge.handle("combine_preview", () => ({ url: "data:p", width: 20, height: 10 }));
  bridge.handle("combine_save", () => "/shots/combined.png");
  const v = mount();
  await flush();
  fireEvent.click(v.item("A.png"));
  fireEvent.click(v.item("B.png"));
  (v.item("B.png") as HTMLElement).focus();
  let clicked = true;
  await act(async () => void (clicked = fireEvent.keyDown(v.item("B.png"), { key: "Enter" })));
  await flush();
  expect(clicked).toBe(false); // the engine's click on Enter, which would drop B again, is held back
  expect(callsOf("combine_save").map((c) => c.args.paths)).toEqual([["/shots/A.png", "/shots/B.png"]]);
  expect(v.places()).toEqual(["A.png#1", "B.png#2"]);

  const clear = screen.getByRole("button", { name: "Clear selection" });
  clear.focus();
  await act(async () => void fireEvent.keyDown(clear, { key: "Enter" }));
  expect(callsOf("combine_save")).toHaveLength(1);
});

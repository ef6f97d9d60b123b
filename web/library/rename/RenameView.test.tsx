import { act, fireEvent, render, screen } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { installMainPageTestHooks } from "../../shell/testSupport";
import { RenameView } from "./RenameView";
import { rowFromPath } from "./nameBuilder";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));
const settle = () => act(async () => {});

function answerFolder(names: string[]) {
  bridge.handle("list_folder_files", () => names.map((n) => rowFromPath(`/shots/${n}`)));
  bridge.handle("has_rename_undo", () => false);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,");
}

const applyButton = () => screen.getByRole("button", { name: "Rename" }) as HTMLButtonElement;
const afterColumn = (container: HTMLElement) => [...container.querySelectorAll("td.rename-after")].map((td) => td.textContent);

test("a rename previews, applies the checked changes, then undoes them", async () => {
  localStorage.setItem("ui.renameSettings", JSON.stringify({ mode: "seq", seqTemplate: "Shot_{n}" }));
  answerFolder(["a.png", "b.png", "c.png"]);
  bridge.handle("rename_files", ({ items }) => ({ renamed: items.length, errors: [] }));
  bridge.handle("undo_last_rename", () => ({ renamed: 3, errors: [] }));
  const { container } = render(<RenameView source={{ kind: "folder", subfolder: null }} />);
  await settle();
  expect(afterColumn(container)).toEqual(["Shot_001.png", "Shot_002.png", "Shot_003.png"]);
  expect(screen.getByTestId("rename-counts").textContent).toBe("3 of 3 selected · 3 to change");

  // Unchecking b renumbers the others and leaves b as it is.
  fireEvent.click(container.querySelectorAll("tbody tr")[1]);
  expect(afterColumn(container)).toEqual(["Shot_001.png", "b.png (unchanged)", "Shot_002.png"]);
  fireEvent.click(container.querySelectorAll("tbody tr")[1]);

  await act(async () => void fireEvent.click(applyButton()));
  const sent = bridge.calls.find((c) => c.command === "rename_files")!.args.items;
  expect(sent).toEqual([
    { from: "/shots/a.png", to: "Shot_001.png" },
    { from: "/shots/b.png", to: "Shot_002.png" },
    { from: "/shots/c.png", to: "Shot_003.png" },
  ]);
  expect(screen.getByRole("status").textContent).toBe("Renamed 3 files");
  await act(async () => void fireEvent.click(screen.getByTitle("Undo the last rename")));
  expect(bridge.calls.some((c) => c.command === "undo_last_rename")).toBe(true);
  expect(screen.getByRole("status").textContent).toBe("Reverted 3 files");
});

test("colliding names warn and keep apply disabled; a broken expression does too", async () => {
  localStorage.setItem("ui.renameSettings", JSON.stringify({ mode: "seq", seqTemplate: "same" }));
  answerFolder(["a.png", "b.png"]);
  const { container } = render(<RenameView source={{ kind: "folder", subfolder: null }} />);
  await settle();
  expect(screen.getByText("⚠ Some of the new names would collide")).toBeTruthy();
  expect(container.querySelectorAll("td.rename-after.collides")).toHaveLength(2);
  expect(applyButton().disabled).toBe(true);

  fireEvent.click(screen.getByRole("button", { name: "Replace" }));
  fireEvent.change(screen.getByPlaceholderText("Text to replace"), { target: { value: "(a" } });
  fireEvent.click(screen.getByLabelText("Regular expression"));
  expect(screen.getByText("The regular expression is not valid")).toBeTruthy();
  expect(applyButton().disabled).toBe(true);
  // The rule survives a restart of the page.
  expect(JSON.parse(localStorage.getItem("ui.renameSettings")!)).toMatchObject({ mode: "replace", findText: "(a", useRegex: true });
});

test("on the board the view renames in place and reports the new paths", async () => {
  bridge.handle("has_rename_undo", () => false);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,");
  bridge.handle("rename_files_inplace", () => ({ renamed: 1, errors: [] }));
  localStorage.setItem("ui.renameSettings", JSON.stringify({ mode: "affix", prefix: "x_" }));
  const onRenamed = vi.fn();
  render(
    <RenameView
      source={{ kind: "board", paths: ["/a/one.png", "/b/two.jpg"], initialSelection: ["/b/two.jpg"], onRenamed, onSelection: () => {} }}
    />,
  );
  await settle();
  await act(async () => void fireEvent.click(applyButton()));
  expect(bridge.calls.find((c) => c.command === "rename_files_inplace")!.args.items).toEqual([{ from: "/b/two.jpg", to: "x_two.jpg" }]);
  expect(onRenamed).toHaveBeenCalledWith([["/b/two.jpg", "/b/x_two.jpg"]]);
});

test("while a rename runs, the back end's batch-progress of kind rename moves the bar; other kinds do not", async () => {
  localStorage.setItem("ui.renameSettings", JSON.stringify({ mode: "seq", seqTemplate: "Shot_{n}" }));
  answerFolder(["a.png", "b.png", "c.png", "d.png"]);
  let finish: (value: { renamed: number; errors: string[] }) => void = () => {};
  bridge.handle("rename_files", () => new Promise((resolve) => (finish = resolve)));
  const { container } = render(<RenameView source={{ kind: "folder", subfolder: null }} />);
  await settle();
  await act(async () => void fireEvent.click(applyButton()));
  const bar = () => container.querySelector(".rename-progress")?.textContent;
  expect(bar()).toBe("Renaming…");
  act(() => bridge.emit("batch-progress", { kind: "rename", phase: "run", done: 1, total: 4 }));
  expect(bar()).toBe("Renaming 1 / 4 (25%)");
  act(() => bridge.emit("batch-progress", { kind: "process", phase: "run", done: 3, total: 4 }));
  expect(bar()).toBe("Renaming 1 / 4 (25%)");
  await act(async () => finish({ renamed: 4, errors: [] }));
  expect(bar()).toBeUndefined();
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { installMainPageTestHooks } from "../../shell/testSupport";
import { WorkspaceView } from "./WorkspaceView";
import { boardSelection } from "./boardState";

let bridge: FakeBridge;
installMainPageTestHooks((b) => {
  bridge = b;
  boardSelection.paths = new Set();
  for (const name of ["workspace_stash_files", "workspace_forget_files", "workspace_clear_stash"] as const)
    bridge.handle(name, () => null);
  bridge.handle("get_thumbnail", () => "data:image/png;base64,");
});
const settle = () => act(async () => {});
let board: string[] = [];
const opened: string[] = [];

function Host({ start }: { start: string[] }) {
  const [paths, setPaths] = useState(start);
  board = paths;
  return <WorkspaceView board={paths} onBoardChange={setPaths} onOpenInEditor={(p) => opened.push(p)} />;
}
const argsOf = (name: string) => bridge.calls.filter((c) => c.command === name).map((c) => c.args.paths);

test("adding keeps the board free of duplicates and non-images, and opens the first pick", async () => {
  bridge.chooseFiles(["/x/a.png", "/x/clip.mp4", "/x/b.jpg"]);
  opened.length = 0;
  render(<Host start={["/x/a.png"]} />);
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add files" })));
  expect(board).toEqual(["/x/a.png", "/x/b.jpg"]);
  expect(argsOf("workspace_stash_files")).toEqual([["/x/b.jpg"]]);
  expect(opened).toEqual(["/x/a.png"]);
});

test("removing forgets only the stashed copy; Clear empties the stash", async () => {
  render(<Host start={["/x/a.png", "/x/b.png"]} />);
  fireEvent.click(screen.getAllByTitle("Remove from the board (the file is not deleted)")[0]);
  await settle();
  expect(board).toEqual(["/x/b.png"]);
  expect(argsOf("workspace_forget_files")).toEqual([["/x/a.png"]]);
  fireEvent.click(screen.getByRole("button", { name: "Clear" }));
  await settle();
  expect(board).toEqual([]);
  expect(bridge.calls.some((c) => c.command === "workspace_clear_stash")).toBe(true);
  expect(screen.getByText("Drop images here")).toBeTruthy();
});

test.each([
  ["a.png", 0],
  ["   ", 0],
  ["c.png", 1],
])("an inline rename to %j sends %i pairs", async (text, sends) => {
  bridge.handle("rename_files_inplace", () => ({ renamed: 1, errors: [] }));
  const { container } = render(<Host start={["/x/a.png"]} />);
  fireEvent.doubleClick(container.querySelector(".workspace-name")!);
  const input = container.querySelector(".workspace-name input") as HTMLInputElement;
  fireEvent.change(input, { target: { value: text } });
  await act(async () => void fireEvent.keyDown(input, { key: "Enter" }));
  expect(bridge.calls.filter((c) => c.command === "rename_files_inplace")).toHaveLength(sends);
  if (sends === 0) return;
  expect(board).toEqual(["/x/c.png"]);
  expect(argsOf("workspace_forget_files")).toEqual([["/x/a.png"]]);
  expect(argsOf("workspace_stash_files")).toEqual([["/x/c.png"]]);
  expect(screen.getByText("Renamed")).toBeTruthy();
});

test("Batch mode works on the board with the grid's selection and hands its own selection on to Rename", async () => {
  bridge.handle("has_rename_undo", () => false);
  bridge.handle("batch_preview", () => ({ url: "data:p", src_w: 4, src_h: 3, out_w: 4, out_h: 3, edit_w: 4, edit_h: 3 }));
  const { container } = render(<Host start={["/x/a.png", "/x/b.png", "/x/c.png"]} />);
  fireEvent.click(container.querySelectorAll<HTMLInputElement>(".workspace-check")[1]);
  fireEvent.click(screen.getByRole("button", { name: "Batch processing" }));
  await settle();
  expect(screen.getByText("1 of 3 selected")).toBeTruthy();
  expect(bridge.calls.some((c) => c.command === "list_folder_files")).toBe(false);
  fireEvent.click(container.querySelector('.it-card[data-path="/x/c.png"]')!);
  fireEvent.click(screen.getByRole("button", { name: "Rename" }));
  await settle();
  expect(screen.getByTestId("rename-counts").textContent).toMatch(/^2 of 3 selected/);
  // Selecting everything in Rename means "all" again, and Batch then starts with all.
  fireEvent.click(container.querySelector<HTMLInputElement>(".rename-table thead input[type=checkbox]")!);
  fireEvent.click(screen.getByRole("button", { name: "Batch processing" }));
  await settle();
  expect(screen.getByText("3 of 3 selected")).toBeTruthy();
  // The back button leaves the mode for the grid, whose own selection is unchanged.
  await act(async () => void window.dispatchEvent(new Event("ov-nav-back", { cancelable: true })));
  expect(container.querySelectorAll<HTMLInputElement>(".workspace-check")[1].checked).toBe(true);
  expect([...container.querySelectorAll<HTMLInputElement>(".workspace-check")].filter((c) => c.checked)).toHaveLength(1);
});

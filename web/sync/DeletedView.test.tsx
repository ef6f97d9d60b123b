// The Deleted view over the kept images: listed with their thumbnails,
// restored one by one or all, purged after a confirmation.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { DeletedView } from "./DeletedView";

let bridge: FakeBridge;
beforeEach(() => {
  setLang("en");
  bridge = installFakeBridge();
  bridge.handle("snap_cursor_to_dialog_button", () => null);
  bridge.handle("get_thumbnail", ({ path }) => `data:image/png;base64,${btoa(path)}`);
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
});
const flush = () => act(async () => {});
const ENTRIES = [
  { path: "/c/.stversions/b.jpg", name: "b.jpg", size: 3, modified: 3000 },
  { path: "/c/.stversions/a.png", name: "a.png", size: 2, modified: 1000 },
];
const count = (command: string) => bridge.calls.filter((c) => c.command === command).length;

test("an empty store shows its title with 0, the notes, Reload alone and the empty line", async () => {
  bridge.handle("list_deleted", () => []);
  render(<DeletedView reloadKey={0} />);
  await flush();
  expect(screen.getByText("Deleted (0)")).toBeTruthy();
  expect(screen.getByText("Images removed by sync can be restored here (kept for 30 days).")).toBeTruthy();
  // A capture just deleted from the library is not listed here: the view says where it went and the ways back.
  expect(screen.getByText(/go to the desktop's trash, not here: .*Undo \(Ctrl\+Z\).*trash in your file manager/)).toBeTruthy();
  expect(screen.getByText("Reload")).toBeTruthy();
  expect(screen.queryByText("Restore all")).toBeNull();
  expect(screen.queryByText("Delete all permanently")).toBeNull();
  expect(screen.getByText("Nothing has been deleted.")).toBeTruthy();
});

test("entries show with thumbnails; a restore sends the path and loads again; the library's change loads again", async () => {
  bridge.handle("list_deleted", () => ENTRIES);
  bridge.handle("restore_deleted", () => 1);
  const view = render(<DeletedView reloadKey={0} />);
  await flush();
  await flush();
  expect(screen.getByText("Deleted (2)")).toBeTruthy();
  expect(screen.getByAltText("b.jpg").getAttribute("src")).toBe(`data:image/png;base64,${btoa("/c/.stversions/b.jpg")}`);
  expect(bridge.calls.find((c) => c.command === "get_thumbnail")?.args).toEqual({ path: "/c/.stversions/b.jpg", maxSize: 240 });
  fireEvent.click(screen.getAllByText("Restore")[1]);
  await flush();
  expect(bridge.calls.find((c) => c.command === "restore_deleted")?.args).toEqual({ paths: ["/c/.stversions/a.png"] });
  expect(screen.getByText("Restored 1 item.")).toBeTruthy();
  const lists = count("list_deleted");
  await act(async () => bridge.emit("library-changed", 5));
  expect(count("list_deleted")).toBe(lists + 1);
  view.rerender(<DeletedView reloadKey={1} />);
  await flush();
  expect(count("list_deleted")).toBe(lists + 2);
  fireEvent.click(screen.getByText("Restore all"));
  await flush();
  expect(bridge.calls.filter((c) => c.command === "restore_deleted").at(-1)?.args).toEqual({ paths: ENTRIES.map((e) => e.path) });
});

test("a purge asks first: a cancel calls nothing, a yes purges and says how many; failures are shown", async () => {
  bridge.handle("list_deleted", () => ENTRIES);
  const answers = [false, true];
  bridge.handleService("plugin:dialog|message", () => answers.shift() ?? false);
  bridge.handle("purge_deleted", () => 2);
  render(<DeletedView reloadKey={0} />);
  await flush();
  fireEvent.click(screen.getByText("Delete all permanently"));
  await flush();
  expect(count("purge_deleted")).toBe(0);
  expect(bridge.calls.find((c) => c.command === "snap_cursor_to_dialog_button")?.args).toEqual({ preferCancel: true });
  fireEvent.click(screen.getByText("Delete all permanently"));
  await flush();
  expect(screen.getByText("Permanently deleted 2 items.")).toBeTruthy();
  bridge.handle("restore_deleted", () => Promise.reject("No save folder"));
  fireEvent.click(screen.getByText("Restore all"));
  await flush();
  expect(screen.getByText("Restore failed: No save folder")).toBeTruthy();
});

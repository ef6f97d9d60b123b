import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});

const card = (title: string) => screen.getByRole("heading", { name: title }).parentElement!;

test("clearing the active slot 3 also makes slot 1 active, in one save", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ save_dir_3: "/srv/shots", save_slot: 3 }));
  await renderView();
  const slot3 = card("Save folder").querySelector('[data-slot="3"]') as HTMLElement;
  act(() => within(slot3).getByRole("button", { name: "Clear" }).click());
  await advance(500);
  expect(saved).toHaveLength(1);
  expect(saved[0]).toMatchObject({ save_dir_3: null, save_slot: 1 });
});

test("the pattern editor: tokens, removal, custom text and the empty preview", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ file_name_pattern: "%Y-%m-%d", image_format: "png" }));
  await renderView();
  const name = () => card("File name");
  act(() => within(name()).getByRole("button", { name: "＋ Hour" }).click());
  act(() => within(name()).getByRole("button", { name: "Remove Year" }).click());
  fireEvent.change(within(name()).getByRole("textbox"), { target: { value: "a/b:c" } });
  fireEvent.keyDown(within(name()).getByRole("textbox"), { key: "Enter" });
  await advance(500);
  expect(saved.at(-1)!.file_name_pattern).toBe("%m-%d_%Habc");
  fireEvent.change(within(name()).getByRole("textbox"), { target: { value: '/:*' } });
  expect((within(name()).getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(false);
  act(() => within(name()).getByRole("button", { name: "Add" }).click());
  expect((within(name()).getByRole("textbox") as HTMLInputElement).value).toBe("/:*");
  act(() => within(name()).getByRole("button", { name: "Clear all" }).click());
  expect(within(name()).getByText("(no parts yet)")).toBeTruthy();
  expect(within(name()).queryByRole("button", { name: "Clear all" })).toBeNull();
});

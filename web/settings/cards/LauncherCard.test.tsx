import { act, fireEvent, screen, within } from "@testing-library/react";
import type { FakeBridge } from "../../shell/fakeBridge";
import { advance, answerOpening, defaultRecord, flush, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  localStorage.setItem("ui.settingsTab", "capture");
});

const card = () => screen.getByRole("heading", { name: "Edge launcher" }).parentElement!;
const drawing = () => within(card()).getByRole("img", { name: "Edge launcher" });
const drawn = (ring: number) =>
  Array.from(drawing().querySelectorAll(`g[data-ring="${ring}"]`)).map((g) => g.textContent);
const centre = () => drawing().querySelector('g[data-ring="1"] circle')!;

test("the drawing names every bubble and follows edits, position changes and the pointer before anything is saved", async () => {
  const { saved } = answerOpening(bridge, defaultRecord({ edge_launcher_enabled: true, edge_launcher_inner: [] }));
  await renderView();
  // An empty inner list draws the default layout, with the first action's third ring open.
  expect(drawn(1)).toEqual(["App"]);
  expect(drawn(2)).toEqual(["Screenshot", "Text"]);
  expect(drawn(3)).toEqual(["Full screen", "Scrolling", "Last region", "Timer"]);

  fireEvent.change(within(card()).getByRole("combobox", { name: "Ring 2 · 3" }), { target: { value: "video" } });
  await flush();
  expect(drawn(2)).toEqual(["Screenshot", "Text", "Record region"]);

  const topY = Number(centre().getAttribute("cy"));
  fireEvent.change(within(card()).getByRole("combobox", { name: "Launcher position" }), { target: { value: "bottom-right" } });
  await flush();
  expect(Number(centre().getAttribute("cy"))).toBeGreaterThan(topY);

  // The pointer over a second-ring bubble opens its third ring; leaving the drawing opens the first again.
  act(() => {
    fireEvent.mouseEnter(drawing().querySelector('g[data-action="ocr"]')!);
  });
  expect(drawn(3)).toEqual(["Translate", "Clipboard history", "Text snippets"]);
  act(() => {
    fireEvent.mouseLeave(drawing());
  });
  expect(drawn(3)).toEqual(["Full screen", "Scrolling", "Last region", "Timer"]);

  expect(saved).toHaveLength(0);
  await advance(500);
  expect(saved).toHaveLength(1);
  expect(saved[0]).toMatchObject({ edge_launcher_inner: ["region", "ocr", "video"], edge_launcher_position: "bottom-right" });
});

test("the drawing and its editor are shown only while the launcher is on", async () => {
  answerOpening(bridge, defaultRecord({ edge_launcher_enabled: false }));
  await renderView();
  expect(within(card()).queryByRole("img")).toBeNull();
  act(() => within(card()).getByRole("switch", { name: /Edge launcher/ }).click());
  await flush();
  expect(drawn(2)).toEqual(["Screenshot", "Text"]);
});

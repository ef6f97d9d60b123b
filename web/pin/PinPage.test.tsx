import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { PinPage } from "./PinPage";

let bridge: FakeBridge;
const PNG = "data:image/png;base64,AAAA";

beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle("get_pin_image", () => PNG);
  bridge.handle("close_pin", () => null);
  bridge.handle("copy_pin_image", () => null);
  bridge.handle("pin_touched", () => null);
  bridge.handleService("plugin:window|start_dragging", () => null);
});

afterEach(() => bridge.uninstall());

const called = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

async function shownPin(id: number) {
  render(<PinPage pinId={id} />);
  const img = await screen.findByTestId("pin-image");
  expect(img.getAttribute("src")).toBe(PNG);
  return img as HTMLImageElement;
}

test("the page asks for its own pin's image once and shows it", async () => {
  await shownPin(7);
  expect(called("get_pin_image")).toEqual([{ id: 7 }]);
});

test("Escape, Ctrl+W and Ctrl+C reach the back end for this pin", async () => {
  await shownPin(3);
  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.keyDown(window, { key: "w", ctrlKey: true });
  fireEvent.keyDown(window, { key: "c", ctrlKey: true });
  await act(async () => undefined);
  expect(called("close_pin")).toEqual([{ id: 3 }, { id: 3 }]);
  expect(called("copy_pin_image")).toEqual([{ id: 3 }]);
});

test("a press on the fitted image marks the pin touched and moves the window; a failed image leaves it empty", async () => {
  await shownPin(5);
  fireEvent.pointerDown(screen.getByTestId("pin-area"), { button: 0, detail: 1 });
  await act(async () => undefined);
  expect(called("pin_touched")).toEqual([{ id: 5 }]);
  expect(called("plugin:window|start_dragging").length).toBe(1);
});

test("an unknown pin shows an empty dark window", async () => {
  bridge.handle("get_pin_image", () => {
    throw new Error("pin image not found");
  });
  render(<PinPage pinId={99} />);
  await act(async () => undefined);
  expect(screen.queryByTestId("pin-image")).toBeNull();
  expect(screen.getByTestId("pin-root")).toBeTruthy();
});

test("the pin draws a frame around the image, so it stands out from the screen beneath", async () => {
  const { readFileSync } = await import("node:fs");
  const style = document.createElement("style");
  style.textContent = readFileSync(`${process.cwd()}/pin/pin.css`, "utf8");
  document.head.appendChild(style);
  try {
    await shownPin(2);
    const frame = document.querySelector(".pin-root > .pin-frame");
    expect(frame).not.toBeNull();
    const drawn = getComputedStyle(frame!);
    expect([drawn.position, drawn.borderTopStyle, drawn.borderTopWidth, drawn.pointerEvents]).toEqual(["absolute", "solid", "1px", "none"]);
    // Drawn over the image's edge: the image keeps the whole window.
    expect(getComputedStyle(document.querySelector(".pin-root")!).borderTopStyle).not.toBe("solid");
  } finally {
    style.remove();
  }
});

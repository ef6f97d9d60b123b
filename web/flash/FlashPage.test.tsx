import { act, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { FlashPage } from "./FlashPage";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  bridge.handle("close_flash", () => null);
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

const closes = () => bridge.calls.filter((c) => c.command === "close_flash").length;
// Animation frames run on the fake timers at about 16 ms each.
const frames = () => act(() => vi.advanceTimersByTime(40));
const fadeEnds = (veil: HTMLElement) =>
  act(() => {
    veil.dispatchEvent(new Event("transitionend", { bubbles: true }));
  });

test("a flash shows the veil at 70 %, fades it and closes once when the fade ends", async () => {
  render(<FlashPage />);
  const veil = screen.getByTestId("flash-veil");
  act(() => bridge.emit("flash-fire", null));
  expect(veil.style.backgroundColor).toBe("rgba(255, 255, 255, 0.7)");
  expect(veil.style.transition).toBe("none");
  await frames();
  expect(veil.style.transition).toBe("background-color 240ms ease-out");
  expect(veil.style.backgroundColor).toBe("rgba(255, 255, 255, 0)");
  await fadeEnds(veil);
  expect(closes()).toBe(1);
  // The safety timer was cancelled by the close.
  await act(() => vi.advanceTimersByTime(2000));
  expect(closes()).toBe(1);
});

test("a second flash 100 ms into the fade starts over and the window closes once, after the second fade", async () => {
  render(<FlashPage />);
  const veil = screen.getByTestId("flash-veil");
  act(() => bridge.emit("flash-fire", null));
  await frames();
  await act(() => vi.advanceTimersByTime(60));
  act(() => bridge.emit("flash-fire", null));
  expect(veil.style.backgroundColor).toBe("rgba(255, 255, 255, 0.7)");
  // A transition end of the interrupted fade while the veil is back at 70 %
  // closes nothing.
  await fadeEnds(veil);
  expect(closes()).toBe(0);
  await frames();
  await fadeEnds(veil);
  expect(closes()).toBe(1);
});

test("a fade whose end never arrives still closes the window 1,500 ms after the flash", async () => {
  render(<FlashPage />);
  act(() => bridge.emit("flash-fire", null));
  await act(() => vi.advanceTimersByTime(1499));
  expect(closes()).toBe(0);
  await act(() => vi.advanceTimersByTime(1));
  expect(closes()).toBe(1);
});

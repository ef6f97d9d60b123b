import { act, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { CountdownPage } from "./CountdownPage";
import { dialFrame, readStart, RING_LENGTH } from "./dial";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  bridge = installFakeBridge();
  bridge.handle("countdown_painted", () => null);
  setLang("en");
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

const paints = () => bridge.calls.filter((c) => c.command === "countdown_painted").length;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

test.each([
  [5, { total: 5, kind: "shot" }],
  [{ total: 3, kind: "video" }, { total: 3, kind: "video" }],
  [{ total: 3, kind: "other" }, { total: 3, kind: "shot" }],
  [null, { total: 0, kind: "shot" }],
])("the start payload %j reads as %j", (payload, read) => {
  expect(readStart(payload)).toEqual(read);
});

test("a frame shows the whole seconds left and the ring's share of the total", () => {
  expect(dialFrame(5000, 0, 5)).toEqual({ remaining: 5, shown: 5, offset: 0 });
  expect(dialFrame(5000, 2500, 5).shown).toBe(3);
  expect(dialFrame(5000, 2500, 5).offset).toBeCloseTo(RING_LENGTH / 2);
  expect(dialFrame(5000, 9000, 5)).toEqual({ remaining: 0, shown: 0, offset: RING_LENGTH });
  expect(dialFrame(99000, 0, 5).remaining).toBe(5);
  expect(dialFrame(1000, 0, 0).offset).toBe(RING_LENGTH);
});

test("nothing shows before the first event; a start counts down on the page's clock and reports its paint", async () => {
  render(<CountdownPage />);
  expect(screen.queryByTestId("countdown-number")).toBeNull();
  act(() => bridge.emit("countdown-start", 3));
  await advance(20);
  expect(paints()).toBe(1);
  expect(screen.getByTestId("countdown-number").textContent).toBe("3");
  expect(screen.getByText("At zero the screen freezes and you pick a region")).toBeTruthy();
  await advance(1500);
  expect(screen.getByTestId("countdown-number").textContent).toBe("2");
  // Ticks do not move a dial that a start drives.
  act(() => bridge.emit("countdown-tick", { remaining: 0.2, total: 3 }));
  await advance(20);
  expect(screen.getByTestId("countdown-number").textContent).toBe("2");
  expect(paints()).toBe(1);
});

test("a page that missed the start picks the countdown up from the first tick", async () => {
  render(<CountdownPage />);
  act(() => bridge.emit("countdown-tick", { remaining: 1.5, total: 5, kind: "video" }));
  await advance(20);
  expect(screen.getByTestId("countdown-number").textContent).toBe("2");
  expect(screen.getByText("Recording starts at zero")).toBeTruthy();
  expect(paints()).toBe(1);
});

import { shownInterval, type OnShow } from "./shownInterval";

let state: DocumentVisibilityState;
beforeEach(() => {
  vi.useFakeTimers();
  state = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const become = (next: DocumentVisibilityState) => {
  state = next;
  document.dispatchEvent(new Event("visibilitychange"));
};

test("ticks every interval while shown and not once in a minute hidden", () => {
  const tick = vi.fn();
  const stop = shownInterval(tick, 1000, "tick");
  vi.advanceTimersByTime(3000);
  expect(tick).toHaveBeenCalledTimes(3);
  become("hidden");
  vi.advanceTimersByTime(60_000);
  expect(tick).toHaveBeenCalledTimes(3);
  expect(vi.getTimerCount()).toBe(0);
  stop();
});

test.each<[OnShow, number, number]>([
  // [on show, ticks at the show, ticks one interval later]
  ["tick", 1, 2],
  ["wait", 0, 1],
])("coming back with %s ticks %i at once and %i after an interval", (onShow, atShow, later) => {
  const tick = vi.fn();
  const stop = shownInterval(tick, 1000, onShow);
  become("hidden");
  become("visible");
  expect(tick).toHaveBeenCalledTimes(atShow);
  // A second notice while shown starts no second interval.
  become("visible");
  vi.advanceTimersByTime(1000);
  expect(tick).toHaveBeenCalledTimes(later);
  stop();
});

test("a page started hidden waits for its show, and a stopped poll stays stopped", () => {
  state = "hidden";
  const tick = vi.fn();
  const stop = shownInterval(tick, 1000, "tick");
  vi.advanceTimersByTime(5000);
  expect(tick).not.toHaveBeenCalled();
  become("visible");
  expect(tick).toHaveBeenCalledTimes(1);
  stop();
  become("hidden");
  become("visible");
  vi.advanceTimersByTime(5000);
  expect(tick).toHaveBeenCalledTimes(1);
  expect(vi.getTimerCount()).toBe(0);
});

import { logScrollJumps, setLastKeepAdjustment } from "./scrollKeeping";

// jsdom has no layout: the test moves the container's scroll position itself
// and sends the scroll events a browser would.
class StillObserver {
  observe() {}
  disconnect() {}
}

let now = 0;
let container: HTMLDivElement;
let content: HTMLDivElement;
let lines: string[];
let stop: () => void;

beforeEach(() => {
  vi.stubGlobal("ResizeObserver", StillObserver);
  now = 10_000;
  setLastKeepAdjustment(null);
  container = document.createElement("div");
  container.style.overflowY = "auto";
  content = document.createElement("div");
  container.append(content);
  document.body.append(container);
  lines = [];
  stop = logScrollJumps(content, () => now, (line) => lines.push(line));
});

afterEach(() => {
  stop();
  container.remove();
  vi.unstubAllGlobals();
});

const scrollTo = (top: number, after = 100) => {
  now += after;
  container.scrollTop = top;
  container.dispatchEvent(new Event("scroll"));
};

test("scrolling right after a wheel is the user's and writes nothing", () => {
  window.dispatchEvent(new Event("wheel"));
  scrollTo(300);
  scrollTo(700, 300);
  expect(lines).toEqual([]);
});

test("three jumps within a second write one line, and the next line counts the two left out", () => {
  scrollTo(100);
  scrollTo(250);
  scrollTo(400);
  expect(lines).toHaveLength(1);
  expect(lines[0]).toMatch(/^\[settings-scroll\] jump d=\+100 top 0->100 .* input_ago=never keep=none .* skipped=0$/);
  scrollTo(600, 1000);
  expect(lines).toHaveLength(2);
  expect(lines[1]).toMatch(/ top 400->600 .*skipped=2$/);
});

test("a move under 8 px is no jump", () => {
  scrollTo(7);
  expect(lines).toEqual([]);
});

test("a jump the keeper made is written even during user input, with its adjustment", () => {
  window.dispatchEvent(new Event("keydown"));
  now += 10;
  setLastKeepAdjustment({ at: now, from: 0, to: 120 });
  scrollTo(120, 20);
  expect(lines).toHaveLength(1);
  expect(lines[0]).toContain(" keep=0->120@-20ms ");
  expect(lines[0]).toContain(" input_ago=30ms ");
});

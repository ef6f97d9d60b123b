import { commitMode, parseSession, route, videoSizeEntries, type Input, type RouteState } from "./session";

const hovering: RouteState = {
  live: true,
  busy: false,
  resultShown: false,
  dragging: false,
  dragBig: false,
  scrollAdjusting: false,
  video: false,
  elementCount: 3,
};

const states: Record<string, RouteState> = {
  hovering,
  dragging: { ...hovering, dragging: true, dragBig: true },
  "dragging a click": { ...hovering, dragging: true },
  busy: { ...hovering, busy: true },
  "result shown": { ...hovering, busy: true, resultShown: true },
  "adjusting scroll": { ...hovering, scrollAdjusting: true },
  "video hovering": { ...hovering, video: true },
  "video busy": { ...hovering, video: true, busy: true },
  "one element": { ...hovering, elementCount: 1 },
  ended: { ...hovering, live: false },
};

const esc: Input = { kind: "key", key: "Escape" };
const shift: Input = { kind: "key", key: "Shift" };
const letter: Input = { kind: "key", key: "a" };
const enter: Input = { kind: "confirm" };
const down: Input = { kind: "drill", delta: 1 };
const wheelUp: Input = { kind: "wheel", deltaY: -3 };
const full: Input = { kind: "fullscreen" };

describe("key table: state × key → action", () => {
  const cases: [string, Input, string][] = [
    ["hovering", esc, "cancel"],
    ["result shown", esc, "cancel"],
    ["busy", esc, "cancel"],
    ["hovering", shift, "clamp"],
    ["dragging", shift, "none"],
    ["hovering", letter, "clamp"],
    ["dragging", letter, "none"],
    ["hovering", enter, "confirm-target"],
    ["dragging", enter, "confirm-drag"],
    ["dragging a click", enter, "confirm-target"],
    ["adjusting scroll", enter, "confirm-scroll"],
    ["busy", enter, "none"],
    ["result shown", enter, "none"],
    ["ended", enter, "none"],
    ["hovering", down, "level"],
    ["dragging", down, "level"],
    ["one element", down, "none"],
    ["result shown", down, "none"],
    ["hovering", wheelUp, "level"],
    ["dragging", wheelUp, "none"],
    ["one element", wheelUp, "none"],
    ["video hovering", full, "fullscreen"],
    ["hovering", full, "none"],
    ["result shown", full, "none"],
    ["video busy", full, "none"],
  ];
  test.each(cases)("%s, %o → %s", (state, input, action) => {
    expect(route(states[state]!, input).action).toBe(action);
  });

  test("Escape names its reason; the wheel and ↑/↓ say which way", () => {
    expect(route(hovering, esc)).toEqual({ action: "cancel", reason: "esc-webview" });
    expect(route(hovering, wheelUp)).toEqual({ action: "level", delta: -1 });
    expect(route(hovering, { kind: "wheel", deltaY: 1 })).toEqual({ action: "level", delta: 1 });
    expect(route(hovering, { kind: "drill", delta: -1 })).toEqual({ action: "level", delta: -1 });
  });
});

describe("mode routing", () => {
  const none = { video: false, translate: false, ocr: false, scroll: false };
  test.each([
    [none, "plain"],
    [{ ...none, scroll: true }, "scroll"],
    [{ ...none, ocr: true }, "ocr"],
    [{ ...none, ocr: true, scroll: true }, "ocr"],
    [{ ...none, translate: true, ocr: true }, "translate"],
    [{ video: true, translate: true, ocr: true, scroll: true }, "video"],
  ] as const)("%o → %s", (flags, mode) => {
    expect(commitMode(flags)).toBe(mode);
  });
});

describe("the session payload", () => {
  test("an empty payload: no windows, options on, Shift clamps", () => {
    const s = parseSession({});
    expect(s).toMatchObject({
      windows: [],
      monitors: [],
      ocr: false,
      video: false,
      loupe: true,
      elementFocus: true,
      locatorRing: true,
      locatorPulse: true,
      clampModifier: "shift",
    });
  });
  test("rects pair with hwnds by index; malformed entries are dropped", () => {
    const s = parseSession({
      rects: [[1, 2, 3, 4], "bad", [5, 6, 7]],
      hwnds: [9, 8, 7],
      monitors: [[0, 0, 1920, 1080], [1920, 0, "x", 1]],
      loupe: false,
      clampModifier: "meta",
    });
    expect(s.windows).toEqual([{ x: 1, y: 2, w: 3, h: 4, hwnd: 9 }]);
    expect(s.monitors).toEqual([{ x: 0, y: 0, w: 1920, h: 1080 }]);
    expect(s.loupe).toBe(false);
    expect(s.clampModifier).toBe("none");
  });
  test("a payload that is not an object is an empty session", () => {
    expect(parseSession(null).windows).toEqual([]);
    expect(parseSession("x").clampModifier).toBe("shift");
  });
});

test("video sizes: the fixed list, each monitor and, with several, the desktop", () => {
  const texts = { free: "Free", monitor: (n: number) => `Full screen ${n}`, desktop: "Entire desktop" };
  const single = videoSizeEntries([{ x: 0, y: 0, w: 2560, h: 1440 }], { w: 2560, h: 1440 }, texts);
  expect(single.map((e) => e.label)).toEqual([
    "Free",
    "640 × 480",
    "800 × 600",
    "1024 × 768",
    "1280 × 720   (HD)",
    "1920 × 1080   (Full HD)",
    "2560 × 1440   Full screen 1",
  ]);
  const double = videoSizeEntries(
    [
      { x: 0, y: 0, w: 1920, h: 1080 },
      { x: 1920, y: 0, w: 1280, h: 1024 },
    ],
    { w: 3200, h: 1080 },
    texts,
  );
  expect(double.slice(-3).map((e) => e.label)).toEqual([
    "1920 × 1080   Full screen 1",
    "1280 × 1024   Full screen 2",
    "3200 × 1080   Entire desktop",
  ]);
  expect(double[0]!.size).toBeNull();
});

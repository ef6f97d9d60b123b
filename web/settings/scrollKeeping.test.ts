import { computeKeepScroll, formatJumpLine, spacerNoLongerNeeded, type JumpLine } from "./scrollKeeping";

describe("computeKeepScroll", () => {
  test.each([
    ["a move under 1 px is ignored", 0.6, 300, 1000, 0, { scrollTop: 300, spacer: 0 }],
    ["a control that moved down scrolls down with it", 120, 300, 1000, 0, { scrollTop: 420, spacer: 0 }],
    ["a control that moved up scrolls up", -80, 300, 1000, 5, { scrollTop: 220, spacer: 5 }],
    ["never above the top", -400, 300, 1000, 0, { scrollTop: 0, spacer: 0 }],
    ["exactly the bottom needs no space", 700, 300, 1000, 0, { scrollTop: 1000, spacer: 0 }],
    ["past the bottom adds the missing space, rounded up", 700.2, 300, 1000, 10, { scrollTop: 1000.2, spacer: 11 }],
  ])("%s", (_, delta, top, max, spacer, expected) => {
    expect(computeKeepScroll(delta, top, max, spacer)).toEqual(expected);
  });
});

describe("spacerNoLongerNeeded", () => {
  test.each([
    ["no space added", 0, 500, 2000, 0, false],
    ["the space is still in view", 1500, 500, 2000, 40, false],
    ["the space lies wholly below the view", 1460, 500, 2000, 40, true],
  ])("%s", (_, top, client, height, spacer, expected) => {
    expect(spacerNoLongerNeeded(top, client, height, spacer)).toBe(expected);
  });
});

describe("the jump line", () => {
  const base: JumpLine = {
    delta: 42.4,
    from: 100,
    to: 142.4,
    heightFrom: 3000,
    heightTo: 3060.6,
    client: 700,
    now: 10_000,
    lastInput: null,
    keep: null,
    resizes: [],
    focuses: [],
    visibility: "visible",
    hasFocus: true,
    skipped: 0,
  };

  test("carries every field, rounded", () => {
    expect(formatJumpLine(base)).toBe(
      "[settings-scroll] jump d=+42 top 100->142 sh 3000->3061 ch 700 input_ago=never keep=none resize=[] focus=[] vis=visible hasFocus=1 skipped=0",
    );
  });

  test("shows only the last 2 s of history, at most six resizes, titles cut to 24 characters", () => {
    const resizes = Array.from({ length: 8 }, (_, i) => ({ at: 9_000 + i * 100, title: `Card ${i}`, dh: i % 2 ? 10 : -10 }));
    const line = formatJumpLine({
      ...base,
      delta: -20,
      lastInput: 9_200,
      keep: { at: 9_990, from: 300, to: 320 },
      resizes: [{ at: 7_000, title: "too old", dh: 5 }, ...resizes, { at: 9_950, title: "A card title longer than twenty-four", dh: 3 }],
      focuses: [
        { at: 7_500, kind: "blur" },
        { at: 9_900, kind: "vis:visible" },
      ],
      hasFocus: false,
      skipped: 2,
    });
    expect(line).toContain(" d=-20 ");
    expect(line).toContain(" input_ago=800ms keep=300->320@-10ms ");
    expect(line).toContain(
      "resize=[Card 3:+10@-700ms, Card 4:-10@-600ms, Card 5:+10@-500ms, Card 6:-10@-400ms, Card 7:+10@-300ms, A card title longer than:+3@-50ms]",
    );
    expect(line).toContain("focus=[vis:visible@-100ms]");
    expect(line).toMatch(/hasFocus=0 skipped=2$/);
  });
});

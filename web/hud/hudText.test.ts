import { clockText, countdownNumber, fitRequest, flagsAfterStatus, formatBadge, hudView, lowDiskGb, meterColour, sizeText } from "./hudText";
import type { RecordingStatus } from "../shell/commands";

test.each([
  [2300, 3],
  [3000, 3],
  [1, 1],
  [0, 1],
  [-500, 1],
  [Number.NaN, 1],
])("countdown %d ms shows %d", (ms, shown) => expect(countdownNumber(ms)).toBe(shown));

test.each([
  [0, "00:00"],
  [59_999, "00:59"],
  [61_000, "01:01"],
  [3_725_000, "62:05"],
])("elapsed %d ms reads %s", (ms, text) => expect(clockText(ms)).toBe(text));

test.each([
  [52_428_800, "50.0 MB"],
  [209_715_200, "200 MB"],
  [104_857_600, "100 MB"],
  [2_147_483_648, "2.00 GB"],
  [1_073_741_823, "1024 MB"],
])("%d bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

test.each([
  [1536, "1.5"],
  [2047, "2.0"],
  [2048, null],
  [null, null],
  [undefined, null],
])("free %s MB warns with %s GB", (free, gb) => expect(lowDiskGb(free)).toBe(gb));

test.each([
  ["C:\\Videos\\clip.GIF", "GIF"],
  ["/home/u/Videos/OV_Video_1.webp", "WebP"],
  ["/home/u/Videos/OV_Video_1.mp4", null],
  ["/home/u/gif/clip", null],
  [null, null],
])("output %s gives badge %s", (path, badge) => expect(formatBadge(path)).toBe(badge));

test.each([
  [1, "#ef4444"],
  [0.95, "#ef4444"],
  [0.94, "#f59e0b"],
  [0.75, "#f59e0b"],
  [0.5, "#22c55e"],
])("level %d fills in %s", (level, colour) => expect(meterColour(level)).toBe(colour));

describe("width fit", () => {
  test.each([
    // content, visible, now, last fit, request
    [500, 424, 1000, -Infinity, 520],
    [500.2, 424, 1000, -Infinity, 521],
    [425, 424, 1000, -Infinity, null], // one pixel is no overflow
    [500, 424, 1200, 1000, null], // within 300 ms of the last request
    [500, 424, 1300, 1000, 520],
  ])("content %d in %d at %d (last %d) asks %s", (content, visible, now, last, width) =>
    expect(fitRequest(content, visible, now, last)).toBe(width),
  );
});

describe("click flags clear only once the status shows the activity done", () => {
  const status = (s: Partial<RecordingStatus>) =>
    ({ recording: false, standby: false, countdown: false, saving: false, ...s }) as RecordingStatus;
  const none = { stopping: false, starting: false, replaySaving: false };

  test("a stop holds while the recording lasts, a replay save while it saves", () => {
    const both = { ...none, stopping: true, replaySaving: true };
    expect(flagsAfterStatus(both, status({ recording: true, saving: true }))).toEqual(both);
    expect(flagsAfterStatus(both, status({}))).toEqual(none);
  });

  test.each([
    // previous status, status, still stopping
    ["the recording still runs", { recording: true, path: "/v/a.mp4" }, { recording: true, path: "/v/a.mp4" }, true],
    ["it has ended", { recording: true, path: "/v/a.mp4" }, { saving: true }, false],
    // The HUD hid at the stop before a poll saw the end: shown again, it
    // finds the next recording running, whose Stop must work.
    ["the next recording runs", { recording: true, path: "/v/a.mp4" }, { recording: true, path: "/v/b.mp4" }, false],
  ] as const)("after Stop: %s", (_what, previous, next, stopping) =>
    expect(flagsAfterStatus({ ...none, stopping: true }, status(next), status(previous)).stopping).toBe(stopping),
  );

  test.each([
    // previous status, status, still starting
    ["the standby still shows", { standby: true }, { standby: true }, true],
    ["the standby has gone, the recording is not up yet", { standby: true }, {}, true],
    ["nothing yet on the next poll either", {}, {}, true],
    ["the recording stands", {}, { recording: true }, false],
    ["a new standby after a start that failed", {}, { standby: true }, false],
  ] as const)("after the standby's Start: %s", (_what, previous, next, starting) =>
    expect(flagsAfterStatus({ ...none, starting: true }, status(next), status(previous)).starting).toBe(starting),
  );

  test.each([
    // status, starting, view
    [{ standby: true }, false, "standby"],
    [{}, true, "standby"],
    [{ recording: true }, true, "recording"],
    [{ recording: true, countdown: true }, true, "countdown"],
    [{}, false, "recording"],
  ] as const)("status %o, starting %s: the %s view", (s, starting, view) => expect(hudView(status(s), starting)).toBe(view));
});

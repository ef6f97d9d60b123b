import {
  emptyHistory,
  filmstripLayout,
  filmstripMaxWidth,
  formatTime,
  FPS_FIELD,
  hitHandle,
  keptSegments,
  markPositions,
  markers,
  mergeRange,
  moveHandle,
  nextMarker,
  noticeAfterSave,
  normalizeField,
  offeredTracks,
  playbackStep,
  record,
  removedGaps,
  selectionRange,
  step,
  timeAt,
  WIDTH_FIELD,
  widthPresets,
  type SaveResult,
  type Snapshot,
} from "./model";

describe("time and timeline maths", () => {
  test.each([
    [5_349, "0:05.3"],
    [720_000, "12:00.0"],
    [59_999, "0:59.9"],
    [-20, "0:00.0"],
  ])("%d ms shows as %s", (ms, text) => expect(formatTime(ms)).toBe(text));

  test("the time under the pointer is held to the strip", () => {
    expect(timeAt(350, 0, 700, 10_000)).toBe(5_000);
    expect(timeAt(-30, 0, 700, 10_000)).toBe(0);
    expect(timeAt(900, 0, 700, 10_000)).toBe(10_000);
  });

  test.each([
    // pointer x, start handle x, end handle x, what the press takes
    [100, 104, 400, "start"],
    [396, 104, 400, "end"],
    [250, 104, 400, "seek"],
    [105, 100, 110, "start"], // within 8 of both: the nearer one, the start on a tie
    [108, 100, 110, "end"],
  ] as const)("a press at %d with handles at %d and %d takes %s", (x, a, b, what) =>
    expect(hitHandle(x, a, b)).toBe(what),
  );

  test("a strip of 700 × 56 for a 16:9 video asks 7 thumbnails of 100 px, 200 px wide at pixel ratio 2", () => {
    const layout = filmstripLayout(700, 56, 1920, 1080);
    expect(layout).toEqual({ count: 7, thumbWidth: 100 });
    expect(filmstripMaxWidth(layout.thumbWidth, 2)).toBe(200);
  });

  test("the filmstrip's count and width stay in their bounds", () => {
    expect(filmstripLayout(0, 0, 1920, 1080)).toEqual({ count: 6, thumbWidth: 100 }); // 600 × 56 assumed
    expect(filmstripLayout(5000, 56, 100, 1000).count).toBe(60);
    expect(filmstripLayout(100, 56, 1920, 1080).count).toBe(4);
    expect(filmstripMaxWidth(10, 1)).toBe(48);
    expect(filmstripMaxWidth(500, 2)).toBe(640);
  });

  test("marks sit at their ranges' ends, 20 px apart and 9 px inside the strip", () => {
    // A mark crowded by its right neighbour moves to its range's start.
    expect(markPositions([{ start: 0, end: 500 }, { start: 1_000, end: 5_050 }, { start: 5_060, end: 5_100 }], 10_000, 1000)).toEqual([50, 100, 510]);
    // ... or 20 px left of the neighbour when its start is close too.
    expect(markPositions([{ start: 4_900, end: 5_050 }, { start: 5_055, end: 5_060 }], 10_000, 1000)).toEqual([486, 506]);
    // A range at the very end stays inside; one at the very start as well.
    expect(markPositions([{ start: 9_000, end: 10_000 }], 10_000, 1000)).toEqual([991]);
    expect(markPositions([{ start: 0, end: 10 }, { start: 0, end: 20 }], 10_000, 1000)).toEqual([9, 29]);
  });
});

describe("selection", () => {
  const duration = 10_000;
  test("the start handle stops 200 ms before the end, and the end 200 ms after the start", () => {
    expect(moveHandle({ start: 0, end: 3_000 }, "start", 9_000, duration)).toEqual({ start: 2_800, end: 3_000 });
    expect(moveHandle({ start: 4_000, end: 8_000 }, "end", 1_000, duration)).toEqual({ start: 4_000, end: 4_200 });
  });
  test("handles stay inside the video", () => {
    expect(moveHandle({ start: 1_000, end: 8_000 }, "start", -500, duration).start).toBe(0);
    expect(moveHandle({ start: 1_000, end: 8_000 }, "end", 12_000, duration).end).toBe(duration);
  });
  test("a selection under 50 ms is no keep or cut", () => {
    expect(selectionRange({ start: 1_000, end: 1_040 })).toBeNull();
    expect(selectionRange({ start: 1_000.4, end: 1_050.2 })).toEqual({ start: 1_000, end: 1_050 });
  });
});

describe("keeps and cuts", () => {
  test("adding a range merges what overlaps or touches, in order", () => {
    const list = mergeRange(mergeRange([], { start: 5_000, end: 6_000 }), { start: 0, end: 1_000 });
    expect(mergeRange(list, { start: 800, end: 2_000 })).toEqual([
      { start: 0, end: 2_000 },
      { start: 5_000, end: 6_000 },
    ]);
    expect(mergeRange(list, { start: 1_000, end: 5_000 })).toEqual([{ start: 0, end: 6_000 }]);
  });

  test.each([
    ["a cut out of one keep", [{ start: 0, end: 10_000 }], [{ start: 4_000, end: 6_000 }], [{ start: 0, end: 4_000 }, { start: 6_000, end: 10_000 }]],
    ["cuts without keeps take from the whole video", [], [{ start: 0, end: 2_000 }], [{ start: 2_000, end: 10_000 }]],
    ["a piece of 40 ms left over is dropped", [], [{ start: 0, end: 9_960 }], []],
    ["a cut over two keeps shortens both", [{ start: 0, end: 3_000 }, { start: 5_000, end: 8_000 }], [{ start: 2_000, end: 6_000 }], [{ start: 0, end: 2_000 }, { start: 6_000, end: 8_000 }]],
  ])("%s", (_, keeps, cuts, expected) => expect(keptSegments(keeps, cuts, 10_000)).toEqual(expected));

  test("removed gaps are what lies between the kept segments", () => {
    expect(removedGaps([{ start: 1_000, end: 4_000 }, { start: 6_000, end: 10_000 }], 10_000)).toEqual([
      { start: 0, end: 1_000 },
      { start: 4_000, end: 6_000 },
    ]);
  });

  test("playback jumps over a gap and stops at the selection's end", () => {
    const sel = { start: 0, end: 10_000 };
    const gaps = [{ start: 4_000, end: 6_000 }, { start: 9_000, end: 10_000 }];
    expect(playbackStep(3_000, sel, gaps)).toEqual({ kind: "on" });
    expect(playbackStep(3_999.5, sel, gaps)).toEqual({ kind: "jump", to: 6_000 });
    expect(playbackStep(9_200, sel, gaps)).toEqual({ kind: "stop" });
    expect(playbackStep(9_999.5, sel, [])).toEqual({ kind: "stop" });
  });

  test("markers and the next one more than a frame away", () => {
    const list = markers([{ start: 1_000, end: 2_000 }], [{ start: 2_000, end: 3_000 }], { start: 0, end: 10_000 }, 10_000);
    expect(list).toEqual([0, 1_000, 2_000, 3_000, 10_000]);
    expect(nextMarker(list, 1_000, 33, true)).toBe(2_000);
    expect(nextMarker(list, 1_020, 33, false)).toBe(0); // 1,000 is within a frame
    expect(nextMarker(list, 10_000, 33, true)).toBeNull();
  });

  test("a file of three tracks offers two", () => {
    expect([0, 1, 2, 3, 4].map(offeredTracks)).toEqual([0, 1, 2, 2, 4]);
  });
});

describe("undo", () => {
  const snap = (start: number, cuts: Snapshot["cuts"] = []): Snapshot => ({ keeps: [], cuts, start, end: 10_000 });

  test("undo restores the state before each change, redo brings it back", () => {
    let h = record(emptyHistory(), snap(0));
    h = record(h, snap(1_000));
    h = record(h, snap(0, [{ start: 0, end: 500 }]));
    const back = step(h, snap(0, [{ start: 0, end: 500 }]), true)!;
    expect(back.restore).toEqual(snap(1_000));
    const back2 = step(back.history, back.restore, true)!;
    expect(back2.restore).toEqual(snap(0));
    expect(step(back2.history, back2.restore, true)).toBeNull();
    const forward = step(back2.history, back2.restore, false)!;
    expect(forward.restore).toEqual(snap(1_000));
  });

  test("an unsettled change is settled first, so undo comes back to where it stood", () => {
    const h = record(emptyHistory(), snap(0));
    // The state moved without being recorded (a drag): undo takes it back in one step.
    const back = step(h, snap(3_000), true)!;
    expect(back.restore).toEqual(snap(0));
    expect(step(back.history, back.restore, false)!.restore).toEqual(snap(3_000));
  });

  test("a new change clears the redo list; equal snapshots are not recorded; at most 200 are kept", () => {
    let h = record(emptyHistory(), snap(0));
    h = record(h, snap(1));
    const back = step(h, snap(1), true)!;
    const after = record(back.history, snap(2));
    expect(after.future).toEqual([]);
    expect(record(after, snap(2))).toBe(after);
    let long = record(emptyHistory(), snap(0));
    for (let i = 1; i <= 250; i++) long = record(long, snap(i));
    expect(long.past).toHaveLength(200);
    expect(long.past[0]).toEqual(snap(50));
  });
});

describe("GIF and WebP fields", () => {
  test.each([
    ["１５", FPS_FIELD, 15],
    ["0", FPS_FIELD, 2],
    ["", FPS_FIELD, 10],
    ["abc", FPS_FIELD, 10],
    [" 12.6 ", FPS_FIELD, 13],
    ["２０００", WIDTH_FIELD, 1920],
    ["50", WIDTH_FIELD, 120],
  ] as const)("%j reads as %#", (text, rule, value) => expect(normalizeField(text, rule)).toBe(value));

  test("the video's own width joins the presets, labelled, or marks the equal one", () => {
    expect(widthPresets(1280).filter((p) => p.original).map((p) => p.value)).toEqual([1280]);
    expect(widthPresets(1000).at(-1)).toEqual({ value: 1000, original: true });
    expect(widthPresets(2560).at(-1)).toEqual({ value: 1920, original: false });
    expect(widthPresets(100)).toHaveLength(5);
  });
});

describe("the notice after an MP4 save", () => {
  const base: SaveResult = { path: "/v/a_cut.mp4", durationMs: 1, transcoded: false, audioDropped: false, audioPartlyDropped: false, rebuilt: false };
  test("the first that applies wins", () => {
    expect(noticeAfterSave({ ...base, transcoded: true, audioDropped: true }, 0)).toEqual({ key: "misc.video.transcodedNoAudio" });
    expect(noticeAfterSave({ ...base, rebuilt: true, transcoded: true }, 0)).toEqual({ key: "misc.video.rebuilt" });
  });
  test.each([
    [4_960, null],
    [4_949, { key: "misc.video.keyframeSnapped", sec: "4.9" }],
  ])("a trim that starts at %d for 5,000 asked", (actual, notice) =>
    expect(noticeAfterSave({ ...base, actualStartMs: actual }, 5_000)).toEqual(notice),
  );
  test("a cut whose piece starts more than 50 ms early says the joins were aligned", () => {
    const asked = [{ start: 0, end: 4_000 }, { start: 6_000, end: 10_000 }];
    expect(noticeAfterSave({ ...base, segmentActualStartsMs: [0, 5_949] }, asked)).toEqual({ key: "misc.video.keyframeSnappedMulti" });
    expect(noticeAfterSave({ ...base, segmentActualStartsMs: [0, 5_950] }, asked)).toBeNull();
  });
});

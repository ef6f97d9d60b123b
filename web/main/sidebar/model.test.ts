import {
  captureMenuItems,
  collapseChevron,
  imageToolsMenuPlacement,
  menuFocusAfterKey,
  fitPopover,
  resizedWidth,
  saveSlotButtons,
  type RecorderFlags,
} from "./model";

const idle: RecorderFlags = {
  videoEnabled: true,
  recording: false,
  standby: false,
  replay: false,
  replayBusy: false,
  replayStopping: false,
};

const summary = (flags: Partial<RecorderFlags>) =>
  captureMenuItems({ ...idle, ...flags }).map((i) => {
    const what = i.action.kind === "command" ? i.action.command : i.action.kind;
    return `${i.label}|${i.title}|${what}${i.disabled ? "|disabled" : ""}`;
  });

const SCREENSHOTS = [
  "app.capture.fullScreen|app.capture.fullScreenTitle|capture_full_screen_from_app",
  "app.capture.timer|app.capture.timerTitle|start_timed_capture",
  "app.capture.lastRegion|app.capture.lastRegionTitle|capture_last_region",
  "app.capture.scroll|app.capture.scrollTitle|start_scroll_region_capture_from_app",
];

describe("capture menu by recorder state", () => {
  test.each<[string, Partial<RecorderFlags>, string[]]>([
    ["video disabled", { videoEnabled: false, recording: true, replay: true }, SCREENSHOTS],
    [
      "idle",
      {},
      [
        ...SCREENSHOTS,
        "app.capture.video|app.capture.videoTitle|start_video_capture_from_app",
        "app.capture.videoFullScreen|app.capture.videoFullScreenTitle|launcher_video_fullscreen",
        "app.capture.videoTimer|app.capture.videoTimerTitle|start_video_timer_capture_from_app",
        "app.capture.replayStart|app.capture.replayStartTitle|video_replay_start",
      ],
    ],
    [
      "recording",
      { recording: true },
      [
        ...SCREENSHOTS,
        "app.capture.videoStop|app.capture.videoStopTitle|video_stop",
        "app.capture.videoStop|app.capture.videoStopTitle|launcher_video_fullscreen",
      ],
    ],
    [
      "standby",
      { standby: true },
      [
        ...SCREENSHOTS,
        "app.capture.videoStandbyCancel|app.capture.videoStandbyCancelTitle|video_stop",
        "app.capture.videoStop|app.capture.videoStandbyCancelTitle|launcher_video_fullscreen",
      ],
    ],
    [
      "replay on",
      { replay: true },
      [
        ...SCREENSHOTS,
        "app.capture.videoTimer|app.capture.videoTimerTitle|start_video_timer_capture_from_app",
        "app.capture.replayStart|app.capture.replayStartTitle|video_replay_start",
        "app.capture.replaySave|app.capture.replaySaveTitle|replay-save",
        "app.capture.replayStop|app.capture.replayStopTitle|replay-stop",
      ],
    ],
    [
      "replay saving",
      { replay: true, recording: true, replayBusy: true },
      [
        ...SCREENSHOTS,
        "app.capture.replaySave|app.capture.replaySaveTitle|replay-save|disabled",
        "app.capture.replayStop|app.capture.replayStopTitle|replay-stop",
      ],
    ],
    [
      "replay stopping",
      { replay: true, recording: true, replayStopping: true },
      [
        ...SCREENSHOTS,
        "app.capture.replaySave|app.capture.replaySaveTitle|replay-save|disabled",
        "app.capture.replayStop|app.capture.replayStopTitle|replay-stop|disabled",
      ],
    ],
  ])("%s", (_name, flags, expected) => {
    expect(summary(flags)).toEqual(expected);
  });

  test("only the timed capture is not awaited", () => {
    const unawaited = captureMenuItems(idle).filter((i) => i.action.kind === "command" && !i.action.awaited);
    expect(unawaited.map((i) => i.id)).toEqual(["timer"]);
  });
});

describe("save-slot row", () => {
  const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}(${JSON.stringify(p)})` : key);
  test.each<[string, string | null, string | null, number, string[]]>([
    ["only the main folder", null, null, 1, []],
    ["empty texts count as unset", "", "", 1, []],
    ["slot 2 only", "/p/two", null, 2, ["1:app.library.slotMain", "2*"]],
    ["slot 3 only", null, "/p/three", 1, ["1*:app.library.slotMain", "3"]],
    ["both slots", "/p/two", "/p/three", 3, ["1:app.library.slotMain", "2", "3*"]],
  ])("%s", (_name, dir2, dir3, active, expected) => {
    const buttons = saveSlotButtons({ active, dir2, dir3 }, t as never);
    expect(buttons.map((b) => `${b.slot}${b.active ? "*" : ""}${b.slot === 1 ? `:${b.label}` : ""}`)).toEqual(expected);
  });

  test("titles join the slot name and its folder", () => {
    const buttons = saveSlotButtons({ active: 1, dir2: null, dir3: "/p/three" }, t as never);
    expect(buttons.map((b) => b.title)).toEqual([
      "app.library.slotMain: app.library.slotMainDir",
      'app.library.slotName({"n":3}): /p/three',
    ]);
  });
});

test("the resizer clamps to 140..360 px, measured from the sidebar's edge", () => {
  expect(resizedWidth(0, "left", 1000)).toBe(140);
  expect(resizedWidth(139, "left", 1000)).toBe(140);
  expect(resizedWidth(250, "left", 1000)).toBe(250);
  expect(resizedWidth(361, "left", 1000)).toBe(360);
  expect(resizedWidth(1000, "right", 1000)).toBe(140);
  expect(resizedWidth(750, "right", 1000)).toBe(250);
  expect(resizedWidth(100, "right", 1000)).toBe(360);
});

test("the collapse chevron points where the sidebar would go", () => {
  expect([
    collapseChevron("left", false),
    collapseChevron("left", true),
    collapseChevron("right", false),
    collapseChevron("right", true),
    collapseChevron("bottom", false),
    collapseChevron("bottom", true),
  ]).toEqual(["left", "right", "right", "left", "down", "up"]);
});

test("the image-tools menu opens beside its button", () => {
  const button = { left: 20, right: 180, top: 300 };
  expect(imageToolsMenuPlacement(button, "left", 1000, 700)).toEqual({ left: 188, top: 296 });
  expect(imageToolsMenuPlacement({ left: 820, right: 980, top: 300 }, "right", 1000, 700)).toEqual({
    right: 188,
    top: 296,
  });
  expect(imageToolsMenuPlacement({ left: 400, right: 480, top: 640 }, "bottom", 1000, 700)).toEqual({
    left: 400,
    bottom: 68,
  });
});

test("menu keys wrap around", () => {
  expect(menuFocusAfterKey("ArrowUp", 0, 4)).toBe(3);
  expect(menuFocusAfterKey("ArrowDown", 3, 4)).toBe(0);
  expect(menuFocusAfterKey("ArrowDown", -1, 4)).toBe(0);
  expect(menuFocusAfterKey("Home", 2, 4)).toBe(0);
  expect(menuFocusAfterKey("End", 0, 4)).toBe(3);
  expect(menuFocusAfterKey("Tab", 0, 4)).toBeNull();
  expect(menuFocusAfterKey("ArrowDown", 0, 0)).toBeNull();
});

test("the view-options popover stays below the title bar and inside the window", () => {
  // A 980 x 680 window whose title bar ends at 27 px.
  const room = { top: 35, bottom: 672, left: 8, right: 972 };
  const cases = [
    // room enough above the button: where it opened
    { box: { left: 70, right: 334, bottom: 640, height: 420 }, fit: { maxHeight: 420, dx: 0, dy: 0 } },
    // opened near the bottom and taller than the room above: moved down
    { box: { left: 70, right: 334, bottom: 600, height: 590 }, fit: { maxHeight: 590, dx: 0, dy: 25 } },
    // taller than the whole room: its height, from the room's top
    { box: { left: 70, right: 334, bottom: 640, height: 900 }, fit: { maxHeight: 637, dx: 0, dy: 32 } },
    // a bottom bar's button at the right: moved in from the right edge
    { box: { left: 900, right: 1164, bottom: 600, height: 300 }, fit: { maxHeight: 300, dx: -192, dy: 0 } },
    // anchored below the room: moved up into it
    { box: { left: 70, right: 334, bottom: 700, height: 300 }, fit: { maxHeight: 300, dx: 0, dy: -28 } },
  ];
  for (const { box, fit } of cases) expect(fitPopover(box, room)).toEqual(fit);
});

import { OverlayController, POINTER_WAIT_MS, type OverlayEnv } from "./controller";

type Call = { command: string; args: Record<string, unknown> };
type Answer = (args: Record<string, unknown>) => unknown;

const none = { shiftKey: false, ctrlKey: false, altKey: false };
const shift = { ...none, shiftKey: true };

// A page of a given size with manual time: timers and animation frames run
// only when the test advances them, and commands answer from a table.
function harness(page = { w: 1920, h: 1080 }, dpr = 1) {
  const calls: Call[] = [];
  const answers = new Map<string, Answer>();
  let now = 0;
  let timers: { at: number; id: number; run: () => void }[] = [];
  let frames: (() => void)[] = [];
  let nextId = 1;
  const size = { ...page };
  const env: OverlayEnv = {
    invoke: ((command: string, args: Record<string, unknown> = {}) => {
      calls.push({ command, args });
      const answer = answers.get(command);
      if (!answer) return Promise.resolve(null);
      try {
        return Promise.resolve(answer(args));
      } catch (error) {
        return Promise.reject(error);
      }
    }) as OverlayEnv["invoke"],
    page: () => size,
    dpr: () => dpr,
    now: () => now,
    setTimer(run, ms) {
      const id = nextId++;
      timers.push({ at: now + ms, id, run });
      return id;
    },
    clearTimer(id) {
      timers = timers.filter((t) => t.id !== id);
    },
    frame(run) {
      frames.push(run);
    },
    loadImage: (answer) =>
      answer === "image"
        ? Promise.resolve({
            width: 1,
            height: 1,
            paint: () => {},
            drawArea: () => {},
            pixel: () => [1, 2, 3],
            release: () => released++,
          })
        : Promise.reject(new Error("no image in this test")),
    selectedText: () => selection,
    translate: () => "No text found",
    log: () => {},
  };
  let selection = "";
  let released = 0;
  const c = new OverlayController(env);
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    c,
    calls,
    size,
    answer(command: string, run: Answer) {
      answers.set(command, run);
    },
    select(text: string) {
      selection = text;
    },
    /** How many loaded images were told to free their buffers. */
    released: () => released,
    /** Moves time on, running due timers and one batch of frames per 16 ms. */
    async advance(ms: number) {
      const end = now + ms;
      while (now < end) {
        now = Math.min(end, now + 16);
        for (const t of timers.filter((t) => t.at <= now)) {
          timers = timers.filter((x) => x !== t);
          t.run();
        }
        const batch = frames;
        frames = [];
        for (const run of batch) run();
        await flush();
      }
    },
    flush,
    of(command: string) {
      return calls.filter((call) => call.command === command).map((call) => call.args);
    },
  };
}

const session = {
  rects: [
    [300, 200, 800, 600],
    [0, 0, 1920, 1080],
  ],
  hwnds: [101, 102],
  monitors: [[0, 0, 1920, 1080]],
  workAreas: [],
  loupe: false,
  locatorPulse: false,
};

async function drag(h: ReturnType<typeof harness>, from: [number, number], to: [number, number], m = none) {
  h.c.pointerMove({ x: from[0], y: from[1] }, m);
  h.c.pointerDown({ x: from[0], y: from[1] }, 0);
  h.c.pointerMove({ x: (from[0] + to[0]) / 2, y: (from[1] + to[1]) / 2 }, m);
  h.c.pointerMove({ x: to[0], y: to[1] }, m);
  h.c.pointerUp({ x: to[0], y: to[1] });
  await h.advance(48);
}

describe("plain capture", () => {
  test("a drag at 150 % saves the dragged rectangle in physical pixels, after two frames", async () => {
    const h = harness({ w: 1280, h: 720 }, 1.5);
    h.c.sessionStarted(session);
    h.c.pointerMove({ x: 100, y: 100 }, none);
    h.c.pointerDown({ x: 100, y: 100 }, 0);
    h.c.pointerMove({ x: 301, y: 251 }, none);
    h.c.pointerUp({ x: 301, y: 251 });
    expect(h.of("save_region")).toEqual([]);
    await h.advance(48);
    expect(h.of("save_region")).toEqual([{ x: 150, y: 150, width: 302, height: 227 }]);
    expect(h.c.busy).toBe(true);
  });

  test.each([
    ["a 4 × 300 drag is a click on the window", [500, 300], [504, 600], { x: 300, y: 200, width: 800, height: 600 }],
    ["a click beside the first window takes the window below", [1500, 900], [1500, 900], { x: 0, y: 0, width: 1920, height: 1080 }],
    ["a click within 12 pixels of the edge takes the monitor", [5, 500], [5, 500], { x: 0, y: 0, width: 1920, height: 1080 }],
  ] as const)("%s", async (_, from, to, saved) => {
    const h = harness();
    h.c.sessionStarted(session);
    await drag(h, [...from], [...to]);
    expect(h.of("save_region")).toEqual([saved]);
  });

  test("a failed save cancels with its text", async () => {
    const h = harness();
    h.answer("save_region", () => {
      throw "disk full";
    });
    h.c.sessionStarted(session);
    await drag(h, [10, 10], [100, 100]);
    await h.flush();
    expect(h.of("cancel_region_capture")).toEqual([{ reason: "save-failed: disk full" }]);
  });

  test("after the session ended nothing is saved", async () => {
    const h = harness();
    h.c.sessionStarted(session);
    h.c.pointerDown({ x: 10, y: 10 }, 0);
    h.c.pointerMove({ x: 200, y: 200 }, none);
    h.c.sessionEnded();
    h.c.pointerUp({ x: 200, y: 200 });
    h.c.input({ kind: "confirm" });
    await h.advance(48);
    expect(h.of("save_region")).toEqual([]);
  });

  test("Enter confirms the window under the pointer; Escape and a right click cancel", async () => {
    const h = harness();
    h.c.sessionStarted(session);
    h.c.pointerMove({ x: 400, y: 300 }, none);
    h.c.input({ kind: "key", key: "Escape" });
    h.c.pointerDown({ x: 400, y: 300 }, 2);
    h.c.input({ kind: "confirm" });
    await h.advance(48);
    expect(h.of("cancel_region_capture")).toEqual([{ reason: "esc-webview" }, { reason: "right-click" }]);
    expect(h.of("save_region")).toEqual([{ x: 300, y: 200, width: 800, height: 600 }]);
  });
});

test("the frozen screen loads per session, is dropped at its end, and a late one never lands", async () => {
  const h = harness();
  let answer: (v: unknown) => void = () => {};
  h.answer("get_frozen_image", () => new Promise((resolve) => (answer = resolve)));
  h.c.sessionStarted({ ...session, freeze: true });
  answer("image");
  await h.flush();
  expect(h.c.screen.image?.pixel(0, 0)).toEqual([1, 2, 3]);
  expect(h.released()).toBe(0);
  h.c.sessionEnded();
  expect(h.c.screen.image).toBeNull();
  // Its screen-sized buffer goes at once, not at the next collection.
  expect(h.released()).toBe(1);
  h.c.sessionStarted({ ...session, freeze: true });
  const late = answer;
  h.c.sessionEnded();
  late("image");
  await h.flush();
  expect(h.c.screen.image).toBeNull();
  // The late answer is never loaded, so there is nothing more to free.
  expect(h.released()).toBe(1);
});

describe("the session event told again", () => {
  // The back end repeats the event to a page that reported ready late; the
  // page may have heard the first one already.
  test("the same session keeps its drag and image, and paints the image again", async () => {
    const h = harness();
    h.answer("get_frozen_image", () => "image");
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(32);
    const image = h.c.screen.image;
    expect(image).not.toBeNull();
    h.c.pointerDown({ x: 300, y: 200 }, 0);
    const paints = h.c.screen.paints;
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(32);
    expect(h.c.drag.active).toBe(true);
    expect(h.c.screen.image).toBe(image);
    expect(h.c.screen.paints).toBeGreaterThan(paints);
  });

  test("an image that failed to load is asked for again", async () => {
    const h = harness();
    let answer = "broken";
    h.answer("get_frozen_image", () => answer);
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(32);
    expect(h.c.screen.image).toBeNull();
    answer = "image";
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(32);
    expect(h.c.screen.image).not.toBeNull();
  });

  test.each([
    ["a new image (a later session looking alike)", { ...session, freeze: true }, "image-2"],
    ["another payload", { ...session, freeze: true, ocr: true }, "image"],
    ["after the session ended", { ...session, freeze: true }, "image"],
  ])("%s starts a new session", async (name, second, secondAnswer) => {
    const h = harness();
    let answer = "image";
    h.answer("get_frozen_image", () => answer);
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(32);
    if (name.startsWith("after")) h.c.sessionEnded();
    else h.c.pointerDown({ x: 300, y: 200 }, 0);
    answer = secondAnswer;
    h.c.sessionStarted(second);
    await h.advance(32);
    expect(h.c.live).toBe(true);
    expect(h.c.drag.active).toBe(false);
  });
});

describe("the session's first frame and the pointer", () => {
  test("the pointer the back end read is the first move, in page pixels, unless a real move came first or the session ended", async () => {
    const h = harness({ w: 1280, h: 720 }, 1.5);
    h.c.sessionStarted(session);
    h.c.pointerAt({ x: 960, y: 540 });
    expect(h.c.locator.pointer).toEqual({ x: 640, y: 360 });
    expect(h.c.targets.hover).not.toBeNull();

    h.c.sessionStarted({ ...session, ocr: true });
    h.c.pointerMove({ x: 10, y: 20 }, none);
    h.c.pointerAt({ x: 960, y: 540 });
    expect(h.c.locator.pointer).toEqual({ x: 10, y: 20 });

    h.c.sessionEnded();
    h.c.pointerAt({ x: 960, y: 540 });
    expect(h.c.locator.pointer).toEqual({ x: 10, y: 20 });
    h.c.pointerAt("not a point");
  });

  test("told while the page is not yet at the session's size, the pointer is placed once it is", async () => {
    const h = harness({ w: 640, h: 360 }, 1.5);
    h.c.sessionStarted(session);
    h.c.pointerAt({ x: 960, y: 540 });
    expect(h.c.locator.pointer).toBeNull();
    h.size.w = 1280;
    h.size.h = 720;
    await h.advance(32);
    expect(h.c.locator.pointer).toEqual({ x: 640, y: 360 });
  });

  test.each([
    ["the pointer told before the image comes", true, 0],
    ["no pointer: held until the wait is over", false, POINTER_WAIT_MS],
  ])("%s", async (_, told, heldMs) => {
    const h = harness();
    h.answer("get_frozen_image", () => "image");
    h.c.sessionStarted({ ...session, freeze: true });
    if (told) h.c.pointerAt({ x: 500, y: 400 });
    await h.advance(16);
    expect(h.c.screen.image).not.toBeNull();
    expect(h.c.firstFrameHeld).toBe(heldMs > 0);
    await h.advance(heldMs);
    expect(h.c.firstFrameHeld).toBe(false);
  });

  test("a move during the wait ends it", async () => {
    const h = harness();
    h.answer("get_frozen_image", () => "image");
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(16);
    expect(h.c.firstFrameHeld).toBe(true);
    h.c.pointerMove({ x: 5, y: 5 }, none);
    expect(h.c.firstFrameHeld).toBe(false);
  });
});

describe("the geometry gate", () => {
  test("a page narrower than the monitors ignores left presses, re-nudges every 200 ms and opens after 1.5 s", async () => {
    const h = harness({ w: 1000, h: 1080 });
    h.c.sessionStarted(session);
    h.c.pointerDown({ x: 100, y: 100 }, 0);
    expect(h.c.drag.active).toBe(false);
    h.c.pointerDown({ x: 100, y: 100 }, 2);
    expect(h.of("cancel_region_capture")).toEqual([{ reason: "right-click" }]);
    await h.advance(1000);
    expect(h.of("overlay_renudge").length).toBeGreaterThanOrEqual(5);
    expect(h.c.gate.open).toBe(false);
    await h.advance(600);
    expect(h.c.gate.open).toBe(true);
    const diag = h.of("overlay_geom_diag").map((a) => a.msg);
    expect(diag).toContain("L201 gate TIMEOUT inner=1000x1080 expect=1920");
    expect(diag[0]).toBe("session dpr=1 inner=1000x1080 geomW=1920 scale=1.9200");
    expect(diag.some((m) => String(m).startsWith("late(300ms) dpr=1 inner=1000x1080 geomW=1920 scale=1.9200 image="))).toBe(true);
  });

  test("an image loaded while the window is 0x0 is painted again once the window has its size, with no resize event", async () => {
    const h = harness({ w: 0, h: 0 });
    const painted: string[] = [];
    h.c.setPainter(() => {
      painted.push(`${h.size.w}x${h.size.h} ${h.c.screen.image ? "image" : "none"}`);
      return false;
    });
    h.answer("get_frozen_image", () => "image");
    h.c.sessionStarted({ ...session, freeze: true });
    await h.advance(400);
    expect(h.c.screen.image).not.toBeNull();
    h.size.w = 1920;
    h.size.h = 1080;
    await h.advance(2000);
    expect(painted).toContain("1920x1080 image");
    // Once sized, the page stops asking for frames.
    const settled = painted.length;
    await h.advance(200);
    expect(painted.length).toBe(settled);
  });

  test("the gate opens as soon as the window reaches its size", async () => {
    const h = harness({ w: 1000, h: 1080 });
    h.c.sessionStarted(session);
    await h.advance(100);
    h.size.w = 1920;
    await h.advance(32);
    expect(h.c.gate.open).toBe(true);
    expect(h.of("overlay_geom_diag").some((a) => String(a.msg).startsWith("L201"))).toBe(false);
  });
});

describe("element levels", () => {
  const three = [
    [350, 250, 200, 100],
    [360, 260, 100, 50],
    [370, 270, 40, 20],
  ];
  async function hover(h: ReturnType<typeof harness>) {
    h.c.sessionStarted(session);
    h.c.pointerMove({ x: 380, y: 280 }, none);
    await h.advance(96);
  }

  test("the list comes 70 ms after the pointer rests; the wheel walks it and stops at the ends", async () => {
    const h = harness();
    h.answer("element_rects_at", () => three);
    await hover(h);
    expect(h.of("element_rects_at")).toEqual([{ x: 380, y: 280 }]);
    expect(h.c.targets.hover).toMatchObject({ kind: "window", rect: { hwnd: 101 } });
    h.c.wheel(1);
    expect(h.c.targets.hover).toEqual({ kind: "element", rect: { x: 360, y: 260, w: 100, h: 50 } });
    h.c.wheel(1);
    h.c.wheel(1);
    expect(h.c.targets.level).toBe(2);
    h.c.input({ kind: "drill", delta: -1 });
    h.c.input({ kind: "drill", delta: -1 });
    h.c.input({ kind: "drill", delta: -1 });
    expect(h.c.targets.level).toBe(0);
    h.c.wheel(1);
    h.c.input({ kind: "confirm" });
    await h.advance(48);
    expect(h.of("save_region")).toEqual([{ x: 360, y: 260, width: 100, height: 50 }]);
  });

  test("a new first rectangle resets the level; the same one keeps it", async () => {
    const h = harness();
    let list = three;
    h.answer("element_rects_at", () => list);
    await hover(h);
    h.c.wheel(1);
    h.c.pointerMove({ x: 381, y: 281 }, none);
    await h.advance(96);
    expect(h.c.targets.level).toBe(1);
    list = [[0, 0, 50, 50], ...three];
    h.c.pointerMove({ x: 382, y: 282 }, none);
    await h.advance(96);
    expect(h.c.targets.level).toBe(0);
  });

  test("an answer that is not the latest, or arrives during a drag, is dropped", async () => {
    const h = harness();
    const pending: ((v: unknown) => void)[] = [];
    h.answer("element_rects_at", () => new Promise((resolve) => pending.push(resolve)));
    h.c.sessionStarted(session);
    h.c.pointerMove({ x: 380, y: 280 }, none);
    await h.advance(96);
    h.c.pointerMove({ x: 390, y: 290 }, none);
    await h.advance(96);
    pending[1]!([[1, 1, 10, 10]]);
    pending[0]!(three);
    await h.flush();
    expect(h.c.targets.elements).toEqual([{ x: 1, y: 1, w: 10, h: 10 }]);
    h.c.pointerMove({ x: 400, y: 300 }, none);
    await h.advance(96);
    h.c.pointerDown({ x: 400, y: 300 }, 0);
    pending[2]!(three);
    await h.flush();
    expect(h.c.targets.elements).toEqual([{ x: 1, y: 1, w: 10, h: 10 }]);
  });
});

describe("the clamp modifier", () => {
  test("Shift held before the press clips the cursor to the window and holds the drag in it", async () => {
    const h = harness();
    h.c.sessionStarted(session);
    h.c.pointerMove({ x: 400, y: 300 }, none);
    h.c.input({ kind: "key", key: "Shift" }, { modifiers: shift });
    expect(h.of("set_region_cursor_clip").at(-1)).toEqual({ rect: [300, 200, 1100, 800] });
    h.c.pointerDown({ x: 400, y: 300 }, 0);
    h.c.pointerMove({ x: 1500, y: 1000 }, shift);
    expect(h.c.drag.end).toEqual({ x: 1100, y: 800 });
    h.c.pointerUp({ x: 1500, y: 1000 });
    await h.advance(48);
    expect(h.of("save_region")).toEqual([{ x: 400, y: 300, width: 700, height: 500 }]);
    expect(h.of("set_region_cursor_clip").at(-1)).toEqual({ rect: null });
  });

  test("releasing the modifier removes the clip; another modifier never clamps", () => {
    const h = harness();
    h.c.sessionStarted({ ...session, clampModifier: "ctrl" });
    h.c.pointerMove({ x: 400, y: 300 }, none);
    h.c.input({ kind: "key", key: "Shift" }, { modifiers: shift });
    expect(h.c.clamp.armed).toBe(false);
    h.c.input({ kind: "key", key: "Control" }, { modifiers: { ...none, ctrlKey: true } });
    expect(h.c.clamp.armed).toBe(true);
    h.c.input({ kind: "key", key: "Control" }, { modifiers: none });
    expect(h.c.clamp.armed).toBe(false);
    expect(h.of("set_region_cursor_clip").map((a) => a.rect)).toEqual([null, [300, 200, 1100, 800], null]);
  });
});

describe("modes", () => {
  test("scroll: a drag opens the width editor; confirm fits it to the browser's content", async () => {
    const h = harness();
    h.answer("browser_content_rect_at", () => [250, 120, 300, 900]);
    h.c.sessionStarted({ ...session, scroll: true });
    await drag(h, [200, 600], [600, 200]);
    expect(h.c.scroll.rect).toEqual({ x: 200, y: 200, w: 400, h: 400, corner: "tr" });
    expect(h.c.scroll.widthText).toBe("400");
    h.c.scroll.typeWidth("9");
    expect(h.c.scroll.rect!.w).toBe(400);
    h.c.scroll.typeWidth("200");
    expect(h.c.scroll.rect).toMatchObject({ x: 300, w: 200 });
    h.c.input({ kind: "confirm" });
    await h.advance(32);
    expect(h.of("browser_content_rect_at")).toEqual([{ x: 400, y: 400 }]);
    expect(h.of("scroll_capture")).toEqual([{ x: 300, y: 120, width: 200, height: 900, corner: "tr" }]);
  });

  test("scroll: a click over a browser takes its content; elsewhere the window; a failure cancels", async () => {
    const h = harness();
    let content: unknown = [10, 20, 300, 400];
    h.answer("browser_content_rect_at", () => content);
    h.answer("scroll_capture", () => {
      throw "no scroll";
    });
    h.c.sessionStarted({ ...session, scroll: true });
    h.c.pointerMove({ x: 100, y: 900 }, none);
    await drag(h, [400, 300], [400, 300]);
    await h.flush();
    h.c.sessionStarted({ ...session, scroll: true });
    content = [];
    await drag(h, [400, 300], [400, 300]);
    await h.flush();
    expect(h.of("scroll_capture")).toEqual([
      { x: 10, y: 20, width: 300, height: 400, corner: "br" },
      { x: 300, y: 200, width: 800, height: 600, corner: "tl" },
    ]);
    expect(h.of("cancel_region_capture").map((a) => a.reason)).toEqual([
      "scroll-start-failed: no scroll",
      "scroll-start-failed: no scroll",
    ]);
  });

  test("video: a chosen size places a frame at the click, kept for the next session", async () => {
    const h = harness();
    h.c.sessionStarted({ ...session, video: true });
    h.c.videoSize.choose({ w: 1280, h: 720 });
    h.c.sessionStarted({ ...session, video: true });
    expect(h.c.videoSize.size).toEqual({ w: 1280, h: 720 });
    await drag(h, [1820, 540], [1820, 540]);
    expect(h.of("video_start_region")).toEqual([{ x: 640, y: 180, width: 1280, height: 720, followHwnd: null }]);
  });

  test("video: a click on a window follows it; the full-screen key takes the monitor", async () => {
    const h = harness();
    h.c.sessionStarted({ ...session, video: true });
    await drag(h, [400, 300], [400, 300]);
    h.c.sessionStarted({ ...session, video: true, monitors: [[0, 0, 960, 1080], [960, 0, 960, 1080]] });
    h.c.input({ kind: "fullscreen" }, { point: { x: 1000, y: 10 } });
    expect(h.of("video_start_region")).toEqual([
      { x: 300, y: 200, width: 800, height: 600, followHwnd: 101 },
      { x: 960, y: 0, width: 960, height: 1080, followHwnd: null },
    ]);
  });

  test.each([
    ["ocr text", "ocr", "ocr_region", "  hello  ", { text: "  hello  ", mode: "ocr" }],
    ["ocr of nothing", "ocr", "ocr_region", "   ", { text: "No text found", mode: "error" }],
    ["translation", "translate", "translate_region", { original: "hola", translated: "hello" }, { text: "hello", mode: "translate" }],
    ["blank original", "translate", "translate_region", { original: "", translated: "x" }, { text: "No text found", mode: "error" }],
  ] as const)("%s opens the result panel", async (_, flag, command, answer, result) => {
    const h = harness();
    h.answer(command, () => answer);
    h.c.sessionStarted({ ...session, [flag]: true });
    await drag(h, [10, 10], [200, 100]);
    await h.flush();
    expect(h.of(command)).toEqual([{ x: 10, y: 10, width: 190, height: 90 }]);
    expect(h.c.text.result).toEqual(result);
    expect(h.of("enter_result_phase")).toHaveLength(1);
  });

  test("text requests: one at a time; errors show, stale confirms drop", async () => {
    const h = harness();
    const pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
    h.answer("ocr_region", () => new Promise((resolve, reject) => pending.push({ resolve, reject })));
    h.c.sessionStarted({ ...session, ocr: true });
    h.c.commit({ x: 0, y: 0, w: 10, h: 10 });
    h.c.commit({ x: 0, y: 0, w: 20, h: 20 });
    expect(h.of("ocr_region")).toHaveLength(1);
    expect(h.c.text.working).toBe("ocr");
    pending[0]!.reject("[stale-confirm] session over");
    await h.flush();
    expect(h.c.text.result).toBeNull();
    expect(h.c.text.working).toBeNull();
    h.c.commit({ x: 0, y: 0, w: 10, h: 10 });
    pending[1]!.reject("engine missing");
    await h.flush();
    expect(h.c.text.result).toEqual({ text: "engine missing", mode: "error" });
  });

  test("result panel: Copy takes the selection or the whole text; a press outside and Close cancel", async () => {
    const h = harness();
    h.answer("ocr_region", () => "first line\nsecond line");
    h.c.sessionStarted({ ...session, ocr: true });
    h.c.commit({ x: 0, y: 0, w: 10, h: 10 });
    await h.flush();
    h.c.text.copy();
    h.select("second");
    h.c.text.copy();
    await h.flush();
    expect(h.of("set_clipboard_text")).toEqual([
      { text: "first line\nsecond line", feedback: true },
      { text: "second", feedback: true },
    ]);
    expect(h.c.text.copied).toBe(true);
    await h.advance(1616);
    expect(h.c.text.copied).toBe(false);
    h.c.pointerMove({ x: 5, y: 5 }, none);
    h.c.pointerDown({ x: 5, y: 5 }, 0);
    h.c.text.close();
    expect(h.of("cancel_region_capture").map((a) => a.reason)).toEqual(["toast-dismiss-click", "toast-close-button"]);
  });
});

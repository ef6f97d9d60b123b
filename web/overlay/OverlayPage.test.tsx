import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { CANVAS_KEEP_MS, OverlayPage } from "./OverlayPage";

let bridge: FakeBridge;

beforeEach(() => {
  // jsdom draws nothing; the page must not need a canvas context to work.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  bridge = installFakeBridge();
  for (const command of [
    "overlay_ready",
    "set_region_cursor_clip",
    "overlay_geom_diag",
    "overlay_renudge",
    "cancel_region_capture",
    "element_rects_at",
  ] as const)
    bridge.handle(command, () => (command === "element_rects_at" ? [] : null) as never);
  bridge.handle("get_frozen_image", () => {
    throw "No frozen image";
  });
  setLang("en");
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = () => bridge.calls.map((c) => c.command);

test("the page reports ready once it listens, starts a session from the event and cancels on Escape", async () => {
  render(<OverlayPage />);
  await flush();
  expect(commands()).toContain("overlay_ready");
  bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]], ocr: true });
  await flush();
  expect(screen.getByTestId("overlay").dataset.live).toBe("true");
  expect(screen.getByRole("status").textContent).toBe("Text extraction: drag to select a region");
  // The clip of a previous session is cleared at the start.
  expect(bridge.calls.find((c) => c.command === "set_region_cursor_clip")?.args).toEqual({ rect: null });
  fireEvent.keyDown(document.body, { key: "Escape" });
  await flush();
  const reasons = bridge.calls.filter((c) => c.command === "cancel_region_capture").map((c) => c.args.reason);
  // Heard on the window and on the document, both in the capture phase.
  expect(reasons).toEqual(["esc-webview", "esc-webview"]);
  // The context menu never opens.
  expect(fireEvent.contextMenu(document.body)).toBe(false);
});

test("the end of the session leaves the page inactive and clears the clip", async () => {
  render(<OverlayPage />);
  await flush();
  bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]] });
  await flush();
  bridge.calls.length = 0;
  bridge.emit("region-session-ended", null);
  await flush();
  expect(screen.getByTestId("overlay").dataset.live).toBe("false");
  expect(bridge.calls).toEqual([{ command: "set_region_cursor_clip", args: { rect: null } }]);
});

// Between sessions the canvases hold none of the last session's pixels and
// keep their buffers a while for the next session, then give them back.
test("between sessions the canvases are wiped and keep the page's size for a while, then hold one pixel; a session, or its pixels on their way, size them again", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  try {
    const { container, unmount } = render(<OverlayPage />);
    const hooks = window as unknown as Record<string, ((w: number, h: number) => void) | undefined>;
    const canvases = () => [...container.querySelectorAll("canvas")].map((c) => [c.width, c.height]);
    const settle = () =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(1);
        await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
        await vi.advanceTimersByTimeAsync(1);
      });
    const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
    const page = [window.innerWidth * (window.devicePixelRatio || 1), window.innerHeight * (window.devicePixelRatio || 1)];
    const onePixel = [
      [1, 1],
      [1, 1],
    ];
    await settle();
    // jsdom knows no screen size: nothing to ready at load.
    expect(canvases()).toEqual(onePixel);
    for (const ahead of [false, true, false]) {
      if (ahead) {
        hooks.__orvaneFrozenPixelsAhead!(page[0]!, page[1]!);
        expect(canvases()).toEqual([page, page]);
      }
      bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]], freeze: true });
      await settle();
      expect(canvases()).toEqual([page, page]);
      bridge.emit("region-session-ended", null);
      await settle();
      expect(canvases()).toEqual([page, page]);
      await wait(CANVAS_KEEP_MS - 100);
      expect(canvases()).toEqual([page, page]);
      await wait(200);
      expect(canvases()).toEqual(onePixel);
    }
    // A session within the keep is not cut short when the keep runs out.
    bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]], freeze: true });
    await settle();
    bridge.emit("region-session-ended", null);
    await settle();
    await wait(CANVAS_KEEP_MS / 2);
    bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]], freeze: true });
    await settle();
    await wait(CANVAS_KEEP_MS);
    expect(canvases()).toEqual([page, page]);
    unmount();
    expect(hooks.__orvaneFrozenPixelsAhead).toBeUndefined();
  } finally {
    vi.useRealTimers();
  }
});

// The engine readies a canvas's drawing the first time each kind is asked
// for; the page asks at load, not in the first session, and as a session's
// paint asks: a canvas keeps the options of its first context request, and
// the frozen screen's must be opaque.
test("at load the page sizes both canvases to the screen and draws each kind of a first frame's drawing once, the frozen screen's canvas without alpha", async () => {
  const asked: [HTMLCanvasElement, unknown][] = [];
  const drawn: string[] = [];
  const context = new Proxy(
    {},
    {
      get: (_target, name) => (...args: unknown[]) => {
        drawn.push(String(name) + (name === "fillText" ? `:${String(args[0])}` : ""));
        return { width: 10 };
      },
      set: () => true,
    },
  );
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement, _kind: string, options?: unknown) {
    asked.push([this, options]);
    return context as never;
  } as never);
  vi.stubGlobal("ImageData", class { constructor(public width: number, public height: number) {} });
  vi.spyOn(window.screen, "width", "get").mockReturnValue(640);
  vi.spyOn(window.screen, "height", "get").mockReturnValue(400);
  const { container } = render(<OverlayPage />);
  await flush();
  const [images, drawings] = [...container.querySelectorAll("canvas")];
  expect(asked.find(([canvas]) => canvas === images)?.[1]).toEqual({ alpha: false });
  expect(asked.some(([canvas]) => canvas === drawings)).toBe(true);
  expect(drawn).toEqual(expect.arrayContaining(["fillRect", "putImageData", "drawImage", "strokeText", "fillText:Full screen 640 × 400"]));
  // Wiped last: the warm-up's strokes are gone.
  expect(drawn.at(-1)).toBe("restore");
  expect(drawn.lastIndexOf("fillRect")).toBeGreaterThan(drawn.lastIndexOf("fillText:Full screen 640 × 400"));
  expect([images!.width, images!.height, drawings!.width, drawings!.height]).toEqual([640, 400, 640, 400]);
  expect(commands()).toContain("overlay_ready");
  vi.unstubAllGlobals();
});

test("video mode: the size menu lists the sizes, and the choice survives the next session", async () => {
  render(<OverlayPage />);
  await flush();
  const start = () =>
    bridge.emit("frozen-image-ready", { monitors: [[0, 0, window.innerWidth, window.innerHeight]], video: true });
  start();
  await flush();
  fireEvent.click(screen.getByRole("button", { name: /Recording size/ }));
  fireEvent.click(screen.getByRole("menuitemradio", { name: "1280 × 720 (HD)" }));
  expect(screen.queryByRole("menu")).toBeNull();
  expect(screen.getByText("Click to place the frame and start recording (or drag to select freely)")).toBeTruthy();
  start();
  await flush();
  expect(screen.getByRole("button", { name: /Recording size/ }).textContent).toContain("1280 × 720");
});

test("pixels handed over through shared memory are drawn without a fetch; a newer image's answer fetches", async () => {
  const fetched = vi.fn(async (_url: string) => new Response(new Uint8Array(2 * 2 * 4)));
  vi.stubGlobal("fetch", fetched);
  let number = 4;
  bridge.handle("get_frozen_image", () => `orvane://localhost/frozen-image/${number}?w=2&h=2` as never);
  render(<OverlayPage />);
  await flush();
  const receive = (window as unknown as Record<string, (...args: unknown[]) => boolean>).__orvaneFrozenPixels!;
  const monitors = [[0, 0, window.innerWidth, window.innerHeight]];
  // The web process hands the pixels over before the event reaches the page.
  expect(receive(4, 2, 2, new Uint8Array(16).buffer)).toBe(true);
  bridge.emit("frozen-image-ready", { monitors });
  await flush();
  await flush();
  expect(commands()).toContain("get_frozen_image");
  expect(fetched).not.toHaveBeenCalled();
  bridge.emit("region-session-ended", null);
  await flush();
  // A buffer of image 5 waits, but the session's answer names image 6.
  receive(5, 2, 2, new Uint8Array(16).buffer);
  number = 6;
  bridge.emit("frozen-image-ready", { monitors });
  await flush();
  await flush();
  expect(fetched.mock.calls.map(([url]) => url)).toEqual(["orvane://localhost/frozen-image/6?w=2&h=2"]);
  vi.unstubAllGlobals();
});

// The frozen screen's canvas is opaque: unpainted it would cover the screen
// in black, so it shows only while a frozen session's image is in it.
test("the frozen screen's canvas shows only while it holds a frozen image", async () => {
  bridge.handle("get_frozen_image", () => "orvane://localhost/frozen-image/1?w=2&h=2" as never);
  vi.stubGlobal("fetch", async () => new Response(new Uint8Array(2 * 2 * 4)));
  const { container } = render(<OverlayPage />);
  const imageCanvas = () => container.querySelectorAll("canvas")[0]!;
  const frame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
  const settle = async () => {
    for (let i = 0; i < 3; i++) await flush();
    await frame();
  };
  const monitors = [[0, 0, window.innerWidth, window.innerHeight]];
  await settle();
  expect(imageCanvas().style.visibility).toBe("hidden");
  const cases = [
    { what: "a frozen session", payload: { monitors, freeze: true }, shown: "visible" },
    { what: "a live session", payload: { monitors, freeze: false }, shown: "hidden" },
  ];
  for (const c of cases) {
    bridge.emit("frozen-image-ready", c.payload);
    // The back end tells the pointer right after the event.
    bridge.emit("region-pointer", { x: 1, y: 1 });
    await settle();
    expect(imageCanvas().style.visibility, c.what).toBe(c.shown);
    bridge.emit("region-session-ended", null);
    await settle();
    expect(imageCanvas().style.visibility, `after ${c.what}`).toBe("hidden");
  }
  vi.unstubAllGlobals();
});

test("the first frame is reported only once painted at the session's size", async () => {
  bridge.handle("get_frozen_image", () => "orvane://localhost/frozen-image/1?w=2&h=2" as never);
  vi.stubGlobal("fetch", async () => new Response(new Uint8Array(2 * 2 * 4)));
  render(<OverlayPage />);
  const frame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
  const settle = async () => {
    for (let i = 0; i < 3; i++) await flush();
    await frame();
    await frame();
  };
  const reports = () =>
    bridge.calls.filter((c) => c.command === "overlay_geom_diag" && String(c.args.msg).startsWith("first-paint"));
  const width = window.innerWidth;
  await settle();
  // The window still has the size its warm-up left it at: half the session's.
  bridge.emit("frozen-image-ready", { monitors: [[0, 0, width * 2, window.innerHeight]], freeze: true });
  fireEvent.pointerMove(screen.getByTestId("overlay"), { clientX: 5, clientY: 5 });
  await settle();
  expect(reports()).toEqual([]);
  Object.defineProperty(window, "innerWidth", { value: width * 2, configurable: true });
  window.dispatchEvent(new Event("resize"));
  await settle();
  expect(reports()).toHaveLength(1);
  // Left writable, as the page's window has it: the next file in this
  // worker may set it.
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true, writable: true });
  vi.unstubAllGlobals();
});

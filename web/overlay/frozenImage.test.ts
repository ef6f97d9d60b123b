import { loadFrozenImage, PIXEL_RECEIVER, rawImageNumber, rawImageSize, rawPixels, SharedPixels } from "./frozenImage";

describe("the size a raw-pixel URL announces", () => {
  test.each([
    ["orvane://localhost/frozen-image/7?w=3840&h=2160", { w: 3840, h: 2160 }],
    ["/frozen-image/1?h=2&w=3", { w: 3, h: 2 }],
    ["orvane://localhost/frozen-image/7?w=3840", null],
    ["orvane://localhost/frozen-image/7?w=0&h=10", null],
    ["orvane://localhost/frozen-image/7?w=1.5&h=10", null],
    ["orvane://localhost/frozen-image/7?w=-4&h=10", null],
  ])("%s", (url, size) => {
    expect(rawImageSize(url)).toEqual(size);
  });
});

describe("raw RGBA pixels", () => {
  // 2 × 2: red, green / blue, white.
  const buffer = new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]).buffer;

  test("colours are read row by row from the buffer; outside the image there is none", () => {
    const image = rawPixels(buffer, 2, 2);
    expect(image.pixel(1, 0)).toEqual([0, 255, 0]);
    expect(image.pixel(0, 1)).toEqual([0, 0, 255]);
    expect(image.pixel(2, 0)).toBeNull();
    expect(image.pixel(0, -1)).toBeNull();
  });

  test("a body that does not match the announced size is refused", async () => {
    expect(() => rawPixels(buffer, 3, 2)).toThrow("16 bytes for 3x2");
    await expect(loadFrozenImage("/frozen-image/1?w=4&h=4", { fetchBody: async () => buffer })).rejects.toThrow("16 bytes for 4x4");
    await expect(loadFrozenImage("/frozen-image/1", { fetchBody: async () => buffer })).rejects.toThrow("no size");
  });

  test("the URL's body becomes the image", async () => {
    const image = await loadFrozenImage("orvane://localhost/frozen-image/3?w=2&h=2", { fetchBody: async () => buffer });
    expect([image.width, image.height]).toEqual([2, 2]);
    expect(image.pixel(1, 1)).toEqual([255, 255, 255]);
  });
});

test.each([
  ["orvane://localhost/frozen-image/7?w=2&h=2", 7],
  ["/frozen-image/12", 12],
  ["orvane://localhost/frozen-image/x?w=2&h=2", null],
  ["orvane://localhost/other/7?w=2&h=2", null],
  ["orvane://localhost/frozen-image/99999999999999999999", null],
])("the image number of %s", (url, number) => {
  expect(rawImageNumber(url)).toBe(number);
});

describe("pixels handed over through shared memory", () => {
  const rgba = (w: number, h: number, fill: number) => new Uint8Array(w * h * 4).fill(fill).buffer;
  const url = (n: number, w = 2, h = 2) => `orvane://localhost/frozen-image/${n}?w=${w}&h=${h}`;

  test.each([
    ["a buffer shorter than its image", 5, 2, 2, rgba(2, 1, 0)],
    ["a buffer longer than its image", 5, 2, 2, rgba(2, 3, 0)],
    ["no buffer", 5, 2, 2, new Uint8Array(16)],
    ["a zero width", 5, 0, 2, rgba(0, 2, 0)],
    ["a fractional height", 5, 2, 1.5, rgba(2, 2, 0)],
    ["a negative number", -1, 2, 2, rgba(2, 2, 0)],
    ["a number past the safe integers", 2 ** 60, 2, 2, rgba(2, 2, 0)],
  ])("%s is refused and never drawn", async (_, n, w, h, buffer) => {
    const shared = new SharedPixels();
    expect(shared.receive(n, w, h, buffer)).toBe(false);
    expect(shared.take(url(5))).toBeNull();
  });

  test("the held buffer serves the answer naming its image, once, without a fetch", async () => {
    const shared = new SharedPixels();
    const buffer = rgba(2, 2, 9);
    expect(shared.receive(5, 2, 2, buffer)).toBe(true);
    const fetchBody = vi.fn(async () => rgba(2, 2, 1));
    const image = await loadFrozenImage(url(5), { shared: (u) => shared.take(u), fetchBody });
    expect(fetchBody).not.toHaveBeenCalled();
    expect(image.pixel(1, 1)).toEqual([9, 9, 9]);
    // Let go once used: a second ask for the same image fetches.
    expect(shared.take(url(5))).toBeNull();
  });

  test.each([
    ["a newer image", url(6)],
    ["an older image", url(4)],
    ["another size", url(5, 1, 4)],
    ["a data URL", "data:image/png;base64,AAAA"],
  ])("an answer naming %s is not served from the held buffer", (_, answer) => {
    const shared = new SharedPixels();
    shared.receive(5, 2, 2, rgba(2, 2, 9));
    expect(shared.take(answer)).toBeNull();
    // The held buffer still waits for its own answer.
    expect(shared.take(url(5))).not.toBeNull();
  });

  test("without shared pixels the page fetches the answer's URL", async () => {
    const shared = new SharedPixels();
    const fetchBody = vi.fn(async () => rgba(2, 2, 1));
    const image = await loadFrozenImage(url(3), { shared: (u) => shared.take(u), fetchBody });
    expect(fetchBody).toHaveBeenCalledWith(url(3));
    expect(image.pixel(0, 0)).toEqual([1, 1, 1]);
  });

  test("a late older image never replaces the newer one held; the receiver sits on the window", () => {
    const shared = new SharedPixels();
    const target: Record<string, unknown> = {};
    shared.install(target);
    const receiver = target[PIXEL_RECEIVER] as (...args: unknown[]) => boolean;
    expect(receiver(8, 2, 2, rgba(2, 2, 8))).toBe(true);
    expect(receiver(7, 2, 2, rgba(2, 2, 7))).toBe(false);
    expect(new Uint8Array(shared.take(url(8))!)[0]).toBe(8);
  });
});

describe("painting raw pixels", () => {
  // A context that keeps the calls made on it, over a canvas of the given size.
  const recorder = (w: number, h: number) => {
    const calls: unknown[][] = [];
    const log =
      (name: string) =>
      (...args: unknown[]) =>
        void calls.push([name, ...args]);
    const ctx = {
      canvas: { width: w, height: h },
      putImageData: log("putImageData"),
      clearRect: log("clearRect"),
      drawImage: log("drawImage"),
    } as unknown as CanvasRenderingContext2D;
    return { ctx, calls };
  };
  beforeEach(() => {
    vi.stubGlobal(
      "ImageData",
      class {
        constructor(
          readonly data: Uint8ClampedArray,
          readonly width: number,
          readonly height: number,
        ) {}
      },
    );
  });

  test.each([
    ["covering the canvas, the pixels alone replace it", 4, 3, [["putImageData", 0, 0]]],
    ["on a larger canvas, the rest is cleared first", 5, 3, [["clearRect", 0, 0, 5, 3], ["putImageData", 0, 0]]],
  ])("at one pixel per pixel %s", (_, w, h, expected) => {
    const image = rawPixels(new Uint8Array(4 * 3 * 4).buffer, 4, 3);
    const { ctx, calls } = recorder(w, h);
    image.paint(ctx, 1);
    expect(calls.map(([name, data, ...rest]) => (name === "putImageData" ? [name, ...rest] : [name, data, ...rest]))).toEqual(expected);
    expect((calls.at(-1)![1] as ImageData).width).toBe(4);
  });

  test.each([
    // area (x, y, w, h) → the part of the image copied (x, y, w, h), and where the area starts in that copy
    ["inside the image, between pixels", [1.5, 0.5, 2, 1], [1, 0, 3, 2], [0.5, 0.5]],
    ["past the top left corner", [-2, -1, 3, 3], [0, 0, 1, 2], [-2, -1]],
    ["past the bottom right corner", [3.25, 2, 4, 4], [3, 2, 1, 1], [0.25, 0]],
  ])("the loupe's area %s copies only the pixels it touches", (_, area, copied, offset) => {
    const image = rawPixels(new Uint8Array(4 * 3 * 4).buffer, 4, 3);
    const { ctx, calls } = recorder(100, 100);
    const put = vi.fn();
    const real = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => {
      const element = real(tag);
      if (tag === "canvas") (element as HTMLCanvasElement).getContext = (() => ({ putImageData: put })) as never;
      return element;
    });
    const [sx, sy, sw, sh] = area as [number, number, number, number];
    image.drawArea(ctx, sx, sy, sw, sh, 10, 20, 30, 40);
    const [x, y, w, h] = copied as [number, number, number, number];
    expect(put).toHaveBeenCalledWith(expect.anything(), -x, -y, x, y, w, h);
    const [name, crop, ...rest] = calls[0]!;
    expect(name).toBe("drawImage");
    expect([(crop as HTMLCanvasElement).width, (crop as HTMLCanvasElement).height]).toEqual([w, h]);
    expect(rest).toEqual([...(offset as number[]), sw, sh, 10, 20, 30, 40]);
    vi.restoreAllMocks();
  });

  test("an area wholly outside the image draws nothing", () => {
    const image = rawPixels(new Uint8Array(4 * 3 * 4).buffer, 4, 3);
    const { ctx, calls } = recorder(100, 100);
    image.drawArea(ctx, 5, 0, 2, 2, 0, 0, 10, 10);
    expect(calls).toEqual([]);
  });
});

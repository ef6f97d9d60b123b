import { bytesOfBase64, fetchRawBody, loadFrozenImage, rawImageNumber, rawImageSize, rawPixels } from "./frozenImage";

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
    await expect(loadFrozenImage("/frozen-image/1?w=4&h=4", async () => buffer)).rejects.toThrow("16 bytes for 4x4");
    await expect(loadFrozenImage("/frozen-image/1", async () => buffer)).rejects.toThrow("no size");
  });

  test("the URL's body becomes the image", async () => {
    const image = await loadFrozenImage("orvane://localhost/frozen-image/3?w=2&h=2", async () => buffer);
    expect([image.width, image.height]).toEqual([2, 2]);
    expect(image.pixel(1, 1)).toEqual([255, 255, 255]);
  });
});

describe("the raw body asked of the back end", () => {
  const pixels = new Uint8Array([1, 2, 3, 255, 250, 128, 0, 7]);
  const text = btoa(String.fromCharCode(...pixels));

  test.each([
    ["orvane://localhost/frozen-image/12?w=2&h=1", 12],
    ["/frozen-image/3", 3],
    ["orvane://localhost/frozen-image/x?w=2&h=1", null],
    ["orvane://localhost/other/12?w=2&h=1", null],
  ])("the image number of %s", (url, number) => {
    expect(rawImageNumber(url)).toBe(number);
  });

  test("base64 becomes the exact bytes", () => {
    expect([...new Uint8Array(bytesOfBase64(text))]).toEqual([...pixels]);
    expect(bytesOfBase64("").byteLength).toBe(0);
  });

  test("the answer names the image by its number; a refusal falls back to the scheme", async () => {
    const asked: number[] = [];
    const body = await fetchRawBody("orvane://localhost/frozen-image/9?w=2&h=1", async (image) => {
      asked.push(image);
      return text;
    });
    expect(asked).toEqual([9]);
    expect([...new Uint8Array(body)]).toEqual([...pixels]);

    const fetched = vi.fn(async () => new Response(pixels));
    vi.stubGlobal("fetch", fetched);
    try {
      const fallback = await fetchRawBody("orvane://localhost/frozen-image/9?w=2&h=1", async () => {
        throw new Error("No frozen image");
      });
      expect(fetched).toHaveBeenCalledWith("orvane://localhost/frozen-image/9?w=2&h=1");
      expect(new Uint8Array(fallback)).toEqual(pixels);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

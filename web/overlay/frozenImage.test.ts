import { loadFrozenImage, rawImageSize, rawPixels } from "./frozenImage";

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

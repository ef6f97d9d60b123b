import { neutralAdjust } from "./adjust";
import {
  buildBatchOpts,
  defaultBatchSettings,
  droppedImages,
  foldAngle,
  noCrop,
  nothingToDo,
  readBatchSettings,
  showsJpegQuality,
  stepLongEdge,
  thumbSize,
  BATCH_THUMB_LADDER,
  type BatchSettings,
  type BatchTransient,
} from "./batchOptions";

const transient = (patch: Partial<BatchTransient> = {}): BatchTransient => ({
  rotate: 0,
  rotateBg: "transparent",
  crop: { ...noCrop },
  adjust: { ...neutralAdjust },
  ...patch,
});
const settings = (patch: Partial<BatchSettings> = {}): BatchSettings => ({ ...defaultBatchSettings, ...patch });

describe("controls → BatchOpts", () => {
  test.each<[string, Partial<BatchSettings>, Partial<BatchTransient>, Record<string, unknown>]>([
    ["long edge text that is no number is 1", { longEdgeText: "abc" }, {}, { long_edge: 1 }],
    ["long edge is rounded", { longEdgeText: "1600.6" }, {}, { long_edge: 1601 }],
    ["percent is at most 2000", { percentText: "5000" }, {}, { percent: 2000 }],
    ["percent is at least 1", { percentText: "0" }, {}, { percent: 1 }],
    ["width and height at least 1", { widthText: "-5", heightText: "" }, {}, { width: 1, height: 1 }],
    ["a crop edge of minus 3 is 0", {}, { crop: { enabled: true, left: "-3", top: "4.4", right: "x", bottom: "10" } }, {
      crop: { enabled: true, left: 0, top: 4, right: 0, bottom: 10 },
    }],
    ["destination and format as chosen", { destDir: "/out", format: "webp", jpegQuality: 70 }, {}, {
      dest_dir: "/out", format: "webp", jpeg_quality: 70,
    }],
    ["rotation and its corners", {}, { rotate: 30, rotateBg: "white" }, { rotate: 30, rotate_bg: "white" }],
  ])("%s", (_, s, tr, want) => expect(buildBatchOpts(settings(s), transient(tr))).toMatchObject(want));

  test("every member the back end requires is present", () => {
    const opts = buildBatchOpts(settings(), transient());
    expect(Object.keys(opts)).toEqual([
      "resize_enabled", "resize_mode", "long_edge", "percent", "width", "height", "keep_aspect", "rotate",
      "rotate_bg", "format", "jpeg_quality", "dest_dir", "adjust", "crop",
    ]);
    expect(opts.adjust).toEqual(neutralAdjust);
  });
});

describe("nothing to do", () => {
  test.each<[string, Partial<BatchSettings>, Partial<BatchTransient>, boolean]>([
    ["all off", {}, {}, true],
    ["crop on with all edges 0", {}, { crop: { ...noCrop, enabled: true } }, true],
    ["crop off with edges set", {}, { crop: { ...noCrop, left: "5" } }, true],
    ["only the shadows range moved", {}, { adjust: { ...neutralAdjust, shadows_range: 70 } }, true],
    ["resize on", { resizeEnabled: true }, {}, false],
    ["a rotation", {}, { rotate: -90 }, false],
    ["a format", { format: "png" }, {}, false],
    ["an adjustment", {}, { adjust: { ...neutralAdjust, contrast: 4 } }, false],
    ["a crop edge", {}, { crop: { ...noCrop, enabled: true, bottom: "1" } }, false],
  ])("%s → %s", (_, s, tr, want) => expect(nothingToDo(buildBatchOpts(settings(s), transient(tr)))).toBe(want));
});

test.each([
  [-120 - 90, 150],
  [180 - 90, 90],
  [180 + 90, -90],
  [-180, 180],
  [540, 180],
  [0, 0],
])("the angle %d folds to %d", (angle, want) => expect(foldAngle(angle)).toBe(want));

test.each<[number, 1 | -1, number]>([
  [1920, 1, 2560],
  [1920, -1, 1600],
  [100, -1, 100],
  [3840, 1, 3840],
  [1000, 1, 1024],
  [1000, -1, 800],
  [50, -1, 100],
  [5000, -1, 3840],
  [5000, 1, 3840],
])("long edge %d stepped %d → %d", (current, dir, want) => expect(stepLongEdge(current, dir)).toBe(want));

test("stored settings: good keys override, bad ones and broken JSON read as defaults", () => {
  const stored = (value: unknown) => {
    localStorage.setItem("ui.batchSettings", typeof value === "string" ? value : JSON.stringify(value));
    return readBatchSettings();
  };
  expect(stored({ format: "gif", resizeMode: "exact", keepAspect: false, viewMode: "grid" })).toEqual(
    settings({ format: "gif", resizeMode: "exact", keepAspect: false, viewMode: "grid" }),
  );
  expect(stored({ format: "tiff", resizeMode: 3, longEdgeText: 1, keepAspect: "no" })).toEqual(settings());
  expect(stored("{oops")).toEqual(settings());
  localStorage.clear();
});

test("dropped files: only images, by extension in any case", () => {
  expect(droppedImages(["/a/notes.txt", "/a/B.PNG", "C:\\x\\y.jpe", "/a/noext", 5])).toEqual(["/a/B.PNG", "C:\\x\\y.jpe"]);
  expect(droppedImages("x")).toEqual([]);
});

test("the quality slider shows for the lossy formats, or for keep with a selected JPEG", () => {
  expect(showsJpegQuality("jpeg", [])).toBe(true);
  expect(showsJpegQuality("webp", [])).toBe(true);
  expect(showsJpegQuality("keep", ["/a.png", "/b.JFIF"])).toBe(true);
  expect(showsJpegQuality("keep", ["/a.png"])).toBe(false);
  expect(showsJpegQuality("png", ["/b.jpg"])).toBe(false);
});

test("thumbnail sizes: the first step at least the display size in device pixels", () => {
  expect(thumbSize(BATCH_THUMB_LADDER, 140, 1)).toBe(160);
  expect(thumbSize(BATCH_THUMB_LADDER, 140, 2)).toBe(320);
  expect(thumbSize(BATCH_THUMB_LADDER, 800, 2)).toBe(960);
});

import { actionDisabled, actionLook, applyConfig, fanSectors, INITIAL_CONFIG, parseConfigAnswer, placeTooltip, sectorPath, fanGeometry } from "./edgeFan";

const ring = (sectors: ReturnType<typeof fanSectors>, n: number) => sectors.filter((s) => s.ring === n);

test("ring 2 takes the first three known keys, each an equal share of the sweep from the start angle", () => {
  const sectors = fanSectors("top-center", ["region", "ocr", "full", "scroll"], {}, null);
  const second = ring(sectors, 2);
  expect(second.map((s) => s.key)).toEqual(["region", "ocr", "full"]);
  expect(second.map((s) => [s.a1, s.a2])).toEqual([
    [0, 60],
    [60, 120],
    [120, 180],
  ]);
  expect(ring(sectors, 1)).toMatchObject([{ key: "app", a1: 0, a2: 180, r1: 0, r2: 24 }]);
});

test("ring 3 belongs to the ring-2 key under the pointer and skips keys the table lacks", () => {
  const outer = { region: ["full", "nope", "last"], ocr: [] };
  expect(ring(fanSectors("top-center", ["region", "ocr"], outer, "region"), 3).map((s) => [s.key, s.a1, s.a2])).toEqual([
    ["full", 0, 90],
    ["last", 90, 180],
  ]);
  // A key without an outer list, or none under the pointer: no ring 3.
  expect(ring(fanSectors("top-center", ["region", "settings"], outer, "settings"), 3)).toEqual([]);
  expect(ring(fanSectors("top-center", ["region"], outer, null), 3)).toEqual([]);
  // An empty inner list leaves only the core.
  expect(fanSectors("top-center", [], outer, "region").map((s) => s.ring)).toEqual([1]);
});

test("corners are quarter discs 1.3 times larger; bottom-left opens up and right", () => {
  const sectors = fanSectors("bottom-left", ["region"], { region: ["full"] }, "region");
  expect(fanGeometry("bottom-left")).toEqual({ width: 230, height: 230, px: 0, py: 230, a0: 270, sweep: 90 });
  const third = ring(sectors, 3)[0];
  expect([third.a1, third.a2]).toEqual([270, 360]);
  expect(third.r2).toBeCloseTo(189.8);
  expect(third.icon.size).toBe(22);
  // Unknown positions draw as the top centre.
  expect(fanGeometry("Left")).toEqual(fanGeometry("top-center"));
});

test("a sector path runs out along its first edge, round the outer arc and back round the inner one", () => {
  expect(sectorPath(fanGeometry("top-center"), 0, 90, 24, 80)).toBe("M 174 0 L 230 0 A 80 80 0 0 1 150 80 L 150 24 A 24 24 0 0 0 174 0 Z");
});

test("the replay buffer disables the record buttons and enables its save; recording shows stop", () => {
  const replay = { replay: true };
  expect(["video", "video_fullscreen", "video_replay_save", "video_replay", "region"].map((k) => actionDisabled(k, replay))).toEqual([
    true,
    true,
    false,
    false,
    false,
  ]);
  expect(actionDisabled("video_replay_save", {})).toBe(true);
  expect(actionLook("video", { recording: true })).toMatchObject({ title: "misc.launcher.videoStop", icon: "stopCircle" });
  expect(actionLook("video", {})).toMatchObject({ title: "misc.launcher.video", icon: "video" });
  expect(actionLook("video_replay", { replay: true }).title).toBe("misc.launcher.videoReplayStop");
  expect(actionLook("format_webp", {})).toMatchObject({ icon: null, text: "WebP" });
});

test("a configuration replaces only the members it carries with the right types", () => {
  const next = applyConfig(INITIAL_CONFIG, { position: "bottom-center", inner: "region", toggles: { format_png: true }, theme: "dark" });
  expect(next.position).toBe("bottom-center");
  expect(next.inner).toEqual(INITIAL_CONFIG.inner);
  expect(next.outer).toEqual(INITIAL_CONFIG.outer);
  expect(next.toggles).toEqual({ format_png: true });
  expect(next.theme).toBe("dark");
  expect(applyConfig(next, null)).toBe(next);
  // A plain-text answer is the position itself.
  expect(applyConfig(INITIAL_CONFIG, parseConfigAnswer("bottom-center")).position).toBe("bottom-center");
});

test("the tooltip waits for the window to grow, then sits beyond the ring and inside the page", () => {
  const base = {
    position: "top-center",
    expanded: true,
    anchor: { x: 510, y: 52 },
    title: "misc.launcher.region",
    core: false,
    page: { width: 720, height: 360 },
    box: { left: 210, top: 0 },
    size: { width: 60, height: 20 },
  };
  expect(placeTooltip({ ...base, page: { width: 52, height: 4 } })).toBeNull();
  expect(placeTooltip({ ...base, anchor: null })).toBeNull();
  // Straight down from the centre (360, 0): 146 + 8 + 10 = 164.
  const below = placeTooltip({ ...base, anchor: { x: 360, y: 52 } });
  expect(below).toEqual({ x: 360, y: 164, rect: [328, 152, 392, 176] });
  // Far to the right the tooltip is held 4 px inside the page.
  expect(placeTooltip({ ...base, anchor: { x: 700, y: 0 } })?.x).toBe(360 + 184);
  expect(placeTooltip({ ...base, anchor: { x: 700, y: 0 }, page: { width: 520, height: 360 } })?.x).toBe(520 - 4 - 30);
  // The core's tooltip sits just beyond ring 2.
  expect(placeTooltip({ ...base, core: true, anchor: { x: 360, y: 12 } })?.y).toBe(98);
});

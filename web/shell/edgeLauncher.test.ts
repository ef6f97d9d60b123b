import { EdgeLauncherActions, launcherFan } from "./edgeLauncher";

const FULL_INNER = ["region", "ocr", "full"];
const FULL_THIRD = ["scroll", "last", "timer", "translate", "clip", "templates"];

// [position, centre's side horizontally, centre's side vertically]
test.each([
  ["top-center", "middle", "top"],
  ["bottom-center", "middle", "bottom"],
  ["top-left", "left", "top"],
  ["top-right", "right", "top"],
  ["bottom-left", "left", "bottom"],
  ["bottom-right", "right", "bottom"],
  ["sideways", "middle", "top"],
] as const)("%s: the fan opens into the screen and every bubble and label stays on the canvas", (position, across, down) => {
  const fan = launcherFan(position, FULL_INNER, FULL_THIRD);
  const centre = fan.bubbles.find((b) => b.ring === 1)!;
  expect(across === "left" ? centre.x < fan.width / 4 : across === "right" ? centre.x > (fan.width * 3) / 4 : centre.x === fan.width / 2).toBe(true);
  expect(down === "top" ? centre.y < fan.height / 4 : centre.y > (fan.height * 3) / 4).toBe(true);
  for (const b of fan.bubbles) {
    expect(b.x - b.r).toBeGreaterThanOrEqual(0);
    expect(b.x + b.r).toBeLessThanOrEqual(fan.width);
    expect(b.y - b.r).toBeGreaterThanOrEqual(0);
    expect(b.y + b.r).toBeLessThanOrEqual(fan.height);
    // A label's baseline leaves room for its letters above and descenders below.
    expect(b.labelY - fan.fontSize).toBeGreaterThanOrEqual(0);
    expect(b.labelY + fan.fontSize / 3).toBeLessThanOrEqual(fan.height);
    if (b.ring === 1) continue;
    // Away from the edge: every ring stands on the screen's side of the centre.
    if (down === "top") expect(b.y).toBeGreaterThan(centre.y);
    else expect(b.y).toBeLessThan(centre.y);
    if (across === "left") expect(b.x).toBeGreaterThan(centre.x);
    if (across === "right") expect(b.x).toBeLessThan(centre.x);
  }
  // The third ring lies outside the second.
  const distance = (b: { x: number; y: number }) => Math.hypot(b.x - centre.x, b.y - centre.y);
  const ring = (n: number) => fan.bubbles.filter((b) => b.ring === n).map(distance);
  expect(Math.min(...ring(3))).toBeGreaterThan(Math.max(...ring(2)) + 2 * centre.r);
});

test("the drawing scales as a whole, and a lone bubble sits on the fan's middle line", () => {
  const small = launcherFan("top-left", ["region"], ["full"], 0.7);
  const full = launcherFan("top-left", ["region"], ["full"], 1);
  expect(small.width).toBeCloseTo(full.width * 0.7);
  small.bubbles.forEach((b, i) => {
    expect(b.x).toBeCloseTo(full.bubbles[i].x * 0.7);
    expect(b.y).toBeCloseTo(full.bubbles[i].y * 0.7);
    expect(b.r).toBeCloseTo(full.bubbles[i].r * 0.7);
  });
  const [third, second, centre] = full.bubbles;
  // Top left opens at 45°: down and right by the same amount.
  expect(second.x - centre.x).toBeCloseTo(second.y - centre.y);
  expect(third.x - centre.x).toBeCloseTo(third.y - centre.y);
});

test("the action table: the app first, then the groups in the launcher's order, each key once", () => {
  expect(EdgeLauncherActions).toHaveLength(30);
  expect(EdgeLauncherActions[0].key).toBe("app");
  const groups = EdgeLauncherActions.map((a) => a.group).filter((g, i, all) => all.indexOf(g) === i);
  expect(groups).toEqual(["misc.launcherGroup.capture", "misc.launcherGroup.open", "misc.launcherGroup.toggle", "misc.launcherGroup.format"]);
  expect(new Set(EdgeLauncherActions.map((a) => a.key)).size).toBe(30);
});

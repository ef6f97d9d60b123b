import { draggedSize } from "./usePanelFrame";

describe("the panel's frame", () => {
  it.each([
    ["right side edge grows rightwards", "right", "edge", { x: 160, y: 500 }, { w: 400, h: 480 }],
    ["left side edge grows leftwards", "left", "edge", { x: 40, y: 500 }, { w: 400, h: 480 }],
    ["bottom grip changes the height only", "right", "bottom", { x: 500, y: 600 }, { w: 340, h: 580 }],
    ["corner clamps both", "right", "corner", { x: 2000, y: -900 }, { w: 800, h: 240 }],
    ["shrinking stops at 260", "right", "edge", { x: -500, y: 500 }, { w: 260, h: 480 }],
  ] as const)("grip drag: %s", (_what, side, grip, mouse, size) => {
    expect(draggedSize({ w: 340, h: 480, x: 100, y: 500 }, mouse, side, grip)).toEqual(size);
  });
});

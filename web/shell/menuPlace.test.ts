import { placeMenu, placeSubmenu } from "./menuPlace";

const room = { width: 980, height: 680 };
const menu = { width: 220, height: 400 };

describe("a menu stays inside the window", () => {
  test.each<[string, number, number, { left: number; top: number }]>([
    ["where there is room it opens right of and below the point", 100, 100, { left: 100, top: 100 }],
    ["near the lower right it flips to open left of and above the point", 900, 620, { left: 680, top: 220 }],
    ["near the right edge only it flips sideways alone", 900, 100, { left: 680, top: 100 }],
    ["where neither side has room it is shifted in from the far edge", 100, 350, { left: 100, top: 276 }],
    ["at the very edge it stays inside", 979, 679, { left: 759, top: 279 }],
  ])("%s", (_name, x, y, place) => {
    expect(placeMenu(x, y, menu, room)).toEqual(place);
  });

  test("a menu taller than the window starts at its top", () => {
    expect(placeMenu(10, 300, { width: 200, height: 900 }, room).top).toBe(4);
  });
});

describe("a submenu beside its row", () => {
  test.each<[string, { left: number; right: number; top: number }, "right" | "left", number]>([
    ["opens to the right where there is room", { left: 100, right: 320, top: 200 }, "right", 0],
    ["opens to the left at the right edge", { left: 700, right: 920, top: 200 }, "left", 0],
    ["moves up by what would pass the bottom", { left: 100, right: 320, top: 600 }, "right", 44],
  ])("%s", (_name, row, side, shiftUp) => {
    expect(placeSubmenu(row, { width: 200, height: 120 }, room)).toEqual({ side, shiftUp });
  });
});

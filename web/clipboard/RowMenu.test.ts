import { menuPlace } from "./RowMenu";

describe("the row menu", () => {
  it.each([
    ["where it was clicked", { x: 20, y: 40 }, { x: 20, y: 40 }],
    ["pulled in from the right and bottom edges", { x: 300, y: 470 }, { x: 136, y: 346 }],
    ["never past the top left", { x: -10, y: 0 }, { x: 4, y: 4 }],
  ])("row menu: %s", (_what, click, place) => {
    expect(menuPlace(click, { w: 340, h: 480 }, 130)).toEqual(place);
  });
});

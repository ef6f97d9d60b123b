import { tooltipTop } from "./useRowTooltip";

describe("the row tooltip", () => {
  it.each([
    ["beside its row", 100, 50, 480, 100],
    ["raised when it would cross the bottom", 450, 100, 480, 376],
    ["never above 4 px", 450, 600, 480, 4],
    ["held at 4 px at the top", 0, 50, 480, 4],
  ])("tooltip top: %s", (_what, row, height, page, top) => {
    expect(tooltipTop(row, height, page)).toBe(top);
  });
});

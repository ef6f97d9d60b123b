import { activeEntryIndex, cardTitle, normalizeSearchText } from "./navigation";

test.each([
  ["full-width Latin capitals", "ＰＮＧ", "png"],
  ["half-width katakana", "ﾎｯﾄｷｰ", "ほっときー"],
  ["katakana to hiragana", "ホットキー", "ほっときー"],
  ["the last katakana of the range", "ヶ", "ゖ"],
  ["letters outside the range stay", "ヷ", "ヷ"],
  ["case", "Quick TRAY", "quick tray"],
  ["full-width digits and blank", "１２　３", "12 3"],
])("normalizeSearchText: %s", (_, text, folded) => {
  expect(normalizeSearchText(text)).toBe(folded);
});

test("a hiragana query meets a katakana title", () => {
  expect(normalizeSearchText("ホットキー").includes(normalizeSearchText("ほっと"))).toBe(true);
});

test("a contents title leaves a badge inside the heading out", () => {
  const card = document.createElement("section");
  card.innerHTML = "<h2>Quick Tray <span>NEW</span></h2>";
  expect(cardTitle(card)).toBe("Quick Tray");
  card.innerHTML = "<h2><span>Only a badge</span></h2>";
  expect(cardTitle(card)).toBe("Only a badge");
});

describe("the active contents entry", () => {
  const scroll = { top: 100, height: 2000, client: 500 };
  test.each([
    ["the last card at most 96 px below the top", [0, 50, 96, 97, 400], 0, scroll, 2],
    ["no card near the top gives the first", [200, 400], 0, scroll, 0],
    ["scrolled to within 2 px of the bottom gives the last", [-500, 50, 900], 0, { ...scroll, top: 1498 }, 2],
    ["tops are measured from the container", [100, 196, 197], 100, scroll, 1],
  ])("%s", (_, tops, containerTop, at, index) => {
    expect(activeEntryIndex(tops, containerTop, at)).toBe(index);
  });
});

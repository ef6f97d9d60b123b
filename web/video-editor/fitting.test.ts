import { chromeSize, previewMaxHeight } from "./fitting";

// A body laid out as the page lays it: its children's heights, margins and
// gaps, in a body of a given height (jsdom lays nothing out itself).
function laidOutBody(bodyHeight: number, heights: number[], gap = 10, padding = 10) {
  const body = document.createElement("div");
  Object.assign(body.style, { rowGap: `${gap}px`, paddingTop: `${padding}px`, paddingBottom: `${padding}px` });
  const children = heights.map((h, i) => {
    const child = document.createElement(i === 1 ? "h2" : "div");
    if (i === 1) child.style.marginBottom = "6px";
    Object.defineProperty(child, "offsetHeight", { value: h });
    Object.defineProperty(child, "clientHeight", { value: h });
    Object.defineProperty(child, "clientWidth", { value: 800 });
    body.append(child);
    return child;
  });
  Object.defineProperty(body, "clientHeight", { value: bodyHeight });
  // What a browser reports: never less than the body's own height.
  Object.defineProperty(body, "scrollHeight", { value: bodyHeight });
  document.body.append(body);
  return { body, preview: children[0] };
}

describe("fitting the editor to its body", () => {
  afterEach(() => document.body.replaceChildren());

  test.each([
    // body height, children (preview first), expected preview maximum
    [800, [160, 20, 40, 100], 800 - (20 + 6 + 40 + 100 + 3 * 10 + 20) - 2],
    [900, [400, 20, 40, 100], 900 - (20 + 6 + 40 + 100 + 3 * 10 + 20) - 2],
    [300, [160, 20, 40, 100], 160],
  ])("a body %i px high holding %j leaves the preview %i px", (bodyHeight, heights, expected) => {
    const { body, preview } = laidOutBody(bodyHeight, heights);
    expect(previewMaxHeight(body, preview)).toBe(expected);
  });

  test("the chrome counts the contents beside the preview, not the body's spare room", () => {
    const { body, preview } = laidOutBody(800, [160, 20, 40, 100]);
    Object.assign(window, { innerWidth: 850, innerHeight: 1000 });
    expect(chromeSize(body, preview)).toEqual({ chromeW: 50, chromeH: 1000 - 800 + (376 - 160) + 2 });
  });
});

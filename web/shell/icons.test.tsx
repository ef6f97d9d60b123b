import { render } from "@testing-library/react";
import { Icon, ICON_NAMES } from "./icons";

test("every icon is a stroked line drawing in the text colour, hidden from accessibility, 18 px by default", () => {
  const drawings = new Set<string>();
  for (const name of ICON_NAMES) {
    const svg = render(<Icon name={name} />).container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox"), name).toBe("0 0 24 24");
    expect(svg.getAttribute("width"), name).toBe("18");
    expect(svg.getAttribute("fill"), name).toBe("none");
    expect(svg.getAttribute("stroke"), name).toBe("currentColor");
    expect(svg.getAttribute("stroke-width"), name).toBe("2");
    expect(svg.getAttribute("stroke-linecap"), name).toBe("round");
    expect(svg.getAttribute("aria-hidden"), name).toBe("true");
    expect(svg.children.length, name).toBeGreaterThan(0);
    drawings.add(svg.innerHTML);
  }
  // No two names share one drawing.
  expect(drawings.size).toBe(ICON_NAMES.length);
});

test("a given size sets both dimensions", () => {
  const svg = render(<Icon name="camera" size={30} />).container.querySelector("svg")!;
  expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["30", "30"]);
});

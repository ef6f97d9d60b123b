import { render, screen } from "@testing-library/react";
import { MainPlaceholder } from "./MainPlaceholder";

test("the main page renders its root", () => {
  render(<MainPlaceholder />);
  expect(screen.getByRole("main").textContent).toBe("Orvane");
});

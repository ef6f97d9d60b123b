import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { TitleBar } from "./TitleBar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  setLang("en");
  bridge.handle("minimize_main", () => null);
  for (const service of ["toggle_maximize", "start_dragging", "close"]) bridge.handleService(`plugin:window|${service}`, () => null);
});
afterEach(() => bridge.uninstall());

const commands = () => bridge.calls.map((c) => c.command);

describe("TitleBar", () => {
  // The close is the window's own close request, never a bare hide: on a
  // desktop with no tray a hide would leave nothing to bring the window back.
  it("minimises, maximises and asks the window to close", () => {
    render(<TitleBar maximized={false} />);
    fireEvent.click(screen.getByTitle("Minimize"));
    fireEvent.click(screen.getByTitle("Maximize"));
    fireEvent.click(screen.getByTitle("Close (keeps running in the tray)"));
    expect(commands()).toEqual(["minimize_main", "plugin:window|toggle_maximize", "plugin:window|close"]);
  });

  it("offers Restore while maximised", () => {
    render(<TitleBar maximized />);
    expect(screen.getByTitle("Restore")).toBeTruthy();
    expect(screen.queryByTitle("Maximize")).toBeNull();
  });

  it("hands a press on the bar to the window manager, but not a press on a button", () => {
    const { container } = render(<TitleBar maximized={false} />);
    fireEvent.mouseDown(container.querySelector(".titlebar-title")!, { button: 0, detail: 1 });
    fireEvent.mouseDown(screen.getByTitle("Minimize"), { button: 0, detail: 1 });
    fireEvent.mouseDown(container.querySelector(".titlebar-center")!, { button: 2, detail: 1 });
    expect(commands()).toEqual(["plugin:window|start_dragging"]);
    fireEvent.mouseDown(container.querySelector(".titlebar-center")!, { button: 0, detail: 2 });
    expect(commands()).toEqual(["plugin:window|start_dragging", "plugin:window|toggle_maximize"]);
  });
});

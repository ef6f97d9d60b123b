import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { TitleBar } from "./TitleBar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  setLang("en");
  for (const command of ["minimize_main", "hide_main_to_tray"] as const) bridge.handle(command, () => null);
  for (const service of ["toggle_maximize", "start_dragging"]) bridge.handleService(`plugin:window|${service}`, () => null);
});
afterEach(() => bridge.uninstall());

const commands = () => bridge.calls.map((c) => c.command);

describe("TitleBar", () => {
  it("minimises, maximises and closes to the tray", () => {
    render(<TitleBar maximized={false} />);
    fireEvent.click(screen.getByTitle("Minimize"));
    fireEvent.click(screen.getByTitle("Maximize"));
    fireEvent.click(screen.getByTitle("Close (keeps running in the tray)"));
    expect(commands()).toEqual(["minimize_main", "plugin:window|toggle_maximize", "hide_main_to_tray"]);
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

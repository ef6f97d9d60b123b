import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { APP_NAME, showError } from "./messageBox";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  vi.spyOn(window, "alert").mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe("showError", () => {
  test("asks the back end for an error box titled with the application's name", async () => {
    bridge.handleService("plugin:dialog|message", () => true);
    await showError("Could not move: disk full");
    expect(bridge.calls).toEqual([
      { command: "plugin:dialog|message", args: { message: "Could not move: disk full", title: APP_NAME, kind: "error" } },
    ]);
    expect(window.alert).not.toHaveBeenCalled();
  });

  test("a refused box goes to the page's log, never to the browser's alert, and does not reject", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handleService("plugin:dialog|message", () => {
      throw "no window";
    });
    await expect(showError("Could not pin")).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith("Could not pin (message box failed: no window)");
    expect(window.alert).not.toHaveBeenCalled();
  });
});

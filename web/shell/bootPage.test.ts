import { afterAll, expect, test, vi } from "vitest";
import { PagePlaceholder } from "../src/PagePlaceholder";
import { installFakeBridge } from "./fakeBridge";
import { pageByEntry } from "./pages";
import { startPage } from "./startPage";

// A page started as its entry script starts it: a link to the web opens in
// the desktop's handler through the opener service, and a plain link stays
// with the page.
const bridge = installFakeBridge();
afterAll(() => bridge.uninstall());

test("a started page hands new-window web links to the opener", async () => {
  bridge.handleService("plugin:opener|open_url", () => null);
  document.body.innerHTML = `<div id="${pageByEntry("flash").rootId}"></div>`;
  startPage("flash", PagePlaceholder);

  const click = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    document.body.append(holder);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    holder.querySelector("a")!.dispatchEvent(event);
    return event.defaultPrevented;
  };
  expect(click('<a href="https://example.test/help" target="_blank">help</a>')).toBe(true);
  expect(click('<a href="#top">top</a>')).toBe(false);
  await Promise.resolve();
  expect(bridge.calls.filter((call) => call.command === "plugin:opener|open_url")).toEqual([
    { command: "plugin:opener|open_url", args: { url: "https://example.test/help" } },
  ]);
});

test("a web link that no handler opens is told in the application's own box", async () => {
  bridge.handleService("plugin:opener|open_url", () => {
    throw "Operation not supported";
  });
  const told: unknown[] = [];
  bridge.handleService("plugin:dialog|message", (args) => {
    told.push(args);
    return true;
  });
  const holder = document.createElement("div");
  holder.innerHTML = '<a href="https://example.test/notes" target="_blank">notes</a>';
  document.body.append(holder);
  holder.querySelector("a")!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
  await vi.waitFor(() => expect(told).toHaveLength(1));
  expect(told[0]).toMatchObject({
    message: "Couldn't open https://example.test/notes: Operation not supported",
    kind: "error",
  });
});

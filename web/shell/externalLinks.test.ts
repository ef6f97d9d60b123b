import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installExternalLinks } from "./externalLinks";

describe("external links", () => {
  let remove: () => void;
  const open = vi.fn(() => Promise.resolve(null));

  beforeEach(() => {
    open.mockClear();
    remove = installExternalLinks(document, open);
  });
  afterEach(() => {
    remove();
    document.body.innerHTML = "";
  });

  function click(html: string, init: MouseEventInit = {}): { opened: string[]; followed: boolean } {
    document.body.innerHTML = html;
    const target = document.querySelector("[data-click]") ?? document.querySelector("a")!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    target.dispatchEvent(event);
    return { opened: open.mock.calls.map((call) => (call as unknown as [string])[0]), followed: !event.defaultPrevented };
  }

  it.each([
    ['<a href="https://example.test/a" target="_blank">x</a>', {}, ["https://example.test/a"]],
    ['<a href="http://example.test/">x</a>', { ctrlKey: true }, ["http://example.test/"]],
    ['<a href="mailto:a@example.test">x</a>', { shiftKey: true }, ["mailto:a@example.test"]],
    ['<a href="tel:+81312345678" target="_blank"><span data-click>call</span></a>', {}, ["tel:+81312345678"]],
  ])("hands %s to the desktop", (html, init, expected) => {
    const result = click(html, init);
    expect(result.opened).toEqual(expected);
    expect(result.followed).toBe(false);
  });

  it.each([
    ['<a href="https://example.test/">same window</a>', {}],
    ['<a href="https://example.test/" target="_blank">x</a>', { button: 1 }],
    ['<a href="https://example.test/" target="_blank">x</a>', { metaKey: true }],
    ['<a href="https://example.test/" target="_blank">x</a>', { altKey: true }],
    ['<a href="file:///etc/passwd" target="_blank">x</a>', {}],
    ['<a href="javascript:void(0)" target="_blank">x</a>', {}],
    ['<a href="orvane://localhost/pin.html" target="_blank">app page</a>', {}],
    ['<button data-click>not a link</button>', { ctrlKey: true }],
  ])("leaves %s to the page", (html, init) => {
    const result = click(html, init);
    expect(result.opened).toEqual([]);
    expect(result.followed).toBe(true);
  });
});

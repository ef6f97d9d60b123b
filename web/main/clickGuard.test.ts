import { afterEach, describe, expect, it } from "vitest";
import { CLICK_GUARD_MS, installClickGuard, noteMaximized, type ClickGuardState } from "./clickGuard";

describe("noteMaximized", () => {
  const unknown: ClickGuardState = { lastMaximized: null, ignoreUntil: 0 };
  it.each([
    // The first answer after mount never starts a guard.
    { name: "first answer", state: unknown, maximized: true, now: 1000, until: 0, logged: null },
    { name: "unchanged", state: { lastMaximized: false, ignoreUntil: 0 }, maximized: false, now: 1000, until: 0, logged: null },
    { name: "maximised", state: { lastMaximized: false, ignoreUntil: 0 }, maximized: true, now: 1000, until: 1450, logged: 450 },
    { name: "restored inside a running guard extends it", state: { lastMaximized: true, ignoreUntil: 1450 }, maximized: false, now: 1200, until: 1650, logged: 450 },
    { name: "never shortened", state: { lastMaximized: true, ignoreUntil: 5000 }, maximized: false, now: 1200, until: 5000, logged: null },
  ])("$name", ({ state, maximized, now, until, logged }) => {
    const next = noteMaximized(state, maximized, now);
    expect(next.state).toEqual({ lastMaximized: maximized, ignoreUntil: until });
    expect(next.loggedMs).toBe(logged);
  });
});

describe("installClickGuard", () => {
  let remove: (() => void) | null = null;
  afterEach(() => {
    remove?.();
    remove = null;
    document.body.innerHTML = "";
  });

  it("drops clicks for 450 ms after the window was maximised, and logs them", async () => {
    let maximized = false;
    let now = 0;
    const lines: string[] = [];
    remove = installClickGuard({ isMaximized: async () => maximized, log: (l) => lines.push(l), now: () => now, target: window });
    await Promise.resolve();
    document.body.innerHTML = `<button title="Restore"><svg><rect/></svg></button>`;
    const button = document.querySelector("button")!;
    let clicks = 0;
    button.addEventListener("click", () => clicks++);

    button.click();
    expect(clicks).toBe(1);

    maximized = true;
    now = 1000;
    window.dispatchEvent(new Event("resize"));
    await Promise.resolve();
    await Promise.resolve();
    expect(lines).toEqual([`[main] maximized=true (clicks ignored for ${CLICK_GUARD_MS}ms)`]);

    now = 1449;
    (document.querySelector("rect") as unknown as HTMLElement).dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect(clicks).toBe(1);
    expect(lines[1]).toBe("[main] click right after maximize/restore ignored: Restore");

    now = 1450;
    button.click();
    expect(clicks).toBe(2);
  });
});

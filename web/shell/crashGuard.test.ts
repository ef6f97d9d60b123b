import { createCrashGuard, cutMessage, reactCrashMessage } from "./crashGuard";

function page() {
  const target = new EventTarget();
  const sent: { windowLabel: string; kind: string; message: string }[] = [];
  const send = vi.fn((_cmd: string, args: object) => {
    sent.push(args as (typeof sent)[number]);
    return Promise.resolve(null);
  });
  const guard = createCrashGuard(send, target as unknown as Window);
  const error = (init: ErrorEventInit) => target.dispatchEvent(new ErrorEvent("error", init));
  const rejection = (reason: unknown) =>
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason }));
  return { guard, send, sent, error, rejection };
}

describe("crash guard", () => {
  test("the 31st error of a page load is not reported; a reload starts counting again", () => {
    const first = page();
    first.guard.install("dock");
    for (let i = 1; i <= 31; i++) first.error({ message: `e${i}` });
    expect(first.sent).toHaveLength(30);
    expect(first.sent[29].message).toBe("e30 @ ?:0:0");
    expect(first.send.mock.calls.every(([cmd]) => cmd === "log_frontend_error")).toBe(true);

    const reloaded = page();
    reloaded.guard.install("dock");
    reloaded.error({ message: "again" });
    expect(reloaded.sent).toHaveLength(1);
  });

  test.each([
    [{ message: "boom" }, "boom @ ?:0:0"],
    [{ message: "boom", filename: "http://app/assets/a.js", lineno: 3, colno: 17 }, "boom @ http://app/assets/a.js:3:17"],
    [{ message: "", filename: "", lineno: 0 }, " @ ?:0:0"],
  ])("an error event %j is reported as %j", (init, message) => {
    const p = page();
    p.guard.install("overlay");
    p.error(init);
    expect(p.sent).toEqual([{ windowLabel: "overlay", kind: "window-error", message }]);
  });

  test.each([
    ["plain text", "plain text"],
    [undefined, "undefined"],
    [42, "42"],
    [Object.create(null), "[object Object]"],
  ])("a rejection with %j is reported as its text", (reason, message) => {
    const p = page();
    p.guard.install("pin");
    p.rejection(reason);
    expect(p.sent).toEqual([{ windowLabel: "pin", kind: "unhandled-rejection", message }]);
  });

  test("a rejection with an error object carries its message and stack", () => {
    const p = page();
    p.guard.install("main");
    const withStack = new Error("failed");
    withStack.stack = "Error: failed\n    at f (a.js:1:1)";
    const withoutStack = new Error("bare");
    withoutStack.stack = undefined;
    p.rejection(withStack);
    p.rejection(withoutStack);
    expect(p.sent.map((r) => r.message)).toEqual(["failed Error: failed\n    at f (a.js:1:1)", "bare "]);
  });

  test("errors before installation are not reported; after it they carry the label", () => {
    const p = page();
    p.error({ message: "too early" });
    expect(p.sent).toHaveLength(0);
    p.guard.install("countdown");
    p.error({ message: "before first render" });
    expect(p.sent).toEqual([{ windowLabel: "countdown", kind: "window-error", message: "before first render @ ?:0:0" }]);
  });

  test("a reset guard hears nothing, and an install after it counts from zero under the new label", () => {
    const p = page();
    p.guard.install("dock");
    for (let i = 1; i <= 30; i++) p.error({ message: `e${i}` });
    p.guard.reset();
    p.error({ message: "after reset" });
    p.rejection("after reset");
    p.guard.report("react-crash", "direct");
    expect(p.sent.slice(30)).toEqual([{ windowLabel: "unknown", kind: "react-crash", message: "direct" }]);
    p.guard.install("pin");
    p.error({ message: "booted again" });
    expect(p.sent.slice(31)).toEqual([{ windowLabel: "pin", kind: "window-error", message: "booted again @ ?:0:0" }]);
  });

  test("a direct report before installation goes out under unknown", () => {
    const p = page();
    p.guard.report("react-crash", "x");
    expect(p.sent[0].windowLabel).toBe("unknown");
  });

  test("a failing or throwing bridge never reaches the page", async () => {
    const rejecting = createCrashGuard(() => Promise.reject(new Error("refused")), new EventTarget() as unknown as Window);
    const throwing = createCrashGuard(() => {
      throw new Error("no bridge");
    }, new EventTarget() as unknown as Window);
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    expect(() => rejecting.report("window-error", "a")).not.toThrow();
    expect(() => throwing.report("window-error", "b")).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe("report texts", () => {
  test("a 5,000-character message arrives cut to 4,000 code units", () => {
    const p = page();
    p.guard.install("main");
    p.guard.report("window-error", "x".repeat(5000));
    expect(p.sent[0].message).toBe("x".repeat(4000));
  });

  test("a cut never splits a surrogate pair", () => {
    const text = "a".repeat(3999) + "😀" + "b";
    expect(cutMessage(text)).toBe("a".repeat(3999));
    expect(cutMessage("a".repeat(3998) + "😀" + "b")).toBe("a".repeat(3998) + "😀");
    expect(cutMessage("😀")).toBe("😀");
  });

  test("a render error carries message, stack and component stack", () => {
    const error = new Error("render failed");
    error.stack = "STACK";
    expect(reactCrashMessage(error, "\n    at Sidebar")).toBe("render failed STACK componentStack:\n    at Sidebar");
    error.stack = undefined;
    expect(reactCrashMessage(error, null)).toBe("render failed  componentStack:");
    expect(reactCrashMessage("thrown text", undefined)).toBe("thrown text  componentStack:");
  });
});

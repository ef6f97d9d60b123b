import { act, screen } from "@testing-library/react";
import { installFakeBridge } from "./fakeBridge";
import { pageByEntry } from "./pages";
import { startPage } from "./startPage";

// Pages started as their entry scripts start them, one page per case: the
// crash guard is up before the page's own first step and its root, and each
// render mode holds.
const bridge = installFakeBridge();
bridge.handle("log_frontend_error", () => null);
afterAll(() => bridge.uninstall());

beforeEach(() => {
  bridge.calls.length = 0;
  document.body.innerHTML = "";
});
afterEach(() => vi.restoreAllMocks());

function start(entry: string, Root: () => React.ReactNode, afterBoot?: () => void) {
  const element = document.createElement("div");
  element.id = pageByEntry(entry).rootId;
  document.body.append(element);
  act(() => startPage(entry, Root, afterBoot));
}

const reports = () =>
  bridge.calls.filter((c) => c.command === "log_frontend_error").map((c) => c.args as { windowLabel: string; kind: string });

test.each([
  // entry, renders of the root, whether a crash shows the crash screen
  ["main", 1, true],
  ["overlay", 2, false],
  ["flash", 1, false],
] as const)("%s renders its root %d time(s); crash screen on a crash: %s", (entry, renders, boundary) => {
  let count = 0;
  start(entry, () => {
    count += 1;
    return <p>up</p>;
  });
  expect(count).toBe(renders);
  expect(screen.getByText("up")).toBeTruthy();

  document.body.innerHTML = "";
  vi.spyOn(console, "error").mockImplementation(() => {});
  const onError = (e: ErrorEvent) => e.preventDefault();
  window.addEventListener("error", onError);
  try {
    start(entry, () => {
      throw new Error("render failed");
    });
  } catch {
    // Without a boundary the render error reaches the caller of the render.
  } finally {
    window.removeEventListener("error", onError);
  }
  expect(screen.queryAllByRole("alert")).toHaveLength(boundary ? 1 : 0);
  expect(reports().filter((r) => r.kind === "react-crash")).toHaveLength(boundary ? 1 : 0);
});

test("the page boots under its report label before its first step, and renders after it", () => {
  const order: string[] = [];
  start(
    "pin",
    () => {
      order.push("render");
      return null;
    },
    () => {
      window.dispatchEvent(new ErrorEvent("error", { message: "first step failed" }));
      order.push("first step");
    },
  );
  expect(order.slice(0, 2)).toEqual(["first step", "render"]);
  expect(reports()).toEqual([expect.objectContaining({ windowLabel: "pin", kind: "window-error" })]);
});

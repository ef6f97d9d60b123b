import { act, fireEvent, render, screen } from "@testing-library/react";
import { CrashBoundary } from "./CrashBoundary";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

let bridge: FakeBridge;

function Broken(): never {
  throw new Error("render failed");
}

function crash() {
  vi.spyOn(console, "error").mockImplementation(() => {});
  return render(
    <CrashBoundary>
      <Broken />
    </CrashBoundary>,
  );
}

beforeEach(() => {
  bridge = installFakeBridge();
  for (const command of ["log_frontend_error", "hide_main_to_tray"] as const) bridge.handle(command, () => null);
  localStorage.clear();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

test("children render until one throws, then the crash screen is reported and shown focused", () => {
  const ok = render(
    <CrashBoundary>
      <p>fine</p>
    </CrashBoundary>,
  );
  expect(ok.container.textContent).toBe("fine");
  ok.unmount();

  crash();
  expect(screen.getByRole("alert")).toBeTruthy();
  expect(document.activeElement?.textContent).toBe("再読み込み");
  const reports = bridge.calls.filter((c) => c.command === "log_frontend_error");
  expect(reports).toHaveLength(1);
  const args = reports[0].args as { kind: string; message: string };
  expect(args.kind).toBe("react-crash");
  expect(args.message).toMatch(/^render failed .* componentStack:.*Broken/s);
});

test("Esc hides the window to the tray and the arrow keys alternate the focus", () => {
  crash();
  const [reload, hide] = screen.getAllByRole("button");
  for (const key of ["ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"]) {
    const before = document.activeElement;
    const event = new KeyboardEvent("keydown", { key, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(before === reload ? hide : reload);
  }
  (document.activeElement as HTMLElement).blur();
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft" })));
  expect(document.activeElement).toBe(reload);

  const esc = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
  act(() => void window.dispatchEvent(esc));
  expect(esc.defaultPrevented).toBe(true);
  expect(bridge.calls).toContainEqual({ command: "hide_main_to_tray", args: {} });
});

test("the hide button ignores a failed call and the screen stays", async () => {
  bridge.handle("hide_main_to_tray", () => {
    throw new Error("gone");
  });
  crash();
  fireEvent.click(screen.getByText("トレイへ隠す"));
  await act(() => Promise.resolve());
  expect(screen.getByRole("alert")).toBeTruthy();
});

test.each([
  ["en", "Something went wrong with the display", "Reload", "Hide to tray"],
  ["ja", "画面の表示に問題が発生しました", "再読み込み", "トレイへ隠す"],
  ["EN", "画面の表示に問題が発生しました", "再読み込み", "トレイへ隠す"],
  [null, "画面の表示に問題が発生しました", "再読み込み", "トレイへ隠す"],
])("with ui.lang %j the crash screen reads %j", (lang, title, reload, hide) => {
  if (lang !== null) localStorage.setItem("ui.lang", lang);
  crash();
  expect(screen.getByText(title)).toBeTruthy();
  expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([reload, hide]);
});

test("an unreadable store makes the crash screen Japanese", () => {
  localStorage.setItem("ui.lang", "en");
  crash();
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new DOMException("denied", "SecurityError");
  });
  crash();
  expect(screen.getAllByText("画面の表示に問題が発生しました")).toHaveLength(1);
});

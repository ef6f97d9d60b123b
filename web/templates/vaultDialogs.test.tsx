import { act, fireEvent, render, screen } from "@testing-library/react";
import type { TemplateGroup, VaultStatus } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { PinDialog, popupGroupOrder, popupItemOrder, VaultDialog, vaultState } from "./vaultDialogs";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

const group = (id: string, popup_rank?: number, kind = "text", items: string[] = []): TemplateGroup => ({
  id,
  name: id,
  kind,
  items: items.map((i) => ({ id: i, title: i, text: i, secret: false })),
  ...(popup_rank === undefined ? {} : { popup_rank }),
});
const calls = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);
const status = (s: Partial<VaultStatus>) => bridge.handle("vault_status", () => s as VaultStatus);

describe("the shared vault helpers", () => {
  test("the popup orders put ranked entries first and leave vault boxes out", () => {
    const groups = [group("a", 2), group("b"), group("c", 0), group("v", 1, "vault", ["secret"]), group("d")];
    expect(popupGroupOrder(groups).map((g) => g.id)).toEqual(["c", "a", "b", "d"]);
    const items = [group("x", undefined, "text", ["x1", "x2"]), group("v", undefined, "vault", ["v1"])];
    items[0].items[1].rank = 0;
    expect(popupItemOrder(items).map((e) => e.item.id)).toEqual(["x2", "x1"]);
  });

  test("a status that cannot be read offers the set-up", async () => {
    bridge.handle("vault_status", () => {
      throw new Error("not available yet");
    });
    await expect(vaultState()).resolves.toBe("setup");
    status({ has_master: true, unlocked: true, migrate_due: true });
    await expect(vaultState()).resolves.toBe("migrate");
  });
});

describe("the master-password dialog", () => {
  test.each([
    ["setup", "vault_setup_master"],
    ["change", "vault_change_master"],
  ] as const)("%s refuses seven characters and a differing confirmation before any call", async (mode, command) => {
    status({ has_master: mode !== "setup", unlocked: true });
    bridge.handle(command, () => null);
    const done = vi.fn();
    render(<VaultDialog mode={mode} onDone={done} onCancel={() => {}} />);
    await flush();
    const fields = screen.getAllByPlaceholderText(/password|again/i);
    const [current, next, confirm] = mode === "change" ? fields : [null, ...fields];
    if (current) fireEvent.change(current, { target: { value: "old password" } });
    fireEvent.change(next!, { target: { value: "1234567" } });
    fireEvent.change(confirm!, { target: { value: "1234567" } });
    const main = screen.getByRole("button", { name: mode === "setup" ? "Set password" : "Change password" });
    act(() => main.click());
    expect(screen.getByText("Use at least 8 characters")).toBeTruthy();
    fireEvent.change(next!, { target: { value: "12345678" } });
    act(() => main.click());
    expect(screen.getByText("The confirmation does not match")).toBeTruthy();
    fireEvent.change(confirm!, { target: { value: "12345678" } });
    act(() => main.click());
    await flush();
    expect(calls(command)).toHaveLength(1);
    expect(done).toHaveBeenCalledOnce();
  });

  test("unlock takes a short password to the back end and shows its refusal", async () => {
    status({ has_master: true });
    bridge.handle("vault_unlock", () => {
      throw new Error("Incorrect master password");
    });
    render(<VaultDialog mode="unlock" onDone={() => {}} onCancel={() => {}} />);
    await flush();
    fireEvent.change(screen.getByPlaceholderText("Master password"), { target: { value: "short" } });
    act(() => screen.getByRole("button", { name: "Unlock" }).click());
    await flush();
    expect(calls("vault_unlock")).toEqual([{ password: "short" }]);
    expect(screen.getByText("Incorrect master password")).toBeTruthy();
  });

  test("a migration without a signer can be put off, even when the call fails", async () => {
    status({ has_master: true, unlocked: true, migrate_due: true });
    bridge.handle("vault_migrate_later", () => {
      throw new Error("refused");
    });
    const done = vi.fn();
    render(<VaultDialog mode="migrate" onDone={done} onCancel={() => {}} />);
    await flush();
    expect(screen.getByText("Confirm your master password")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Later" }).click());
    await flush();
    expect(done).toHaveBeenCalledOnce();
  });
});

describe("the paste-PIN dialog", () => {
  test("a right PIN confirms by itself a quarter of a second after the last key", async () => {
    vi.useFakeTimers();
    try {
      bridge.handle("vault_verify_paste_pin", ({ pin }) => {
        if (pin !== "2468") throw new Error(pin === "246" ? "[pin-locked] Too many attempts. Try again in 60 seconds." : "Incorrect PIN");
        return null;
      });
      const done = vi.fn();
      render(<PinDialog mode="verify" onDone={done} onCancel={() => {}} />);
      const input = screen.getByLabelText("PIN");
      fireEvent.change(input, { target: { value: "24" } });
      await act(async () => void vi.advanceTimersByTime(300));
      expect(calls("vault_verify_paste_pin")).toEqual([]);
      fireEvent.change(input, { target: { value: "246" } });
      await act(async () => void vi.advanceTimersByTime(300));
      // The lock-out shows without its prefix; nothing of what was typed does.
      expect(screen.getByText("Too many attempts. Try again in 60 seconds.")).toBeTruthy();
      expect(screen.queryByText(/246/)).toBeNull();
      fireEvent.change(input, { target: { value: "2468" } });
      await act(async () => void vi.advanceTimersByTime(200));
      expect(done).not.toHaveBeenCalled();
      await act(async () => void vi.advanceTimersByTime(100));
      expect(done).toHaveBeenCalledOnce();
    } finally {
      vi.useRealTimers();
    }
  });

  test("managing a set PIN asks for the current PIN or the master password", async () => {
    bridge.handle("vault_set_paste_pin", () => null);
    const done = vi.fn();
    render(<PinDialog mode="manage" hasPin onDone={done} onCancel={() => {}} />);
    fireEvent.change(screen.getByLabelText("New PIN (3–10 characters)"), { target: { value: "12" } });
    act(() => screen.getByRole("button", { name: "Save" }).click());
    expect(screen.getByText("Use 3 to 10 characters for the PIN")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("New PIN (3–10 characters)"), { target: { value: "1234" } });
    fireEvent.change(screen.getByLabelText("New PIN (enter it again)"), { target: { value: "1234" } });
    act(() => screen.getByRole("button", { name: "Save" }).click());
    expect(screen.getByText("Enter your current PIN or your master password")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Master password (optional)"), { target: { value: "correct horse" } });
    act(() => screen.getByRole("button", { name: "Remove PIN" }).click());
    await flush();
    expect(calls("vault_set_paste_pin")).toEqual([{ current: null, master: "correct horse", newPin: null }]);
    expect(done).toHaveBeenCalledOnce();
  });
});

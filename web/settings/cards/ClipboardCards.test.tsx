import { act, fireEvent, screen, within } from "@testing-library/react";
import type { VaultStatus } from "../../shell/commands";
import type { FakeBridge } from "../../shell/fakeBridge";
import { answerOpening, flush, installSettingsTestHooks, renderView } from "../testSupport";

let bridge: FakeBridge;
installSettingsTestHooks((installed) => (bridge = installed));

const card = () => screen.getByRole("heading", { name: "Secret snippets" }).parentElement!;
const buttons = () => within(card()).getAllByRole("button").map((b) => b.textContent);

const SET_UP = [
  "Set a master password",
  "Unlock",
  "Change master password",
  "Lock now",
  "Forget this device",
  "Set a paste PIN",
  "Change or remove the PIN",
];

describe("the secret card follows the vault's state", () => {
  test.each<[string, Partial<VaultStatus> | "refused", string, string[]]>([
    ["a refused status reads as no vault", "refused", "Master password: not set", ["Set a master password"]],
    ["no master password", {}, "Master password: not set", ["Set a master password"]],
    ["locked", { has_master: true }, "Master password: set (locked)", ["Unlock", "Set a paste PIN"]],
    [
      "locked and remembered",
      { has_master: true, remembered: true, has_pin: true },
      "Master password: set (locked)",
      ["Unlock", "Forget this device", "Change or remove the PIN"],
    ],
    [
      "unlocked",
      { has_master: true, unlocked: true },
      "Master password: set (unlocked on this device)",
      ["Change master password", "Lock now", "Set a paste PIN"],
    ],
  ])("%s", async (_, status, line, shown) => {
    answerOpening(bridge);
    bridge.handle("vault_status", () => {
      if (status === "refused") throw new Error("not available yet");
      return { has_master: false, unlocked: false, ...status } as VaultStatus;
    });
    await renderView();
    act(() => screen.getByRole("tab", { name: "Clipboard" }).click());
    expect(within(card()).getByText(line)).toBeTruthy();
    expect(buttons().filter((b) => SET_UP.includes(b!))).toEqual(shown);
    // Only with a master password do the lock time and the PIN appear.
    expect(within(card()).queryByText("Lock the vault automatically") !== null).toBe(line !== "Master password: not set");
  });

  test("the vault locking itself switches the buttons without a reload", async () => {
    answerOpening(bridge);
    let status: Partial<VaultStatus> = { has_master: true, unlocked: true };
    bridge.handle("vault_status", () => status as VaultStatus);
    await renderView();
    expect(buttons()).toContain("Lock now");
    status = { has_master: true, unlocked: false };
    act(() => bridge.emit("vault-changed", null));
    await flush();
    expect(buttons()).toContain("Unlock");
    expect(buttons()).not.toContain("Lock now");
    expect(bridge.calls.filter((c) => c.command === "get_settings")).toHaveLength(1);
  });

  test("a refused unlock shows the back end's text in the dialog", async () => {
    answerOpening(bridge);
    bridge.handle("vault_status", () => ({ has_master: true }) as VaultStatus);
    bridge.handle("vault_unlock", () => {
      throw new Error("wrong master password");
    });
    await renderView();
    act(() => within(card()).getByRole("button", { name: "Unlock" }).click());
    await flush();
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Master password"), { target: { value: "a password" } });
    act(() => within(dialog).getByRole("button", { name: "Unlock" }).click());
    await flush();
    expect(within(dialog).getByText("wrong master password")).toBeTruthy();
  });
});

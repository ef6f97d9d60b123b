import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { TemplateGroup, VaultStatus } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { flush, installMainPageTestHooks } from "../shell/testSupport";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { TemplatesEditor } from "./TemplatesEditor";
import { VaultDialog } from "./vaultDialogs";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));

let groups: TemplateGroup[];
let vault: Partial<VaultStatus>;
const calls = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

async function mount(list: TemplateGroup[], status: Partial<VaultStatus> = { has_master: true, unlocked: true }) {
  groups = list;
  vault = status;
  bridge.handle("templates_get", () => groups);
  bridge.handle("vault_status", () => vault as VaultStatus);
  for (const c of ["templates_rename_group", "templates_update_item", "templates_add_item", "templates_set_popup_order"] as const)
    bridge.handle(c, () => null as never);
  const view = render(<TemplatesEditor />);
  await flush();
  return view;
}

const box = (id: string, kind: string, items: TemplateGroup["items"] = []): TemplateGroup => ({ id, name: id, kind, items });
const secret = (id: string, title = "") => ({ id, title, text: "", secret: true });

describe("the templates editor", () => {
  test("a locked vault box shows its panel instead of its items and no add button", async () => {
    await mount([box("Keys", "vault", [secret("s1", "bank")])], { has_master: true, unlocked: false });
    expect(screen.getByText("This vault is locked")).toBeTruthy();
    expect(screen.getByText(/\(1 stored\)/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "＋ Add secret" })).toBeNull();
    expect(screen.queryByText("bank")).toBeNull();
  });

  test("no tooltip reaches over the locked vault's Set master password", async () => {
    const locked = await mount([box("Keys", "vault")], { has_master: false, unlocked: false });
    const setMaster = screen.getByRole("button", { name: "Set master password" });
    const items = setMaster.closest(".templates-items") as HTMLElement;
    for (let e: HTMLElement | null = setMaster; e && e !== items.parentElement; e = e.parentElement)
      expect(e.getAttribute("title")).toBeNull();
    // A section's add button sits at the groups column's edge: a title longer
    // than a short line is laid out wide across the vault's panel beside it.
    for (const add of screen.getAllByRole("button", { name: "＋" })) expect(add.title.length).toBeLessThanOrEqual(40);
    locked.unmount();
    await mount([]);
    expect(screen.getByText(/a vault stays out of the popup by default/)).toBeTruthy();
  });

  test("a new vault box is selected and renamed from its default name", async () => {
    await mount([]);
    bridge.handle("templates_add_group", () => {
      groups = [box("g1", "vault")];
      return "g1";
    });
    act(() => screen.getByTitle(/Add a vault/).click());
    await flush();
    const input = screen.getByRole("textbox", { name: "Rename" }) as HTMLInputElement;
    expect(input.value).toBe("New vault");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(calls("templates_add_group")).toEqual([{ name: "", kind: "vault" }]);
    expect(calls("templates_rename_group")).toEqual([]);
  });

  test("copying a secret while the PIN is due asks for it, then copies once", async () => {
    let pinned = true;
    bridge.handle("template_use", () => {
      if (pinned) throw new Error("pin_required");
      return null;
    });
    bridge.handle("vault_verify_paste_pin", () => {
      pinned = false;
      return null;
    });
    await mount([box("Mail", "text", [{ id: "t1", title: "sig", text: "", secret: true }])]);
    act(() => screen.getByTitle("Copy").click());
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Enter paste PIN" });
    fireEvent.change(within(dialog).getByLabelText("PIN"), { target: { value: "2468" } });
    act(() => within(dialog).getByRole("button", { name: "Confirm" }).click());
    await flush();
    expect(calls("template_use")).toEqual([{ itemId: "t1" }, { itemId: "t1" }]);
    expect(screen.getByText("✓ Copied")).toBeTruthy();
  });

  test("saving a stored secret with an empty value keeps it, and Enter right after a paste does not save", async () => {
    await mount([box("Mail", "text", [{ id: "t1", title: "sig", text: "", secret: true }])]);
    act(() => screen.getByTitle("Edit").click());
    const value = screen.getByPlaceholderText("New value (leave empty to keep the current one)");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(false);
    fireEvent.paste(value);
    fireEvent.keyDown(value, { key: "Enter" });
    await act(async () => void (await new Promise((r) => setTimeout(r, 120))));
    expect(calls("templates_update_item")).toEqual([]);
    act(() => save.click());
    await flush();
    expect(calls("templates_update_item")).toEqual([{ groupId: "Mail", itemId: "t1", title: "sig", text: "", secret: true }]);
  });

  test("an idle lock closes an editor that holds a secret and clears it", async () => {
    await mount([box("Mail", "text", [{ id: "t1", title: "sig", text: "", secret: true }])]);
    act(() => screen.getByTitle("Edit").click());
    fireEvent.change(screen.getByPlaceholderText("New value (leave empty to keep the current one)"), { target: { value: "hunter2" } });
    vault = { has_master: true, unlocked: false };
    act(() => bridge.emit("vault-changed", { reason: "idle" }));
    await flush();
    expect(screen.queryByDisplayValue("hunter2")).toBeNull();
  });
});

describe("the fields in a dark theme", () => {
  // The main window styles no text field page-wide: without the editor's own
  // rules its fields were the engine's white boxes on the dark surface.
  beforeEach(() => {
    const style = document.createElement("style");
    style.textContent = ["shell/themes.css", "templates/templates.css"].map((f) => readFileSync(resolve(process.cwd(), f), "utf8")).join("\n");
    style.id = "field-colours";
    document.head.appendChild(style);
    document.documentElement.setAttribute("data-theme", "dark");
  });
  afterEach(() => {
    document.getElementById("field-colours")?.remove();
    document.documentElement.removeAttribute("data-theme");
  });
  const fields = () => [...document.querySelectorAll<HTMLElement>("input:not([type=checkbox]):not([type=radio]), textarea")];
  const unthemed = () => fields().filter((f) => !getComputedStyle(f).getPropertyValue("background").includes("--surface")).map((f) => f.outerHTML);

  test.each([
    ["the rename field", async () => {
      await mount([box("Keys", "vault")]);
      act(() => screen.getByTitle("Rename").click());
    }],
    ["the secret's editor", async () => {
      await mount([box("Keys", "vault")]);
      act(() => screen.getByRole("button", { name: /Add secret/ }).click());
    }],
    ["the snippet's editor", async () => {
      await mount([box("Mail", "text")]);
      act(() => screen.getByRole("button", { name: /Add snippet/ }).click());
    }],
    ["the master-password dialog", async () => {
      bridge.handle("vault_status", () => ({ has_master: false, unlocked: false }) as VaultStatus);
      render(<VaultDialog mode="setup" onDone={() => {}} onCancel={() => {}} />);
      await flush();
    }],
  ])("%s takes the theme's surface", async (_name, open) => {
    await open();
    expect(fields().length).toBeGreaterThan(0);
    expect(unthemed()).toEqual([]);
  });
});

describe("export and import", () => {
  test("each writes or reads only the file its dialog chose, and says how it went", async () => {
    await mount([box("Mail", "text")]);
    bridge.chooseSaveTarget("/home/u/snippets.json", "t-save");
    bridge.chooseFiles(["/home/u/old.json"], "t-open");
    bridge.handle("templates_export", () => null);
    bridge.handle("templates_import", () => 3);
    act(() => screen.getByRole("button", { name: "Export" }).click());
    await flush();
    await flush();
    expect(screen.getByText("Exported")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Import" }).click());
    await flush();
    await flush();
    expect(screen.getByText("Imported 3 items")).toBeTruthy();
    expect(calls("templates_export")).toEqual([{ path: "/home/u/snippets.json", token: "t-save" }]);
    expect(calls("templates_import")).toEqual([{ path: "/home/u/old.json", token: "t-open" }]);

    bridge.handle("templates_export", () => {
      throw new Error("The file is outside the library: /home/u/snippets.json");
    });
    act(() => screen.getByRole("button", { name: "Export" }).click());
    await flush();
    await flush();
    expect(screen.getByText("Export failed: The file is outside the library: /home/u/snippets.json")).toBeTruthy();
  });
});

describe("the popup order view", () => {
  test("the 37th entry starts page 2 with key 1, and a reset sends an empty order", async () => {
    const items = Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, title: `snippet ${i}`, text: "x", secret: false, rank: 39 - i }));
    await mount([box("Many", "text", items)]);
    bridge.handleService("plugin:dialog|message", () => true);
    act(() => screen.getByTitle(/Reorder how snippets appear/).click());
    await flush();
    const rows = [...document.querySelectorAll(".order-row")];
    expect(rows[0].textContent).toContain("snippet 39");
    expect(rows[36].querySelector(".order-key")?.textContent).toBe("1");
    expect(rows[36].previousElementSibling?.textContent).toBe("Page 2 starts here (keys restart from 1)");
    // Ctrl+Up on the first entry moves nothing and sends nothing.
    act(() => (rows[0] as HTMLElement).click());
    fireEvent.keyDown(window, { key: "ArrowUp", ctrlKey: true });
    expect(calls("templates_set_popup_order")).toEqual([]);
    act(() => screen.getByRole("button", { name: "Reset to group order" }).click());
    await flush();
    expect(calls("templates_set_popup_order")).toEqual([{ ids: [] }]);
    expect(screen.queryByRole("button", { name: "Reset to group order" })).toBeNull();
  });
});

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { CaptureEntry, DocProject } from "../shell/commands";
import type { FakeBridge } from "../shell/fakeBridge";
import { setLang } from "../shell/i18n";
import { flush, installMainPageTestHooks, partialRecord } from "../shell/testSupport";
import { DocView, forgetKeptDocument } from "./DocView";
import { signature, stateFromDraft, initialState } from "./model";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));
beforeEach(() => forgetKeptDocument());

const callsOf = (name: string) => bridge.calls.filter((c) => c.command === name);

const captures: CaptureEntry[] = ["a", "b"].map((name) =>
  partialRecord<CaptureEntry>({ path: `/pics/${name}.png`, file_name: `${name}.png` }),
);

function answerLibrary() {
  bridge.handle("docgen_draft_save", () => null);
  bridge.handle("list_captures", () => captures);
  bridge.handle("get_thumbnail", (args) => `data:image/png;base64,${args.path}-${args.maxSize}`);
}

async function mount(draft: unknown = null) {
  bridge.handle("docgen_draft_load", () => draft);
  answerLibrary();
  const view = render(<DocView reloadKey={0} />);
  await flush();
  return view;
}

async function addFromPicker(...names: string[]) {
  fireEvent.click(screen.getByRole("button", { name: "＋ Add images" }));
  await flush();
  const picker = screen.getByRole("dialog");
  for (const name of names) {
    fireEvent.click(within(picker).getByTitle(`${name}.png`));
    await flush();
  }
  return picker;
}

const status = () => screen.getByRole("status").textContent;
const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("the model", () => {
  test("a draft continues its page ids after the highest step", () => {
    const restored = stateFromDraft({ steps: [{ id: 3 }, { id: 7 }], nextId: 2, title: "T" }, "How-to")!;
    expect(restored.nextId).toBe(8);
    expect(stateFromDraft({ steps: [], currentId: null, title: "How-to" }, "How-to")).toBeNull();
    expect(stateFromDraft({ title: "T" }, "How-to")).toBeNull();
    expect(stateFromDraft({ steps: [], title: "T", pageNumPos: "middle", pageNumFmt: "roman" }, "How-to")).toMatchObject({
      pageNumPos: "center",
      pageNumFmt: "jp",
      showDate: true,
    });
  });

  test("the signature leaves out images, names and ids", () => {
    const a = { ...initialState("How-to", "en"), steps: [{ id: 1, path: "/p", fileName: "p", title: "t", desc: "d", img: "x" }] };
    const b = { ...a, steps: [{ ...a.steps[0], id: 9, img: "y", fileName: "q" }] };
    expect(signature(a)).toBe(signature(b));
    expect(signature({ ...a, accent: "#000000" })).not.toBe(signature(a));
  });
});

describe("the doc view", () => {
  test("starts as an unsaved draft and refuses to save or export without images", async () => {
    await mount();
    expect(status()).toBe("Unsaved draft");
    expect(screen.getByText(/Pick screenshots with/)).toBeTruthy();
    fireEvent.click(button(/^Save●?$/));
    for (const name of ["Save as HTML", "Save as DOCX", "PDF (print)"]) fireEvent.click(button(name));
    await flush();
    expect(bridge.messages()).toEqual([
      "Add at least one image before saving.",
      "Add at least one image.",
      "Add at least one image.",
      "Add at least one image.",
    ]);
    expect(callsOf("save_project")).toEqual([]);
    expect(callsOf("open_print_window")).toEqual([]);
  });

  test("the picker adds a capture as often as it is clicked, each a step of its own", async () => {
    await mount();
    const picker = await addFromPicker("a", "a", "a");
    expect(within(picker).getByText("✓ ×3")).toBeTruthy();
    expect(within(picker).getByText("· 3 added")).toBeTruthy();
    expect(callsOf("get_thumbnail").filter((c) => c.args.maxSize === 1400).length).toBe(3);
    fireEvent.click(within(picker).getByRole("button", { name: "Close" }));
    await flush();
    expect(screen.getAllByRole("textbox", { name: "Title for this step" })).toHaveLength(3);
    const images = [...document.querySelectorAll<HTMLImageElement>(".docgen-step-img")].map((i) => i.getAttribute("src"));
    expect(images).toEqual(Array(3).fill("data:image/png;base64,/pics/a.png-1400"));
  });

  test("Esc closes the picker and keeps the steps it added", async () => {
    await mount();
    await addFromPicker("a");
    const esc = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    await act(async () => void window.dispatchEvent(esc));
    expect(esc.defaultPrevented).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getAllByRole("textbox", { name: "Title for this step" })).toHaveLength(1);
  });

  test("a draft is restored and autosaved 800 ms after the last change", async () => {
    vi.useFakeTimers();
    bridge.handle("docgen_draft_load", () => ({
      title: "Restored",
      steps: [{ id: 3, path: "/p.png", fileName: "p.png", title: "", desc: "", img: "data:," }, { id: 7, path: "/q.png", fileName: "q.png", title: "", desc: "", img: "data:," }],
      nextId: 2,
      currentId: null,
    }));
    answerLibrary();
    render(<DocView reloadKey={0} />);
    await flush();
    expect((screen.getByRole("textbox", { name: "Title of the how-to" }) as HTMLInputElement).value).toBe("Restored");
    const title = screen.getByRole("textbox", { name: "Title of the how-to" });
    fireEvent.change(title, { target: { value: "Restored a" } });
    act(() => vi.advanceTimersByTime(500));
    fireEvent.change(title, { target: { value: "Restored ab" } });
    act(() => vi.advanceTimersByTime(799));
    expect(callsOf("docgen_draft_save")).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    await flush();
    expect(callsOf("docgen_draft_save")).toHaveLength(1);
    const draft = callsOf("docgen_draft_save")[0].args.draft as Record<string, unknown>;
    expect(draft).toMatchObject({ title: "Restored ab", nextId: 8, currentId: null, savedSig: "" });
  });

  test("saving, editing and editing back move between saved and changed", async () => {
    bridge.handle("save_project", () => ({ id: "doc-1", title: "Guide", updatedUnixMs: 1, stepCount: 1 }));
    await mount();
    await addFromPicker("a");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    const title = screen.getByRole("textbox", { name: "Title of the how-to" });
    fireEvent.change(title, { target: { value: "Guide" } });
    fireEvent.click(button(/^Save●?$/));
    await flush();
    const sent = callsOf("save_project")[0].args;
    expect(sent.id).toBeNull();
    expect((sent.project as DocProject).steps).toEqual([{ path: "/pics/a.png", fileName: "a.png", title: "", desc: "", img: "data:image/png;base64,/pics/a.png-1400" }]);
    expect(status()).toBe("Saved as: Guide (saved)");
    expect(document.querySelector(".docgen-dirty:not(.clean)")).toBeNull();
    fireEvent.change(title, { target: { value: "Guides" } });
    expect(status()).toBe("Saved as: Guides (unsaved changes)");
    expect(document.querySelector(".docgen-dirty:not(.clean)")).not.toBeNull();
    fireEvent.change(title, { target: { value: "Guide" } });
    expect(status()).toBe("Saved as: Guide (saved)");
    fireEvent.click(button(/^Save●?$/));
    await flush();
    expect(callsOf("save_project")[1].args.id).toBe("doc-1");
  });

  test.each([
    ["en", "plain"],
    ["ja", "jp"],
  ] as const)("a new document in the %s interface numbers its pages as %s", async (lang, format) => {
    await act(() => setLang(lang));
    const view = await mount();
    const select = view.container.querySelector<HTMLSelectElement>('select:has(option[value="jp"])')!;
    expect(select.value).toBe(format);
  });

  test("the exports send what they must, where the save dialog chose", async () => {
    bridge.chooseSaveTarget("/home/u/Guide.docx", "docx-token");
    bridge.handle("save_docx", () => null);
    bridge.handle("open_print_window", () => null);
    await mount();
    await addFromPicker("b");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Title of the how-to" }), { target: { value: "" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "Date on cover" }));
    fireEvent.click(button("Save as DOCX"));
    await flush();
    const dialog = bridge.calls.find((c) => c.command === "plugin:dialog|save")!;
    expect(dialog.args.options).toEqual({ defaultPath: "How-to.docx", filters: [{ name: "Word", extensions: ["docx"] }] });
    const docx = callsOf("save_docx")[0].args;
    expect(docx.path).toBe("/home/u/Guide.docx");
    expect(docx.token).toBe("docx-token");
    expect(docx.doc).toMatchObject({ title: "", dateStr: null, pageNumbers: true, footerDate: false, steps: [{ title: "", desc: "", img: "data:image/png;base64,/pics/b.png-1400" }] });
    expect(typeof (docx.doc as { footerDateStr: unknown }).footerDateStr).toBe("string");

    fireEvent.click(button("PDF (print)"));
    await flush();
    const printed = callsOf("open_print_window")[0].args;
    expect(printed.title).toBe("How-to");
    expect(String(printed.html)).toContain("<title>How-to</title>");
  });

  test("a failed export tells the user in the view's words", async () => {
    bridge.chooseSaveTarget("/home/u/x.html");
    bridge.handle("save_document", () => {
      throw "disk full";
    });
    await mount();
    await addFromPicker("a");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(button("Save as HTML"));
    await flush();
    expect(callsOf("save_document")[0].args).toMatchObject({ path: "/home/u/x.html", token: "save-token" });
    expect(bridge.messages()).toEqual(["Could not save the HTML file: disk full"]);
  });

  test("opening a stored document puts unknown choices right and counts as saved; deleting it keeps the steps", async () => {
    bridge.handle("list_documents", () => [{ id: "doc-5", title: "Stored", updatedUnixMs: 0, stepCount: 1 }]);
    bridge.handle("load_project", () => ({
      title: "Stored",
      accent: "",
      template: "",
      showDate: false,
      pageNumbers: true,
      pageNumPos: "middle",
      pageNumFmt: "roman",
      footerDate: false,
      footerDatePos: "left",
      steps: [{ path: "/p.png", fileName: "p.png", title: "One", desc: "", img: "data:," }],
    }));
    bridge.handle("delete_project", () => null);
    bridge.handleService("plugin:dialog|message", () => true);
    bridge.handle("snap_cursor_to_dialog_button", () => null);
    await mount();
    fireEvent.click(button("Open"));
    await flush();
    fireEvent.click(screen.getByTitle("Open this how-to"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(status()).toBe("Saved as: Stored (saved)");
    expect(screen.getByDisplayValue("Japanese style (1ページ目)")).toBeTruthy();
    expect(screen.getByDisplayValue("Center")).toBeTruthy();

    fireEvent.click(button("Open"));
    await flush();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(callsOf("delete_project")[0].args).toEqual({ id: "doc-5" });
    expect(status()).toBe("Unsaved draft");
    expect(screen.getAllByRole("textbox", { name: "Title for this step" })).toHaveLength(1);
  });
});

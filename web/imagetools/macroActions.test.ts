import type { FakeBridge } from "../shell/fakeBridge";
import { lookup } from "../shell/i18n";
import { en } from "../shell/i18n/en";
import { installMainPageTestHooks } from "../shell/testSupport";
import { loadShortcuts, replayMacro, saveCurrentEdits, type MacroEditorHost } from "./macroActions";
import type { Annotation } from "./macros";

let bridge: FakeBridge;
installMainPageTestHooks((b) => (bridge = b));
const t = (key: string, params?: Record<string, unknown>) => lookup("en", key, params, { en });

function fakeHost(annotations: Annotation[], answers: { name?: string | null; confirm?: boolean } = {}) {
  const log: string[] = [];
  let list = annotations;
  const host: MacroEditorHost = {
    annotations: () => list,
    setAnnotations: (next) => {
      list = next;
      log.push(`set ${next.length}`);
    },
    canvas: () => ({ angle: 0, bg: "#fff", keepSize: false }),
    setCanvas: (c) => log.push(`canvas ${JSON.stringify(c)}`),
    zoom: () => 1,
    visibleArea: () => ({ x: 0, y: 0, w: 400, h: 300 }),
    select: (id) => log.push(`select ${id}`),
    clearAreaSelections: () => log.push("clear"),
    adjustPanelOpen: () => false,
    setTool: (tool) => log.push(`tool ${tool}`),
    prompt: async () => (answers.name === undefined ? "x" : answers.name),
    confirm: async (message) => {
      log.push(`confirm ${message}`);
      return answers.confirm ?? true;
    },
    status: (m) => log.push(`status ${m}`),
    messageBox: (m) => log.push(`box ${m}`),
  };
  return { host, log, list: () => list };
}

const rect: Annotation = { type: "rect", id: "r1", x: 190, y: 140, width: 20, height: 20 };

test("saving under an existing trimmed name asks first and reuses that macro's id", async () => {
  bridge.handle("macro_save", (a) => ({ id: a.id, name: a.name.trim(), createdUnixMs: 1 }));
  const { host, log } = fakeHost([rect], { name: " Arrows " });
  const list = [{ id: "macro-1", name: "Arrows", createdUnixMs: 1 }];
  expect(await saveCurrentEdits(host, list, t, () => 99)).toBe(true);
  const call = bridge.calls.find((c) => c.command === "macro_save")!;
  expect(call.args).toMatchObject({ id: "macro-1", name: " Arrows ", nowUnixMs: 99 });
  expect(JSON.parse(call.args.content as string)).toMatchObject({ v: 2, place: { rx: 0.5, ry: 0.5, scale: 1 }, canvasBg: "#fff" });
  expect(log).toEqual(["confirm A macro with this name already exists. Overwrite it?", 'status Overwrote macro "Arrows"']);
});

test("declining the overwrite, cancelling, or an image without edits saves nothing; an empty name is a new untitled macro", async () => {
  bridge.handle("macro_save", (a) => ({ id: a.id, name: "Untitled macro", createdUnixMs: 1 }));
  const list = [{ id: "macro-1", name: "A", createdUnixMs: 1 }];
  expect(await saveCurrentEdits(fakeHost([rect], { name: "A", confirm: false }).host, list, t, () => 5)).toBe(false);
  expect(await saveCurrentEdits(fakeHost([rect], { name: null }).host, list, t, () => 5)).toBe(false);
  expect(await saveCurrentEdits(fakeHost([]).host, list, t, () => 5)).toBe(false);
  expect(bridge.calls.filter((c) => c.command === "macro_save")).toHaveLength(0);
  const { host, log } = fakeHost([rect], { name: "  " });
  await saveCurrentEdits(host, list, t, () => 7);
  expect(bridge.calls.find((c) => c.command === "macro_save")!.args.id).toBe("macro-7");
  expect(log).toEqual(['status Saved macro "Untitled macro"']);
});

test("a replay appends fresh copies as one step, applies the canvas settings and selects the last one", async () => {
  bridge.handle("macro_load", () => JSON.stringify({ v: 2, annotations: [rect, { ...rect, id: "r2", x: 0 }], canvasAngle: 90, canvasBg: "", place: null }));
  const { host, log, list } = fakeHost([rect]);
  await replayMacro(host, "m", t, () => 42);
  expect(list()).toHaveLength(3);
  const ids = list().slice(1).map((a) => a.id as string);
  expect(new Set([...ids, "r1"]).size).toBe(3);
  expect(ids.every((id) => id.startsWith("rect-42-"))).toBe(true);
  expect(log).toEqual(["set 3", 'canvas {"angle":90}', "clear", `select ${ids[1]}`, "tool select"]);
});

test("a broken macro shows the apply error and leaves the image as it was", async () => {
  bridge.handle("macro_load", () => "{broken");
  const { host, log, list } = fakeHost([rect]);
  await replayMacro(host, "m", t, () => 1);
  expect(list()).toEqual([rect]);
  expect(log).toHaveLength(1);
  expect(log[0]).toMatch(/^box Could not apply the macro: /);
});

test("shortcuts: the settings' map wins; else the old page map moves over and is deleted once stored", async () => {
  localStorage.setItem("ov.editor.macroShortcuts", JSON.stringify({ m1: "Ctrl+1", bad: 3 }));
  bridge.handle("get_editor_macro_shortcuts", () => ({}));
  bridge.handle("set_editor_macro_shortcuts", () => null);
  expect(await loadShortcuts()).toEqual({ m1: "Ctrl+1" });
  expect(bridge.calls.find((c) => c.command === "set_editor_macro_shortcuts")!.args.shortcuts).toEqual({ m1: "Ctrl+1" });
  expect(localStorage.getItem("ov.editor.macroShortcuts")).toBeNull();
  localStorage.setItem("ov.editor.macroShortcuts", "{}");
  bridge.handle("get_editor_macro_shortcuts", () => ({ m2: "Alt+F2" }));
  expect(await loadShortcuts()).toEqual({ m2: "Alt+F2" });
  expect(localStorage.getItem("ov.editor.macroShortcuts")).toBeNull();
});

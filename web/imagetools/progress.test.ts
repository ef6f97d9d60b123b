import { lookup } from "../shell/i18n";
import { en } from "../shell/i18n/en";
import { ja } from "../shell/i18n/ja";
import { HIDDEN, progressAfter, progressText, type ProgressState } from "./progress";

const t = (lang: "en" | "ja") => (key: string, params?: Record<string, unknown>) => lookup(lang, key, params, { ja, en });

describe("progress bar", () => {
  test.each<[string, unknown, boolean, string, string]>([
    ["run event, counted", { kind: "process", phase: "run", done: 3, total: 8 }, true, "Processing 3 / 8 (38%)", "加工中 3 / 8（38%）"],
    ["encode phase is indeterminate", { kind: "process", phase: "encode", done: 0, total: 0 }, true, "Processing…", "加工中…"],
    ["total 0 is indeterminate", { kind: "process", phase: "run", done: 0, total: 0 }, true, "Processing…", "加工中…"],
    ["the end", { kind: "process", phase: "run", done: 5, total: 5 }, true, "Processing 5 / 5 (100%)", "加工中 5 / 5（100%）"],
    ["another view's kind is ignored", { kind: "combine", phase: "run", done: 1, total: 2 }, true, "", ""],
    ["nothing running: ignored", { kind: "process", phase: "run", done: 1, total: 2 }, false, "", ""],
    ["a malformed payload is ignored", "oops", true, "", ""],
  ])("%s", (_, event, running, en, ja) => {
    const state = progressAfter(HIDDEN, "process", running, event);
    expect(progressText(t("en"), state, "Processing")).toBe(en);
    expect(progressText(t("ja"), state, "加工中")).toBe(ja);
  });

  test("without a label the common one is used", () => {
    const state: ProgressState = { shown: true, indeterminate: true };
    expect(progressText(t("en"), state)).toBe("Processing…");
    expect(progressText(t("ja"), state)).toBe("処理中…");
  });

  test("a done beyond the total never shows more than the whole", () => {
    const state = progressAfter(HIDDEN, "combine", true, { kind: "combine", phase: "run", done: 9, total: 4 });
    expect(state).toEqual({ shown: true, indeterminate: false, done: 4, total: 4, pct: 100 });
  });
});

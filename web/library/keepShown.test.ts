import type { CaptureEntry } from "../shell/commands";
import { keepShownEntries } from "./keepShown";

const entry = (name: string, modified = 1, patch: Partial<CaptureEntry> = {}): CaptureEntry => ({
  path: `/shots/${name}`,
  file_name: name,
  size_bytes: 100,
  modified_unix_ms: modified,
  created_unix_ms: modified,
  width: 10,
  height: 10,
  ...patch,
});

describe("a reloaded list keeps the shown entries that did not change", () => {
  const shown = [entry("c.png", 3), entry("b.png", 2), entry("a.png", 1)];

  test("the same entries in the same order give back the shown list itself", () => {
    const reread = shown.map((e) => ({ ...e }));
    expect(keepShownEntries(shown, reread)).toBe(shown);
  });

  test.each([
    ["a new capture at the top", [entry("d.png", 4), ...shown.map((e) => ({ ...e }))], ["d.png"]],
    ["a deleted capture", [{ ...shown[0] }, { ...shown[2] }], []],
    ["a file saved again", [{ ...shown[0] }, entry("b.png", 9), { ...shown[2] }], ["b.png"]],
    ["a new size, same time", [{ ...shown[0] }, { ...shown[1] }, entry("a.png", 1, { size_bytes: 5 })], ["a.png"]],
    ["another order", [{ ...shown[2] }, { ...shown[1] }, { ...shown[0] }], []],
  ])("%s: every unchanged entry is the shown object, the changed ones are new", (_, reread, changed) => {
    const kept = keepShownEntries(shown, reread);
    expect(kept).not.toBe(shown);
    expect(kept).toEqual(reread);
    for (const e of kept) expect(shown.includes(e)).toBe(!changed.includes(e.file_name));
  });
});

import {
  BATCH_DEFAULTS,
  EDITOR_DEFAULTS,
  PREFS_CHANGED_EVENT,
  prefs,
  readEditorDefaults,
  type PrefsHost,
} from "./prefs";

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (key) => data.get(key) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (key) => void data.delete(key),
    setItem: (key, value) => void data.set(key, String(value)),
  };
}

function hostWith(initial: Record<string, string> = {}) {
  const target = new EventTarget();
  const events: string[] = [];
  target.addEventListener(PREFS_CHANGED_EVENT, () => events.push(PREFS_CHANGED_EVENT));
  const host: PrefsHost = { localStorage: memoryStorage(initial), dispatchEvent: (e) => target.dispatchEvent(e) };
  return { host, events };
}

type PrefName = keyof typeof prefs;

// [pref, stored text (null = missing), value read]
const readerCases: [PrefName, string | null, unknown][] = [
  ["sidebarWidth", null, 196],
  ["sidebarWidth", "400", 196],
  ["sidebarWidth", "wide", 196],
  ["sidebarWidth", "", 196],
  ["sidebarWidth", "140", 140],
  ["sidebarWidth", "360", 360],
  ["sidebarWidth", "139.9", 196],
  ["sidebarWidth", "Infinity", 196],
  ["sidebarWidth", "0x100", 196],
  ["sidebarPos", "top", "left"],
  ["sidebarPos", "RIGHT", "left"],
  ["sidebarPos", "bottom", "bottom"],
  ["sidebarCompact", null, false],
  ["sidebarCompact", "true", false],
  ["sidebarCompact", "1", true],
  ["thumbSize", "79.9", 232],
  ["thumbSize", "80", 80],
  ["thumbSize", "400", 400],
  ["thumbSize", "401", 232],
  ["metaMode", "name", "name"],
  ["metaMode", "all", "full"],
  ["hoverDetails", "false", true],
  ["hoverDetails", "0", false],
  ["hoverDetails", null, true],
  ["sortKey", "area", "area"],
  ["sortKey", "date", "created"],
  ["sortDir", "ASC", "desc"],
  ["sortDir", "asc", "asc"],
  ["searchVisible", "0", false],
  ["searchVisible", "no", true],
  ["libraryDblClick", "float", "float"],
  ["libraryDblClick", "open", "viewer"],
  ["pinOutsideClose", "never", "never"],
  ["pinOutsideClose", "", "dblclick"],
  ["editorTextWinRatio", "0.006", 0.006],
  ["editorTextWinRatio", "0.25", 0.25],
  ["editorTextWinRatio", "0.3", 0.036],
  ["editorTextWinRatio", "NaN", 0.036],
  ["combineStripHeight", "95", 150],
  ["combineStripHeight", "96", 96],
  ["batchStripHeight", "109", 140],
  ["batchStripHeight", "460", 460],
  ["workspaceSingleEdit", "0", false],
  ["workspaceSingleEdit", "1", true],
  ["settingsTab", "video", "video"],
  ["settingsTab", "Video", "general"],
  ["batchSettings", '{"format":"png"}', { ...BATCH_DEFAULTS, format: "png" }],
  ["batchSettings", "{not json", BATCH_DEFAULTS],
  ["batchSettings", "[1,2]", BATCH_DEFAULTS],
  ["batchSettings", "null", BATCH_DEFAULTS],
  ["adjustLast", null, null],
  ["adjustLast", '{"gamma":1.2}', { gamma: 1.2 }],
  ["adjustLast", '"text"', null],
  ["adjustPresets", null, []],
  ["adjustPresets", '{"name":"a"}', []],
  ["adjustPresets", "[[", []],
  [
    "adjustPresets",
    '[{"name":"warm","params":{"t":3}},{"name":7,"params":{}},{"name":"x","params":[]},"y"]',
    [{ name: "warm", params: { t: 3 } }],
  ],
];

describe("preference readers", () => {
  test.each(readerCases)("%s stored as %j reads as %j", (name, stored, expected) => {
    const { host } = hostWith(stored === null ? {} : { [prefs[name].key]: stored });
    expect(prefs[name].read(host)).toEqual(expected);
  });

  test("a storage that throws reads as the defaults", () => {
    const host: PrefsHost = {
      localStorage: {
        getItem: () => {
          throw new Error("denied");
        },
      } as unknown as Storage,
      dispatchEvent: () => true,
    };
    for (const pref of Object.values(prefs)) expect(pref.read(host)).toEqual(pref.fallback);
  });

  test("an object default is never shared with the caller", () => {
    const { host } = hostWith();
    const first = prefs.renameSettings.read(host);
    first.mode = "changed";
    expect(prefs.renameSettings.read(host).mode).toBe("seq");
  });
});

describe("preference writers", () => {
  test("numbers are stored rounded, the text ratio unrounded and clamped", () => {
    const { host } = hostWith();
    prefs.sidebarWidth.write(201.6, host);
    expect(host.localStorage.getItem("ui.sidebarWidth")).toBe("202");
    prefs.editorTextWinRatio.write(0.0375, host);
    expect(host.localStorage.getItem("ui.editor.textWinRatio")).toBe("0.0375");
    prefs.editorTextWinRatio.write(0.9, host);
    expect(host.localStorage.getItem("ui.editor.textWinRatio")).toBe("0.25");
    prefs.editorTextWinRatio.write(0.001, host);
    expect(host.localStorage.getItem("ui.editor.textWinRatio")).toBe("0.006");
    for (const ignored of [0, -1, NaN, Infinity]) prefs.editorTextWinRatio.write(ignored, host);
    expect(host.localStorage.getItem("ui.editor.textWinRatio")).toBe("0.006");
  });

  test("flags are stored as 1 and 0 and read back", () => {
    const { host } = hostWith();
    prefs.hoverDetails.write(false, host);
    expect(host.localStorage.getItem("ui.hoverDetails")).toBe("0");
    expect(prefs.hoverDetails.read(host)).toBe(false);
    prefs.sidebarCompact.write(true, host);
    expect(host.localStorage.getItem("ui.sidebarCompact")).toBe("1");
  });

  test("only the keys the library view and sidebar follow announce a write", () => {
    const announcedNames = new Set<PrefName>([
      "sidebarPos",
      "thumbSize",
      "metaMode",
      "hoverDetails",
      "sortKey",
      "sortDir",
      "searchVisible",
      "libraryDblClick",
      "pinOutsideClose",
    ]);
    for (const name of Object.keys(prefs) as PrefName[]) {
      const { host, events } = hostWith();
      const pref = prefs[name] as { write(v: unknown, h: PrefsHost): void; fallback: unknown };
      pref.write(name === "editorTextWinRatio" ? 0.05 : pref.fallback, host);
      expect(events.length, name).toBe(announcedNames.has(name) ? 1 : 0);
    }
  });

  test("a full storage reaches the caller except where losing the value is harmless", () => {
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
    } as unknown as Storage;
    const events: Event[] = [];
    const host: PrefsHost = { localStorage: full, dispatchEvent: (e) => events.push(e) > 0 };
    expect(() => prefs.thumbSize.write(120, host)).toThrow("quota");
    expect(() => prefs.sidebarWidth.write(200, host)).toThrow("quota");
    expect(events).toEqual([]);
    expect(() => prefs.combineSettings.write(prefs.combineSettings.fallback, host)).not.toThrow();
    expect(() => prefs.settingsTab.write("video", host)).not.toThrow();
    expect(() => prefs.editorTextWinRatio.write(0.1, host)).not.toThrow();
    expect(() => prefs.adjustLast.write({ a: 1 }, host)).not.toThrow();
    expect(() => prefs.adjustPresets.write([], host)).not.toThrow();
  });
});

describe("editor defaults", () => {
  test("the text background is switched off once, and a later choice to turn it on is kept", () => {
    const { host } = hostWith({ "ui.editorDefaults": '{"textBg":true,"color":"#00ff00"}' });
    const first = readEditorDefaults(host);
    expect(first).toEqual({ ...EDITOR_DEFAULTS, textBg: false, color: "#00ff00" });
    expect(JSON.parse(host.localStorage.getItem("ui.editorDefaults")!).textBg).toBe(false);
    expect(host.localStorage.getItem("ui.editorDefaults.textBgOffL651")).toBe("1");

    host.localStorage.setItem("ui.editorDefaults", '{"textBg":true}');
    expect(readEditorDefaults(host).textBg).toBe(true);
  });

  test("nothing stored gives the defaults and sets only the marker", () => {
    const { host } = hostWith();
    expect(readEditorDefaults(host)).toEqual(EDITOR_DEFAULTS);
    expect(host.localStorage.getItem("ui.editorDefaults")).toBeNull();
    expect(host.localStorage.getItem("ui.editorDefaults.textBgOffL651")).toBe("1");
  });

  test("malformed stored defaults read as the defaults", () => {
    const { host } = hostWith({ "ui.editorDefaults": "{", "ui.editorDefaults.textBgOffL651": "1" });
    expect(readEditorDefaults(host)).toEqual(EDITOR_DEFAULTS);
  });
});

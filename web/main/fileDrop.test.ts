import {
  createThrottle,
  dropCardKeys,
  pathsFromUriList,
  performDrop,
  routeDrop,
  type DropContext,
  type DropRoute,
} from "./fileDrop";
import { rememberHandOver } from "../shell/bridge";

const base: DropContext = { editorOpen: false, view: "library", board: [], singleEdit: true, librarySubfolder: null };

const routeCases: [string, string[], Partial<DropContext>, DropRoute][] = [
  ["nothing dropped", [], {}, { kind: "nothing" }],
  ["editor open, only other files", ["/d/a.txt", "/d/b.mp4"], { editorOpen: true }, { kind: "nothing" }],
  [
    "editor open keeps the images, any case",
    ["/d/a.PNG", "/d/notes.txt", "C:\\x\\b.Jfif", "/d/c.jxl"],
    { editorOpen: true, view: "batch" },
    { kind: "editor", images: ["/d/a.PNG", "C:\\x\\b.Jfif", "/d/c.jxl"] },
  ],
  ["batch takes every path", ["/d/a.png", "/d/b.txt"], { view: "batch" }, { kind: "batch", paths: ["/d/a.png", "/d/b.txt"] }],
  ["combine takes every path", ["/d/b.txt"], { view: "combine" }, { kind: "combine", paths: ["/d/b.txt"] }],
  ["workspace without images", ["/d/a.pdf"], { view: "workspace" }, { kind: "nothing" }],
  [
    "workspace stashes only what the board lacks and opens the first image",
    ["/d/new.webp", "/d/skip.txt", "/d/old.png"],
    { view: "workspace", board: ["/d/old.png"] },
    { kind: "workspace", images: ["/d/new.webp", "/d/old.png"], stash: ["/d/new.webp"], open: "/d/new.webp" },
  ],
  [
    "workspace with single edit off does not open the editor",
    ["/d/a.gif"],
    { view: "workspace", singleEdit: false },
    { kind: "workspace", images: ["/d/a.gif"], stash: ["/d/a.gif"], open: null },
  ],
  [
    "library imports all paths into the selected sub-folder",
    ["/d/a.png", "/d/b.txt"],
    { librarySubfolder: "2026" },
    { kind: "import", paths: ["/d/a.png", "/d/b.txt"], subfolder: "2026" },
  ],
  [
    "any other view imports into the save folder",
    ["/d/noext", "/d/.png"],
    { view: "settings" },
    { kind: "import", paths: ["/d/noext", "/d/.png"], subfolder: null },
  ],
  ["a dot in a folder name is no extension", ["/d/x.png/file"], { editorOpen: true }, { kind: "nothing" }],
];

describe("drop routing", () => {
  test.each(routeCases)("%s", (_name, paths, ctx, expected) => {
    expect(routeDrop(paths, { ...base, ...ctx })).toEqual(expected);
  });
});

function recorder(answers: Record<string, () => Promise<unknown>> = {}) {
  const log: unknown[][] = [];
  return {
    log,
    act: {
      invoke: <T,>(command: string, args?: Record<string, unknown>) => {
        log.push(args === undefined ? ["invoke", command] : ["invoke", command, args]);
        return (answers[command]?.() ?? Promise.resolve(null)) as Promise<T>;
      },
      dispatch: (event: string, detail: string[]) => log.push(["dispatch", event, detail]),
      appendToBoard: (paths: string[]) => log.push(["append", paths]),
      openInWorkspaceEditor: (path: string) => log.push(["open", path]),
      showLibrary: () => log.push(["library"]),
    },
  };
}

const performCases: [string, DropRoute, Record<string, () => Promise<unknown>>, unknown[][]][] = [
  [
    "a move modifier replaces the edited image",
    { kind: "editor", images: ["/a.png"] },
    { take_drop_modifier: () => Promise.resolve("move") },
    [["invoke", "take_drop_modifier"], ["dispatch", "ov-editor-replace", ["/a.png"]]],
  ],
  [
    "a copy modifier places the image",
    { kind: "editor", images: ["/a.png"] },
    { take_drop_modifier: () => Promise.resolve("copy") },
    [["invoke", "take_drop_modifier"], ["dispatch", "ov-editor-drop", ["/a.png"]]],
  ],
  [
    "a failed modifier read places the image",
    { kind: "editor", images: ["/a.png"] },
    { take_drop_modifier: () => Promise.reject("gone") },
    [["invoke", "take_drop_modifier"], ["dispatch", "ov-editor-drop", ["/a.png"]]],
  ],
  ["batch", { kind: "batch", paths: ["/a"] }, {}, [["dispatch", "ov-batch-drop", ["/a"]]]],
  ["combine", { kind: "combine", paths: ["/a"] }, {}, [["dispatch", "ov-combine-drop", ["/a"]]]],
  [
    "workspace with a failing stash still adds and opens",
    { kind: "workspace", images: ["/n.png", "/o.png"], stash: ["/n.png"], open: "/n.png" },
    { workspace_stash_files: () => Promise.reject("disk full") },
    [
      ["invoke", "workspace_stash_files", { paths: ["/n.png"], tokens: ["drop-1"] }],
      ["append", ["/n.png", "/o.png"]],
      ["open", "/n.png"],
    ],
  ],
  [
    "workspace with nothing new stashes nothing",
    { kind: "workspace", images: ["/o.png"], stash: [], open: null },
    {},
    [["append", ["/o.png"]]],
  ],
  [
    "an import of some files shows the library",
    { kind: "import", paths: ["/a.png"], subfolder: "s" },
    { import_paths: () => Promise.resolve({ imported: 1, images: 1, failed: 0 }) },
    [["invoke", "import_paths", { paths: ["/a.png"], subdir: "s", tokens: ["drop-1"] }], ["library"]],
  ],
  [
    "an import of nothing stays",
    { kind: "import", paths: ["/a.txt"], subfolder: null },
    { import_paths: () => Promise.resolve({ imported: 0, images: 0, failed: 1 }) },
    [["invoke", "import_paths", { paths: ["/a.txt"], subdir: null, tokens: ["drop-1"] }]],
  ],
  [
    "a failed import stays",
    { kind: "import", paths: ["/a.txt"], subfolder: null },
    { import_paths: () => Promise.reject("no save folder") },
    [["invoke", "import_paths", { paths: ["/a.txt"], subdir: null, tokens: ["drop-1"] }]],
  ],
];

describe("carrying out a drop", () => {
  // The files came in one drop; the calls that take them carry its token.
  beforeEach(() => rememberHandOver(["/n.png", "/a.png", "/a.txt"], "drop-1"));
  test.each(performCases)("%s", async (_name, route, answers, expected) => {
    const { log, act } = recorder(answers);
    await performDrop(route, act);
    expect(log).toEqual(expected);
  });
});

test("the overlay card names where the files go", () => {
  expect(dropCardKeys({ editorOpen: true, view: "batch" })).toEqual([
    "app.drop.editorTitle",
    "app.drop.editorSub",
    "app.drop.editorSub2",
  ]);
  expect(dropCardKeys({ editorOpen: false, view: "combine" })[0]).toBe("app.drop.combineTitle");
  expect(dropCardKeys({ editorOpen: false, view: "workspace" })[0]).toBe("app.drop.workspaceTitle");
  expect(dropCardKeys({ editorOpen: false, view: "doc" })).toEqual(["app.drop.libraryTitle", "app.drop.librarySub"]);
});

test("URI lists", () => {
  expect(
    pathsFromUriList("# from the file manager\r\nfile:///home/u/a%20b.png\r\nhttps://x/y.png\r\nfile:///tmp/%E5%86%99.jpg\r\n"),
  ).toEqual(["/home/u/a b.png", "/tmp/写.jpg"]);
});

test("the drag-over call goes out at most once per interval", () => {
  let now = 0;
  const throttle = createThrottle(80, () => now);
  const sent: number[] = [];
  for (const t of [0, 40, 80, 81, 100, 161, 162, 400]) {
    now = t;
    throttle(() => sent.push(t));
  }
  expect(sent).toEqual([0, 81, 162, 400]);
});

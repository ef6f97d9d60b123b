import { primaryTitle, saveArgs, saveKinds } from "./saving";

const png = "data:image/png;base64,AAAA";
const library = { path: "/pics/a.png", openToken: null, saveAsCopy: false, saveIntoLibrary: false };
const board = { ...library, path: "/elsewhere/b.png", saveAsCopy: true };
const dock = { path: "/tmp/orvane-0/orvane_dockedit_3.png", openToken: "t3", saveAsCopy: false, saveIntoLibrary: true };

test.each([
  { name: "library: over the file", origin: library, kind: "primary", args: { overwritePath: "/pics/a.png" } },
  { name: "library: a copy beside it", origin: library, kind: "copy", args: { overwritePath: "/pics/a.png", asCopy: true } },
  { name: "library: a new file", origin: library, kind: "library", args: {} },
  { name: "board: always a copy", origin: board, kind: "primary", args: { overwritePath: "/elsewhere/b.png", asCopy: true } },
  { name: "board: into the library", origin: board, kind: "library", args: {} },
  {
    name: "dock: a new capture named after its card",
    origin: dock,
    kind: "primary",
    args: { asNewCapture: true, sourcePath: "/tmp/orvane-0/orvane_dockedit_3.png" },
  },
  {
    name: "a file handed over from outside carries its token",
    origin: { ...library, openToken: "t9" },
    kind: "primary",
    args: { overwritePath: "/pics/a.png", openToken: "t9" },
  },
] as const)("$name", ({ origin, kind, args }) => {
  expect(saveArgs(kind, origin, png)).toEqual({ base64Png: png, ...args });
});

test("each origin offers only the ways that differ from its primary save, and says what the primary does", () => {
  expect(saveKinds(library)).toEqual(["primary", "copy", "library"]);
  expect(saveKinds(board)).toEqual(["primary", "library"]);
  expect(saveKinds(dock)).toEqual(["primary"]);
  expect([primaryTitle(library), primaryTitle(board), primaryTitle(dock)]).toEqual([
    "editor.save.overwriteTitle",
    "editor.save.copyTitle",
    "editor.save.libraryTitle",
  ]);
});

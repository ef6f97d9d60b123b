// Where a save of the editor goes. The primary save follows where the image
// came from: a dock card becomes a new capture in the library (named as its
// card was), a board image gets a copy beside it, and a library file is saved
// over. The other ways are a copy beside the file and a new file in the
// library; each is offered only where it differs from the primary one.
import type { CommandArgs } from "../shell/commands";
import type { TranslationKey } from "../shell/i18n";
import type { ImageEditorProps } from "../shell/viewProps";

export type SaveKind = "primary" | "copy" | "library";

type Origin = Pick<ImageEditorProps, "path" | "openToken" | "saveAsCopy" | "saveIntoLibrary">;

/** The ways offered, the primary one first. */
export function saveKinds(origin: Origin): SaveKind[] {
  if (origin.saveIntoLibrary) return ["primary"];
  if (origin.saveAsCopy) return ["primary", "library"];
  return ["primary", "copy", "library"];
}

/** The tooltip of the primary save: what it will do with this image. */
export function primaryTitle(origin: Origin): TranslationKey {
  if (origin.saveIntoLibrary) return "editor.save.libraryTitle";
  return origin.saveAsCopy ? "editor.save.copyTitle" : "editor.save.overwriteTitle";
}

export function saveArgs(kind: SaveKind, origin: Origin, png: string): CommandArgs["save_edited_image"] {
  const token = origin.openToken ? { openToken: origin.openToken } : {};
  if (kind === "library") return { base64Png: png };
  if (kind === "copy" || origin.saveAsCopy) return { base64Png: png, overwritePath: origin.path, asCopy: true, ...token };
  if (origin.saveIntoLibrary) return { base64Png: png, asNewCapture: true, sourcePath: origin.path };
  return { base64Png: png, overwritePath: origin.path, ...token };
}

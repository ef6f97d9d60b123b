// The editor's toolbar: the steps through the neighbours, the tools, undo and
// redo, the macros, and delete, the saves and close.
import { useState } from "react";
import type { EditorMacros } from "../imagetools/EditorMacros";
import { MacroMenu, useEscapeCloses } from "../imagetools/EditorMacros";
import { useT, type TranslationKey } from "../shell/i18n";
import { Icon, type IconName } from "../shell/icons";
import type { ImageEditorProps } from "../shell/viewProps";
import { primaryTitle, saveKinds, type SaveKind } from "./saving";
import type { EditorSession } from "./useEditorSession";

export type Tool = "home" | "heal" | "adjust" | "crop" | "rotate";

export const TOOLS: readonly { tool: Tool; icon: IconName; label: TranslationKey; title: TranslationKey }[] = [
  { tool: "home", icon: "picture", label: "editor.toolbar.home", title: "editor.toolbar.homeTitle" },
  { tool: "heal", icon: "plaster", label: "editor.toolbar.heal", title: "editor.toolbar.healTitle" },
  { tool: "adjust", icon: "sliders", label: "editor.toolbar.adjust", title: "editor.toolbar.adjustTitle" },
  { tool: "crop", icon: "crop", label: "editor.toolbar.crop", title: "editor.toolbar.cropTitle" },
  { tool: "rotate", icon: "rotate", label: "editor.toolbar.rotate", title: "editor.toolbar.rotateTitle" },
];

type Props = {
  session: EditorSession;
  origin: Pick<ImageEditorProps, "path" | "openToken" | "saveAsCopy" | "saveIntoLibrary" | "removal">;
  place: { index: number; total: number } | null;
  tool: Tool;
  onTool(tool: Tool): void;
  macros: EditorMacros;
  hasAnnotations: boolean;
};

export function EditorToolbar({ session, origin, place: at, tool, onTool, macros, hasAnnotations }: Props) {
  const t = useT();
  const [saveMenu, setSaveMenu] = useState(false);
  useEscapeCloses(saveMenu, () => setSaveMenu(false));
  const kinds = saveKinds(origin);
  const busy = session.busy !== null || session.saving;
  const save = (kind: SaveKind) => {
    setSaveMenu(false);
    void session.save(kind);
  };
  return (
    <div className="ed-toolbar" role="toolbar" aria-label={t("editor.toolbar.label")}>
      <div className="ed-group">
        <button type="button" className="ed-icon" disabled={!at || at.index <= 1} title={t("editor.nav.prevTitle")} aria-label={t("editor.nav.prevTitle")} onClick={() => void session.stepTo(-1)}>
          ‹
        </button>
        {at && <span className="ed-place">{t("editor.nav.place", { index: at.index, total: at.total })}</span>}
        <button type="button" className="ed-icon" disabled={!at || at.index >= at.total} title={t("editor.nav.nextTitle")} aria-label={t("editor.nav.nextTitle")} onClick={() => void session.stepTo(1)}>
          ›
        </button>
      </div>
      <div className="ed-group ed-tools">
        {TOOLS.map((x) => (
          <button
            type="button"
            key={x.tool}
            className={tool === x.tool ? "active" : ""}
            aria-pressed={tool === x.tool}
            disabled={session.phase !== "ready"}
            title={t(x.title)}
            onClick={() => onTool(x.tool)}
          >
            <Icon name={x.icon} size={15} />
            <span className="ed-label">{t(x.label)}</span>
          </button>
        ))}
      </div>
      <div className="ed-group">
        <button type="button" className="ed-icon" disabled={!session.canUndo || busy} title={t("editor.toolbar.undoTitle")} aria-label={t("editor.toolbar.undoTitle")} onClick={session.undo}>
          ↶
        </button>
        <button type="button" className="ed-icon" disabled={!session.canRedo || busy} title={t("editor.toolbar.redoTitle")} aria-label={t("editor.toolbar.redoTitle")} onClick={session.redo}>
          ↷
        </button>
        <MacroMenu macros={macros} hasAnnotations={hasAnnotations} />
      </div>
      <div className="ed-spacer" />
      <div className="ed-group">
        {origin.removal !== "none" && (
          <button
            type="button"
            className="ed-icon"
            disabled={session.phase === "loading" || busy}
            title={t(origin.removal === "board" ? "editor.toolbar.removeTitle" : "editor.toolbar.deleteTitle")}
            aria-label={t(origin.removal === "board" ? "editor.toolbar.removeTitle" : "editor.toolbar.deleteTitle")}
            onClick={() => void session.remove()}
          >
            <Icon name="trash" size={15} />
          </button>
        )}
        <div className="ed-save">
          <button type="button" className="primary" disabled={session.phase !== "ready" || busy} title={t(primaryTitle(origin))} onClick={() => save("primary")}>
            {session.saving ? t("common.saving") : t("editor.save.button")}
          </button>
          {kinds.length > 1 && (
            <button type="button" className="primary ed-save-more" disabled={session.phase !== "ready" || busy} title={t("editor.save.more")} aria-label={t("editor.save.more")} aria-expanded={saveMenu} onClick={() => setSaveMenu((o) => !o)}>
              ▾
            </button>
          )}
          {saveMenu && (
            <div className="it-menu-backdrop" onPointerDown={(e) => e.target === e.currentTarget && setSaveMenu(false)}>
              <div className="it-menu ed-save-menu" role="menu">
                {kinds.includes("copy") && (
                  <button type="button" role="menuitem" title={t("editor.save.copyTitle")} onClick={() => save("copy")}>
                    {t("editor.save.asCopy")}
                  </button>
                )}
                {kinds.includes("library") && (
                  <button type="button" role="menuitem" title={t("editor.save.intoLibraryTitle")} onClick={() => save("library")}>
                    {t("editor.save.intoLibrary")}
                  </button>
                )}
                <label className="it-radio">
                  <input
                    type="checkbox"
                    defaultChecked={localStorage.getItem("ov.editor.copyOnSave") === "1"}
                    onChange={(e) => localStorage.setItem("ov.editor.copyOnSave", e.target.checked ? "1" : "0")}
                  />
                  {t("editor.copyOnSave.label")}
                </label>
              </div>
            </div>
          )}
        </div>
        <button type="button" className="ed-icon" title={t("editor.close.title")} aria-label={t("editor.close.title")} onClick={() => void session.close()}>
          ✕
        </button>
      </div>
    </div>
  );
}

// The editor's Home panel: the open file, the tools one click away, the way
// back to the picture as it was before the editor first saved over it, and
// the saved macros.
import type { ReactNode } from "react";
import type { EditorMacros } from "../imagetools/EditorMacros";
import { MacroHomeSection } from "../imagetools/EditorMacros";
import { fileNameOf } from "../shell/filePaths";
import { useT } from "../shell/i18n";
import type { Picture } from "./history";

export type QuickTool = { key: string; label: string; title: string; onPick(): void };

type Props = {
  path: string;
  picture: Picture;
  quick: readonly QuickTool[];
  hasOriginal: boolean;
  busy: boolean;
  onRevert(): void;
  macros: EditorMacros;
};

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="ed-panel-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function HomePanel({ path, picture, quick, hasOriginal, busy, onRevert, macros }: Props) {
  const t = useT();
  return (
    <>
      <Section title={t("editor.home.file")}>
        <div className="ed-file-name" title={path}>
          {fileNameOf(path)}
        </div>
        <div className="ed-size">{t("editor.home.dimensions", { width: picture.width, height: picture.height })}</div>
      </Section>
      <Section title={t("editor.home.tools")}>
        <div className="ed-quick">
          {quick.map((q) => (
            <button type="button" key={q.key} title={q.title} onClick={q.onPick}>
              {q.label}
            </button>
          ))}
        </div>
      </Section>
      <Section title={t("editor.home.original")}>
        {hasOriginal ? (
          <button type="button" disabled={busy} title={t("editor.home.revertTitle")} onClick={onRevert}>
            {t("editor.home.revert")}
          </button>
        ) : (
          <p className="it-muted">{t("editor.home.noOriginal")}</p>
        )}
      </Section>
      <section className="ed-panel-section">
        <MacroHomeSection macros={macros} />
      </section>
    </>
  );
}

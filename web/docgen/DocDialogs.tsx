// The Doc view's two dialogs over its page: the list of stored how-tos and
// the picker of library captures. A click on the backdrop, Close or Esc
// closes either; clicks inside do not.
import { useEffect, type ReactNode } from "react";
import type { CaptureEntry, DocMeta } from "../shell/commands";
import { useLang, useT } from "../shell/i18n";
import { savedAt } from "./model";

function Dialog({ className, head, onClose, children }: { className: string; head: ReactNode; onClose(): void; children: ReactNode }) {
  const t = useT();
  useEffect(() => {
    // Esc closes the dialog and goes no further: the main window would take
    // it as leaving the view.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div className="docgen-backdrop" onClick={onClose}>
      <div className={`docgen-dialog ${className}`} role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <header className="docgen-dialog-head">
          {head}
          <button type="button" onClick={onClose}>
            {t("common.close")}
          </button>
        </header>
        <div className="docgen-dialog-body">{children}</div>
      </div>
    </div>
  );
}

export function ProjectsDialog(props: {
  projects: readonly DocMeta[];
  currentId: string | null;
  onOpen(meta: DocMeta): void;
  onDelete(meta: DocMeta): void;
  onOpenFolder(): void;
  onClose(): void;
}) {
  const t = useT();
  const lang = useLang();
  const head = (
    <>
      <h3>{t("docgen.action.openTitle")}</h3>
      <span className="docgen-gap" />
      <button type="button" title={t("docgen.projects.openFolderTitle")} onClick={props.onOpenFolder}>
        {t("docgen.projects.openFolder")}
      </button>
    </>
  );
  return (
    <Dialog className="docgen-projects" head={head} onClose={props.onClose}>
      {props.projects.length === 0 ? (
        <p className="docgen-muted">{t("docgen.projects.empty")}</p>
      ) : (
        <ul className="docgen-project-list">
          {props.projects.map((meta) => (
            <li key={meta.id} className={meta.id === props.currentId ? "current" : undefined}>
              <button type="button" className="docgen-project-open" title={t("docgen.projects.openThis")} onClick={() => props.onOpen(meta)}>
                <span className="docgen-project-title">{meta.title}</span>
                <span className="docgen-muted">
                  {t("docgen.projects.steps", { count: meta.stepCount })}
                  {t("docgen.projects.sep")}
                  {savedAt(meta.updatedUnixMs, lang)}
                  {meta.id === props.currentId ? t("docgen.projects.editing") : ""}
                </span>
              </button>
              <button type="button" className="docgen-danger" onClick={() => props.onDelete(meta)}>
                {t("common.delete")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

export function PickerDialog(props: {
  captures: readonly CaptureEntry[];
  previews: ReadonlyMap<string, string>;
  counts: ReadonlyMap<string, number>;
  flashing: string | null;
  onAdd(entry: CaptureEntry): void;
  onClose(): void;
}) {
  const t = useT();
  const added = [...props.counts.values()].reduce((sum, n) => sum + n, 0);
  const head = (
    <h3>
      {t("docgen.picker.head")}
      {added > 0 && <span className="docgen-added">{t("docgen.picker.added", { count: added })}</span>}
    </h3>
  );
  return (
    <Dialog className="docgen-picker" head={head} onClose={props.onClose}>
      {props.captures.length === 0 ? (
        <p className="docgen-muted">{t("docgen.picker.empty")}</p>
      ) : (
        <div className="docgen-tiles">
          {props.captures.map((entry) => {
            const count = props.counts.get(entry.path) ?? 0;
            const preview = props.previews.get(entry.path);
            const classes = ["docgen-tile", count > 0 ? "added" : "", props.flashing === entry.path ? "flash" : ""];
            return (
              <button key={entry.path} type="button" className={classes.join(" ").trim()} title={entry.file_name} onClick={() => props.onAdd(entry)}>
                {preview ? <img src={preview} alt="" /> : <span className="docgen-tile-empty" />}
                <span className="docgen-tile-add">{t("docgen.picker.add")}</span>
                {count > 0 && <span className="docgen-tile-badge">{"✓" + (count > 1 ? ` ×${count}` : "")}</span>}
              </button>
            );
          })}
        </div>
      )}
    </Dialog>
  );
}

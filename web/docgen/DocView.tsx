// The main window's How-to view: a step-by-step document made from library
// captures, with a live preview. It keeps its document at page level (the
// view may be left and shown again), autosaves it as the draft 800 ms after
// a change, stores it as a project, and exports it as HTML, as DOCX or
// through the print window.
import { useEffect, useMemo, useRef, useState } from "react";
import { dialogService, invoke, saveTargetToken } from "../shell/bridge";
import type { CaptureEntry, DocMeta } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useLang, useT, type TranslationKey } from "../shell/i18n";
import { showError } from "../shell/messageBox";
import type { ReloadingViewProps } from "../shell/viewProps";
import { confirmDialog } from "../sync/confirm";
import { PickerDialog, ProjectsDialog } from "./DocDialogs";
import { documentHtml, type FooterPos } from "./documentHtml";
import {
  PAGE_NUM_FORMATS,
  POSITIONS,
  TEMPLATES,
  docxRequestOf,
  draftOf,
  hasUnsavedChanges,
  initialState,
  longDate,
  moved,
  projectOf,
  signature,
  stateFromDraft,
  stateFromProject,
  type DocState,
  type PageStep,
} from "./model";
import "./docgen.css";

const AUTOSAVE_MS = 800;
const PREVIEW_MS = 350;
const FLASH_MS = 500;
const TILE_PREVIEW = 460;
const STEP_IMAGE = 1400;

// The document outlives the view while the page lives.
let kept: DocState | null = null;

/** Forgets the page-level document (tests, which load many pages into one module world). */
export function forgetKeptDocument(): void {
  kept = null;
}

type Picker = { captures: CaptureEntry[]; counts: Map<string, number>; flashing: string | null };

const positionKey: Record<FooterPos, TranslationKey> = { left: "docgen.opt.left", center: "docgen.opt.center", right: "docgen.opt.right" };

function fileStem(title: string): string {
  // The characters no file name may hold here or on the other systems a file travels to.
  return title.replace(/[\\/:*?"<>|]/g, "_").trim();
}

export function DocView({ reloadKey }: ReloadingViewProps) {
  const t = useT();
  const lang = useLang();
  const defaultTitle = t("docgen.doc.defaultTitle");
  const startedKept = useRef(kept !== null);
  const [doc, setDoc] = useState<DocState>(() => kept ?? initialState(defaultTitle, lang));
  const [autosave, setAutosave] = useState(startedKept.current);
  const [busy, setBusy] = useState(false);
  const [picker, setPicker] = useState<Picker | null>(null);
  const [projects, setProjects] = useState<DocMeta[] | null>(null);
  const previews = useRef(new Map<string, string>());
  const [, setPreviewCount] = useState(0);
  const docRef = useRef(doc);
  docRef.current = doc;

  useEffect(() => {
    kept = doc;
  }, [doc]);

  // The draft is read by the first view of the page's life only.
  useEffect(() => {
    if (startedKept.current) return;
    let live = true;
    invoke("docgen_draft_load")
      .then((draft) => {
        const restored = stateFromDraft(draft, defaultTitle);
        if (!live || !restored) return;
        setDoc((current) => (current.steps.length > 0 || current.currentId !== null ? current : restored));
      })
      .catch(() => {})
      .finally(() => live && setAutosave(true));
    return () => {
      live = false;
    };
    // Once, with the language the view started in.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Autosave: each change restarts the wait; leaving the view drops it.
  const armed = useRef(false);
  useEffect(() => {
    if (!autosave) return;
    if (!armed.current) {
      armed.current = true;
      return;
    }
    const timer = setTimeout(() => void invoke("docgen_draft_save", { draft: draftOf(doc) }).catch(() => {}), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [doc, autosave]);

  const today = useMemo(() => longDate(new Date(), lang), [lang]);
  const coverDate = doc.showDate ? today : null;
  const html = useMemo(
    () =>
      documentHtml({
        title: doc.title,
        accent: doc.accent,
        template: doc.template,
        coverDate,
        steps: doc.steps,
        pageNumbers: doc.pageNumbers,
        pageNumPos: doc.pageNumPos,
        pageNumFmt: doc.pageNumFmt,
        footerDate: doc.footerDate,
        footerDatePos: doc.footerDatePos,
        today,
        defaultTitle,
        emptyHint: t("docgen.doc.emptyHint"),
      }),
    [doc, coverDate, today, defaultTitle, t],
  );
  const [previewHtml, setPreviewHtml] = useState(html);
  useEffect(() => {
    const timer = setTimeout(() => setPreviewHtml(html), PREVIEW_MS);
    return () => clearTimeout(timer);
  }, [html]);

  // The preview keeps where the user scrolled it across its reloads.
  const frame = useRef<HTMLIFrameElement>(null);
  const scrolled = useRef(0);
  const onFrameLoad = () => {
    const view = frame.current?.contentWindow;
    if (!view) return;
    view.scrollTo(0, scrolled.current);
    view.addEventListener("scroll", () => (scrolled.current = view.scrollY), { passive: true });
  };

  const change = (patch: Partial<DocState>) => setDoc((d) => ({ ...d, ...patch }));
  const changeStep = (id: number, patch: Partial<PageStep>) =>
    setDoc((d) => ({ ...d, steps: d.steps.map((s) => (s.id === id ? { ...s, ...patch } : s)) }));

  // ---- adding steps ------------------------------------------------------

  const listCaptures = () =>
    invoke("list_captures").then(
      (captures) => {
        setPicker((p) => p && { ...p, captures });
        for (const entry of captures) {
          if (previews.current.has(entry.path)) continue;
          invoke("get_thumbnail", { path: entry.path, maxSize: TILE_PREVIEW }).then(
            (url) => {
              previews.current.set(entry.path, url);
              setPreviewCount((n) => n + 1);
            },
            () => {},
          );
        }
      },
      (error) => console.error("list_captures failed:", error),
    );

  const openPicker = () => {
    setPicker({ captures: [], counts: new Map(), flashing: null });
    void listCaptures();
  };

  const pickerOpen = picker !== null;
  useEffect(() => {
    if (pickerOpen) void listCaptures();
    // Again only when the library changed while the picker is open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reloadKey]);

  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const addStep = (entry: CaptureEntry) => {
    invoke("get_thumbnail", { path: entry.path, maxSize: STEP_IMAGE }).then(
      (img) => {
        setDoc((d) => ({
          ...d,
          steps: [...d.steps, { id: d.nextId, path: entry.path, fileName: entry.file_name, title: "", desc: "", img }],
          nextId: d.nextId + 1,
        }));
        setPicker((p) => p && { ...p, counts: new Map(p.counts).set(entry.path, (p.counts.get(entry.path) ?? 0) + 1), flashing: entry.path });
        clearTimeout(flashTimer.current);
        flashTimer.current = setTimeout(() => setPicker((p) => p && { ...p, flashing: null }), FLASH_MS);
      },
      (error) => console.error("add step failed:", error),
    );
  };

  // ---- the document's commands --------------------------------------------

  const failed = (key: TranslationKey, prefix: string, error: unknown) => {
    console.error(prefix, error);
    void showError(t(key, { error: errorText(error) }));
  };

  const withBusy = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const dirty = hasUnsavedChanges(doc, defaultTitle);

  const save = () => {
    if (doc.steps.length === 0) return void showError(t("docgen.alert.needImagesSave"));
    const pressed = doc;
    return withBusy(async () => {
      try {
        const meta = await invoke("save_project", { id: pressed.currentId, project: projectOf(pressed), nowUnixMs: Date.now() });
        setDoc((d) => ({ ...d, currentId: meta.id, savedSig: signature(pressed) }));
      } catch (error) {
        failed("docgen.alert.saveFailed", "save project failed:", error);
      }
    });
  };

  const newDocument = async () => {
    if (dirty) {
      const sure = await confirmDialog(t("docgen.confirm.newBody"), {
        title: t("docgen.confirm.newTitle"),
        okLabel: t("docgen.action.new"),
        cancelLabel: t("common.cancel"),
        destructive: false,
      });
      if (!sure) return;
    }
    setDoc(initialState(defaultTitle, lang));
  };

  const listOpen = useRef(false);
  const openList = () => {
    listOpen.current = true;
    setProjects([]);
    invoke("list_documents").then(
      (list) => listOpen.current && setProjects(list),
      (error) => console.error("list_documents failed:", error),
    );
  };
  const closeList = () => {
    listOpen.current = false;
    setProjects(null);
  };

  const openProject = async (meta: DocMeta) => {
    if (hasUnsavedChanges(docRef.current, defaultTitle)) {
      const sure = await confirmDialog(t("docgen.confirm.openBody"), {
        title: t("docgen.confirm.openTitle"),
        okLabel: t("common.open"),
        cancelLabel: t("common.cancel"),
        destructive: false,
      });
      if (!sure) return;
    }
    await withBusy(async () => {
      try {
        const project = await invoke("load_project", { id: meta.id });
        setDoc((d) => stateFromProject(project, meta.id, d.nextId, defaultTitle));
        closeList();
      } catch (error) {
        failed("docgen.alert.openFailed", "open project failed:", error);
      }
    });
  };

  const deleteProject = async (meta: DocMeta) => {
    const sure = await confirmDialog(t("docgen.confirm.deleteBody", { name: meta.title }), {
      title: t("docgen.confirm.deleteTitle"),
      okLabel: t("common.delete"),
      cancelLabel: t("common.cancel"),
      destructive: true,
    });
    if (!sure) return;
    try {
      await invoke("delete_project", { id: meta.id });
      setProjects((list) => list && list.filter((m) => m.id !== meta.id));
      setDoc((d) => (d.currentId === meta.id ? { ...d, currentId: null, savedSig: "" } : d));
    } catch (error) {
      failed("docgen.alert.deleteFailed", "delete project failed:", error);
    }
  };

  const shownTitle = doc.title === "" ? defaultTitle : doc.title;

  const exportAs = async (extension: "html" | "docx") => {
    if (doc.steps.length === 0) return void showError(t("docgen.alert.needImages"));
    const current = doc;
    await withBusy(async () => {
      const path = await dialogService
        .save({
          defaultPath: `${fileStem(shownTitle) || fileStem(defaultTitle)}.${extension}`,
          filters: [{ name: extension === "html" ? "HTML" : "Word", extensions: [extension] }],
        })
        .catch(() => null);
      if (!path) return;
      const token = saveTargetToken(path) ?? null;
      try {
        if (extension === "html") await invoke("save_document", { path, content: html, token });
        else await invoke("save_docx", { path, doc: docxRequestOf(current, coverDate, today), token });
      } catch (error) {
        if (extension === "html") failed("docgen.alert.exportHtmlFailed", "export HTML failed:", error);
        else failed("docgen.alert.exportDocxFailed", "export DOCX failed:", error);
      }
    });
  };

  const print = () => {
    if (doc.steps.length === 0) return void showError(t("docgen.alert.needImages"));
    return withBusy(async () => {
      try {
        await invoke("open_print_window", { html, title: shownTitle });
      } catch (error) {
        failed("docgen.alert.exportPdfFailed", "open print window failed:", error);
      }
    });
  };

  // ---- the page ----------------------------------------------------------

  const statusTitle = doc.title.trim() === "" ? t("docgen.status.untitled") : doc.title.trim();
  return (
    <div className="docgen-view">
      <div className="docgen-editor">
        <div className="docgen-settings">
          <input
            className="docgen-title"
            value={doc.title}
            placeholder={t("docgen.title.placeholder")}
            aria-label={t("docgen.title.placeholder")}
            onChange={(e) => change({ title: e.target.value })}
          />
          <div className="docgen-options">
            <label>
              {t("docgen.opt.template")}
              <select value={doc.template} onChange={(e) => change({ template: e.target.value })}>
                {TEMPLATES.map((name) => (
                  <option key={name} value={name}>
                    {t(`docgen.template.${name}`)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t("docgen.opt.accent")}
              <input type="color" value={doc.accent} onChange={(e) => change({ accent: e.target.value })} />
            </label>
            <label title={t("docgen.opt.coverDateTitle")}>
              <input type="checkbox" checked={doc.showDate} onChange={(e) => change({ showDate: e.target.checked })} />
              {t("docgen.opt.coverDate")}
            </label>
            <label title={t("docgen.opt.pageNumbersTitle")}>
              <input type="checkbox" checked={doc.pageNumbers} onChange={(e) => change({ pageNumbers: e.target.checked })} />
              {t("docgen.opt.pageNumbers")}
            </label>
            {doc.pageNumbers && (
              <>
                <PositionSelect label={t("docgen.opt.position")} value={doc.pageNumPos} onChange={(pageNumPos) => change({ pageNumPos })} />
                <label>
                  {t("docgen.opt.format")}
                  <select value={doc.pageNumFmt} onChange={(e) => change({ pageNumFmt: e.target.value as DocState["pageNumFmt"] })}>
                    {PAGE_NUM_FORMATS.map((format) => (
                      <option key={format} value={format}>
                        {t(`docgen.pageNum.${format}`)}
                      </option>
                    ))}
                  </select>
                </label>
              </>
            )}
            <label title={t("docgen.opt.footerDateTitle")}>
              <input type="checkbox" checked={doc.footerDate} onChange={(e) => change({ footerDate: e.target.checked })} />
              {t("docgen.opt.footerDate")}
            </label>
            {doc.footerDate && (
              <PositionSelect label={t("docgen.opt.datePosition")} value={doc.footerDatePos} onChange={(footerDatePos) => change({ footerDatePos })} />
            )}
          </div>
        </div>
        <div className="docgen-actions">
          <button type="button" className="primary" onClick={openPicker}>
            {t("docgen.action.addImages")}
          </button>
          <button type="button" title={t("docgen.action.saveTitle")} disabled={busy} onClick={() => void save()}>
            {t("common.save")}
            {/* Its room is kept when clean, so the row does not move when it shows. */}
            <span className={dirty ? "docgen-dirty" : "docgen-dirty clean"} aria-hidden={!dirty}>
              ●
            </span>
          </button>
          <button type="button" title={t("docgen.action.openTitle")} disabled={busy} onClick={openList}>
            {t("common.open")}
          </button>
          <button type="button" title={t("docgen.action.newTitle")} onClick={() => void newDocument()}>
            {t("docgen.action.new")}
          </button>
          <span className="docgen-exports">
          <button type="button" title={t("docgen.action.exportHtmlTitle")} disabled={busy} onClick={() => void exportAs("html")}>
            {t("docgen.action.exportHtml")}
          </button>
          <button type="button" title={t("docgen.action.exportDocxTitle")} disabled={busy} onClick={() => void exportAs("docx")}>
            {t("docgen.action.exportDocx")}
          </button>
          <button type="button" title={t("docgen.action.exportPdfTitle")} disabled={busy} onClick={() => void print()}>
            {t("docgen.action.exportPdf")}
          </button>
          </span>
        </div>
        <div className="docgen-status" role="status">
          {doc.currentId !== null ? (
            <>
              {t("docgen.status.label")} <strong>{statusTitle}</strong>
              {t(dirty ? "docgen.status.dirty" : "docgen.status.clean")}
            </>
          ) : (
            <span className="docgen-muted">{t("docgen.status.draft")}</span>
          )}
        </div>
        <ol className="docgen-steps">
          {doc.steps.length === 0 && <p className="docgen-muted docgen-steps-empty">{t("docgen.steps.empty")}</p>}
          {doc.steps.map((step, index) => (
            <li key={step.id} className="docgen-step">
              <span className="docgen-step-num">{index + 1}</span>
              <img className="docgen-step-img" src={step.img} alt="" />
              <div className="docgen-step-fields">
                <input
                  value={step.title}
                  placeholder={t("docgen.step.titlePlaceholder")}
                  aria-label={t("docgen.step.titlePlaceholder")}
                  onChange={(e) => changeStep(step.id, { title: e.target.value })}
                />
                <textarea
                  rows={2}
                  value={step.desc}
                  placeholder={t("docgen.step.descPlaceholder")}
                  aria-label={t("docgen.step.descPlaceholder")}
                  onChange={(e) => changeStep(step.id, { desc: e.target.value })}
                />
              </div>
              <div className="docgen-step-buttons">
                <button type="button" title={t("docgen.step.moveUp")} aria-label={t("docgen.step.moveUp")} disabled={index === 0} onClick={() => change({ steps: moved(doc.steps, index, -1) })}>
                  <StrokeIcon d="M4 10l4-4 4 4" />
                </button>
                <button
                  type="button"
                  title={t("docgen.step.moveDown")}
                  aria-label={t("docgen.step.moveDown")}
                  disabled={index === doc.steps.length - 1}
                  onClick={() => change({ steps: moved(doc.steps, index, 1) })}
                >
                  <StrokeIcon d="M4 6l4 4 4-4" />
                </button>
                <button type="button" className="docgen-step-delete" title={t("common.delete")} aria-label={t("common.delete")} onClick={() => change({ steps: doc.steps.filter((s) => s.id !== step.id) })}>
                  <StrokeIcon d="M4 4l8 8M12 4l-8 8" />
                </button>
              </div>
            </li>
          ))}
        </ol>
      </div>
      <div className="docgen-preview">
        <iframe ref={frame} title={t("docgen.preview.title")} sandbox="allow-same-origin" srcDoc={previewHtml} onLoad={onFrameLoad} />
      </div>
      {projects !== null && (
        <ProjectsDialog
          projects={projects}
          currentId={doc.currentId}
          onOpen={(meta) => void openProject(meta)}
          onDelete={(meta) => void deleteProject(meta)}
          onOpenFolder={() => void invoke("open_documents_dir").catch((error) => console.error("open documents dir failed:", error))}
          onClose={closeList}
        />
      )}
      {picker !== null && (
        <PickerDialog
          captures={picker.captures}
          previews={previews.current}
          counts={picker.counts}
          flashing={picker.flashing}
          onAdd={addStep}
          onClose={() => setPicker(null)}
        />
      )}
    </div>
  );
}

function PositionSelect({ label, value, onChange }: { label: string; value: FooterPos; onChange(pos: FooterPos): void }) {
  const t = useT();
  return (
    <label>
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value as FooterPos)}>
        {POSITIONS.map((pos) => (
          <option key={pos} value={pos}>
            {t(positionKey[pos])}
          </option>
        ))}
      </select>
    </label>
  );
}

function StrokeIcon({ d }: { d: string }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

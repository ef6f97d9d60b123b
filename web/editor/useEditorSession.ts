// One image in the editor, from its opening to its save: the picture as the
// back end decodes it, the line of edits, the guards the main window and the
// tray's quit ask, saving by origin with the original kept and the project
// stored, deleting with undo, and the moves to another image.
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { askOnce } from "../shell/askOnce";
import { invoke } from "../shell/bridge";
import { errorText } from "../shell/errorText";
import { fileNameOf } from "../shell/filePaths";
import type { Translate, TranslationKey } from "../shell/i18n";
import { showError } from "../shell/messageBox";
import { EditorGuardsContext, type ImageEditorProps } from "../shell/viewProps";
import { createEditorGuards } from "./guards";
import {
  canRedo,
  canUndo,
  currentStep,
  markSaved,
  pushStep,
  redoStep,
  startHistory,
  undoStep,
  unsaved,
  type Change,
  type History,
  type Picture,
  type Step,
} from "./history";
import { projectText, readProject } from "./project";
import { loadImage } from "./raster";
import { saveArgs, type SaveKind } from "./saving";
import { afterRemoval, neighbour } from "./stepping";

export type Phase = "loading" | "error" | "ready";

/** A deletion the user may still take back, kept across the move to the next image. */
export type Deletion = { batchId: number; name: string; at: number };

// Page-wide: every opening of an image in the editor, and the last deletion.
let openings = 0;
let lastDeletion: Deletion | null = null;

export const COPY_ON_SAVE_KEY = "ov.editor.copyOnSave";

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

export type EditorSession = {
  phase: Phase;
  error: string | null;
  step: Step | null;
  canUndo: boolean;
  canRedo: boolean;
  unsaved: boolean;
  /** The text of the operation under way (a heal, an adjustment), or null. */
  busy: string | null;
  saving: boolean;
  hasOriginal: boolean;
  deletion: Deletion | null;
  apply(change: Change): void;
  undo(): void;
  redo(): void;
  /**
   * Runs one operation (`tag` names it in the diagnostic log) over the current
   * step; its change becomes a step, a failure a message box.
   */
  run(tag: string, label: string, failure: TranslationKey, work: (step: Step) => Promise<Change | null>): Promise<void>;
  save(kind: SaveKind): Promise<void>;
  close(): Promise<void>;
  stepTo(delta: number): Promise<void>;
  replaceWith(paths: string[]): Promise<void>;
  remove(): Promise<void>;
  undoDeletion(): Promise<void>;
  revertToOriginal(): Promise<void>;
};

async function openPicture(props: ImageEditorProps): Promise<{ history: History; original: Picture; hasOriginal: boolean }> {
  const opened = await invoke("open_editor_image", { path: props.path, openToken: props.openToken });
  const original: Picture = { url: opened.url, width: opened.width, height: opened.height };
  const imagePath = props.path;
  // Stale backups go before anything is offered; none of these may keep the image from opening.
  await invoke("validate_original_backup", { imagePath }).catch(() => null);
  const [project, backup] = await Promise.all([
    invoke("load_edit_project", { imagePath }).catch(() => null),
    invoke("get_original", { imagePath }).catch(() => null),
  ]);
  const resumed = project ? readProject(project.project) : null;
  const history =
    project && resumed
      ? startHistory(
          { url: project.base, width: resumed.width ?? original.width, height: resumed.height ?? original.height },
          resumed.annotations,
          resumed.angle,
        )
      : startHistory(original);
  return { history, original, hasOriginal: typeof backup === "string" && backup !== "" };
}

export function useEditorSession(props: ImageEditorProps, t: Translate): EditorSession {
  const [phase, setPhase] = useState<Phase>("loading");
  const [error, setError] = useState<string | null>(null);
  const [history, setHistoryState] = useState<History | null>(null);
  const [hasOriginal, setHasOriginal] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [deletion, setDeletion] = useState<Deletion | null>(() =>
    lastDeletion && Date.now() - lastDeletion.at < DELETION_UNDO_MS ? lastDeletion : null,
  );

  // What the guards and the long-lived handlers read: always the newest.
  const historyRef = useRef<History | null>(null);
  const phaseRef = useRef<Phase>("loading");
  const savingRef = useRef<Promise<boolean> | null>(null);
  const originalRef = useRef<Picture | null>(null);
  const busyRef = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;

  const setHistory = useCallback((next: History | null) => {
    historyRef.current = next;
    setHistoryState(next);
  }, []);
  const update = useCallback(
    (change: (h: History) => History) => {
      if (historyRef.current) setHistory(change(historyRef.current));
    },
    [setHistory],
  );

  useEffect(() => {
    let live = true;
    openings += 1;
    phaseRef.current = "loading";
    openPicture(props).then(
      (opened) => {
        if (!live) return;
        originalRef.current = opened.original;
        setHistory(opened.history);
        log(`[editor] opened ${opened.original.width}x${opened.original.height}`);
        setHasOriginal(opened.hasOriginal);
        phaseRef.current = "ready";
        setPhase("ready");
      },
      (e) => {
        if (!live) return;
        phaseRef.current = "error";
        setError(errorText(e));
        setPhase("error");
      },
    );
    return () => {
      live = false;
    };
    // One opening per mounted image; the main window mounts a new editor for another path.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const guards = useMemo(
    () =>
      createEditorGuards({
        loaded: () => phaseRef.current === "ready",
        unsaved: () => (historyRef.current ? unsaved(historyRef.current) : false),
        saving: () => savingRef.current,
        opened: () => openings,
        ask: (reason) =>
          askOnce(t(reason === "quit" ? "editor.msg.unsavedConfirmQuit" : "editor.msg.unsavedConfirmLeave"), {
            okLabel: t("editor.msg.discard"),
            cancelLabel: t("common.cancel"),
            destructive: true,
          }),
      }),
    [t],
  );
  const registry = useContext(EditorGuardsContext);
  useEffect(() => {
    registry.setLeaveGuard(guards.leave);
    registry.setQuitGuard(guards.quit);
    return () => {
      registry.setLeaveGuard(null);
      registry.setQuitGuard(null);
    };
  }, [registry, guards]);

  const run = useCallback<EditorSession["run"]>(
    async (tag, label, failure, work) => {
      const h = historyRef.current;
      if (!h || busyRef.current) return;
      busyRef.current = true;
      setBusy(label);
      try {
        const change = await work(currentStep(h));
        // An edit made meanwhile (an undo) wins over a result computed from the step before it.
        if (change && historyRef.current && currentStep(historyRef.current).id === currentStep(h).id) {
          update((now) => pushStep(now, change));
          log(`[editor] ${tag} applied`);
        }
      } catch (e) {
        void showError(t(failure, { err: errorText(e) }));
      } finally {
        busyRef.current = false;
        setBusy(null);
      }
    },
    [t, update],
  );

  const save = useCallback(
    async (kind: SaveKind) => {
      const h = historyRef.current;
      if (!h || savingRef.current || busyRef.current) return;
      const step = currentStep(h);
      const p = propsRef.current;
      let finished: (saved: boolean) => void = () => {};
      savingRef.current = new Promise<boolean>((resolve) => (finished = resolve));
      setSaving(true);
      let saved: string;
      try {
        saved = await invoke("save_edited_image", saveArgs(kind, p, step.picture.url));
      } catch (e) {
        savingRef.current = null;
        finished(false);
        setSaving(false);
        void showError(t("editor.msg.saveFailed", { err: errorText(e) }));
        return;
      }
      if (historyRef.current && currentStep(historyRef.current).id === step.id) setHistory(markSaved(historyRef.current));
      savingRef.current = null;
      finished(true);
      setSaving(false);
      // The backup keeps the picture as it was before the editor first wrote
      // it; the project keeps what lies over the picture, or goes.
      const imagePath = saved;
      const followUps: Promise<unknown>[] = [
        invoke("ensure_original_backup", { imagePath, originalPng: originalRef.current?.url ?? step.picture.url }),
        step.annotations.length > 0
          ? invoke("save_edit_project", { imagePath, basePng: step.picture.url, project: projectText(step) })
          : invoke("delete_edit_project", { imagePath }),
      ];
      if (localStorage.getItem(COPY_ON_SAVE_KEY) === "1")
        followUps.push(invoke("copy_png_data_url_to_clipboard", { base64Png: "", filePath: saved }));
      await Promise.allSettled(followUps);
      log(`[editor] saved kind=${kind}`);
      p.onSaved(saved);
    },
    [setHistory, t],
  );

  const close = useCallback(async () => {
    if (await guards.leave()) propsRef.current.onClose();
  }, [guards]);

  const stepTo = useCallback(
    async (delta: number) => {
      const p = propsRef.current;
      const next = neighbour(p.siblings, p.path, delta);
      if (next && (await guards.leave())) p.onOpen(next);
    },
    [guards],
  );

  const replaceWith = useCallback(
    async (paths: string[]) => {
      if (paths.length > 0 && (await guards.leave())) propsRef.current.onReplaceExternal(paths);
    },
    [guards],
  );

  const remove = useCallback(async () => {
    const p = propsRef.current;
    if (p.removal === "none") return;
    if (phaseRef.current === "ready" && !(await guards.leave())) return;
    const next = afterRemoval(p.siblings, p.path);
    if (p.removal === "library") {
      try {
        const result = await invoke("delete_capture", { path: p.path });
        if (result.count === 0) throw result.error || t("common.notFound");
        lastDeletion = { batchId: result.batch_id, name: fileNameOf(p.path), at: Date.now() };
      } catch (e) {
        void showError(t("library.error.deleteFailed", { error: errorText(e) }));
        return;
      }
    }
    p.onDelete(p.path);
    if (next) p.onOpen(next);
    else p.onClose();
  }, [guards, t]);

  const undoDeletion = useCallback(async () => {
    const taken = lastDeletion;
    lastDeletion = null;
    setDeletion(null);
    if (!taken) return;
    try {
      await invoke("restore_batch", { batchId: taken.batchId });
    } catch (e) {
      void showError(t("library.error.undoFailed", { error: errorText(e) }));
    }
  }, [t]);

  // The undo offer of a deletion stays a few seconds, in this image or the next.
  useEffect(() => {
    if (!deletion) return;
    const timer = setTimeout(() => {
      if (lastDeletion === deletion) lastDeletion = null;
      setDeletion(null);
    }, Math.max(0, deletion.at + DELETION_UNDO_MS - Date.now()));
    return () => clearTimeout(timer);
  }, [deletion]);

  const revertToOriginal = useCallback(
    () =>
      run("revert", t("common.loading"), "editor.msg.revertFailed", async () => {
        const url = await invoke("get_original", { imagePath: propsRef.current.path });
        if (!url) throw t("editor.home.noOriginal");
        const image = await loadImage(url);
        return { picture: { url, width: image.naturalWidth, height: image.naturalHeight }, annotations: [], angle: 0 };
      }),
    [run, t],
  );

  const step = history ? currentStep(history) : null;
  return {
    phase,
    error,
    step,
    canUndo: history ? canUndo(history) : false,
    canRedo: history ? canRedo(history) : false,
    unsaved: history ? unsaved(history) : false,
    busy,
    saving,
    hasOriginal,
    deletion,
    apply: (change) => update((h) => pushStep(h, change)),
    undo: () => !busyRef.current && update(undoStep),
    redo: () => !busyRef.current && update(redoStep),
    run,
    save,
    close,
    stepTo,
    replaceWith,
    remove,
    undoDeletion,
    revertToOriginal,
  };
}

export const DELETION_UNDO_MS = 6000;

// The main window's one-line notices: the notice strip (one text at a time),
// the recordings it can point at, the undo toast and the recording-save
// progress toast.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import type { TranslationKey } from "../shell/i18n";

export const UNDO_TOAST_MS = 3000;
/** How long a notice that only reports a success stays in the strip. */
export const PASSING_NOTICE_MS = 6000;

export type SavedRecording = { text: string; path: string };

export type NoticeState = {
  strip: string | null;
  /** The strip's text while it is a passing one, shown low where it covers no view's search box. */
  passing?: string | null;
  /** The last notice about a recording whose data was kept aside. */
  kept: string | null;
  saved: SavedRecording | null;
};

type SaveId = string | number;
/** Percent per save in progress; null while the percent is unknown. */
export type SaveProgress = { percent: Map<SaveId, number | null>; closed: SaveId[] };

export type RecoveryEntry = { kind: string; name: string; path: string };

type Translate = (key: TranslationKey, params?: Record<string, unknown>) => string;

/** `video_recovery_notices` answers [kind, name, path] triples; records are accepted too. */
export function recoveryEntries(value: unknown): RecoveryEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    if (Array.isArray(entry)) return { kind: String(entry[0] ?? ""), name: String(entry[1] ?? ""), path: String(entry[2] ?? "") };
    const record = (entry ?? {}) as Record<string, unknown>;
    return { kind: String(record.kind ?? ""), name: String(record.name ?? ""), path: String(record.path ?? "") };
  });
}

export function recoveryNoticeKey(kind: string): TranslationKey {
  switch (kind) {
    case "recovered":
      return "app.capture.videoRecovered";
    case "retry":
      return "app.capture.videoRecoverRetry";
    case "kept":
      return "app.capture.videoRecoverKept";
    default:
      return "app.capture.videoRecoverLost";
  }
}

/** The save whose toast shows: the lowest id the user has not closed. */
export function visibleSave(progress: SaveProgress): { id: SaveId; percent: number | null } | null {
  const open = [...progress.percent.keys()].filter((id) => !progress.closed.includes(id));
  if (open.length === 0) return null;
  open.sort((a, b) => (typeof a === "number" && typeof b === "number" ? a - b : String(a).localeCompare(String(b))));
  return { id: open[0], percent: progress.percent.get(open[0]) ?? null };
}

export function useNotices(t: Translate, bumpReload: () => void) {
  const [notices, setNotices] = useState<NoticeState>({ strip: null, kept: null, saved: null });
  const [undo, setUndo] = useState<string | null>(null);
  const [progress, setProgress] = useState<SaveProgress>({ percent: new Map(), closed: [] });
  const translate = useRef(t);
  translate.current = t;

  useEffect(() => {
    if (undo === null) return;
    const timer = setTimeout(() => setUndo(null), UNDO_TOAST_MS);
    return () => clearTimeout(timer);
  }, [undo]);

  const show = useCallback((text: string) => setNotices((n) => ({ ...n, strip: text })), []);
  const showKey = useCallback(
    (key: TranslationKey, params?: Record<string, unknown>) => show(translate.current(key, params)),
    [show],
  );
  // A success needs no answer: its notice leaves by itself, unless another
  // took its place meanwhile, rather than covering the views' top bars until OK.
  const passing = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (passing.current && clearTimeout(passing.current)), []);
  const showPassing = useCallback(
    (key: TranslationKey, params?: Record<string, unknown>) => {
      const text = translate.current(key, params);
      setNotices((n) => ({ ...n, strip: text, passing: text }));
      if (passing.current) clearTimeout(passing.current);
      passing.current = setTimeout(() => setNotices((n) => (n.strip === text ? { ...n, strip: null } : n)), PASSING_NOTICE_MS);
    },
    [],
  );
  const showSaved = useCallback(
    (text: string, path: string) => {
      bumpReload();
      setNotices((n) => ({ ...n, strip: text, saved: { text, path } }));
    },
    [bumpReload],
  );
  const showRecovery = useCallback(
    (entries: RecoveryEntry[]) => {
      for (const entry of entries) {
        if (entry.kind === "recovered" && entry.path) {
          showSaved(translate.current("app.capture.videoRecovered"), entry.path);
          continue;
        }
        const text = translate.current(recoveryNoticeKey(entry.kind), { name: entry.name });
        setNotices((n) => ({ ...n, strip: text, kept: entry.kind === "kept" ? text : n.kept }));
      }
    },
    [showSaved],
  );
  const fetchRecovery = useCallback(() => {
    invoke("video_recovery_notices").then(
      (value) => showRecovery(recoveryEntries(value)),
      () => {},
    );
  }, [showRecovery]);

  const openKeptFolder = useCallback(() => {
    void invoke("video_open_kept_folder").catch(() => {});
    setNotices((n) => ({ ...n, strip: null, kept: null }));
  }, []);
  const openSaved = useCallback((path: string) => {
    void invoke("open_video_editor", { path, mode: "later" }).catch(() => {});
    setNotices((n) => ({ ...n, strip: null, saved: null }));
  }, []);
  const dismiss = useCallback(() => setNotices({ strip: null, kept: null, saved: null }), []);

  const saveProgress = useCallback((payload: unknown) => {
    const { id, percent, done } = (payload ?? {}) as { id?: SaveId; percent?: unknown; done?: boolean };
    if (id === undefined || id === null) return;
    setProgress((p) => {
      const next = new Map(p.percent);
      if (done) {
        next.delete(id);
        return { percent: next, closed: p.closed.filter((c) => c !== id) };
      }
      next.set(id, typeof percent === "number" && Number.isFinite(percent) ? percent : null);
      return { percent: next, closed: p.closed };
    });
  }, []);
  const closeSave = useCallback(
    (id: SaveId) => setProgress((p) => ({ percent: p.percent, closed: [...p.closed, id] })),
    [],
  );

  return {
    notices,
    undo,
    progress,
    show,
    showKey,
    showPassing,
    showSaved,
    fetchRecovery,
    openKeptFolder,
    openSaved,
    dismiss,
    showUndo: setUndo,
    saveProgress,
    closeSave,
  };
}

export type Notices = ReturnType<typeof useNotices>;

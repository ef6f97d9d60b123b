import { useState } from "react";
import { invoke } from "../shell/bridge";
import { errorText } from "../shell/errorText";
import type { Translate } from "../shell/i18n";
import { FPS_FIELD, isCanceled, MIN_KEPT_MS, noticeAfterSave, normalizeField, totalLength, WIDTH_FIELD, type SaveResult } from "./model";
import type { EditRanges } from "./useEditRanges";
import type { ExportJob } from "./useExportJob";
import type { StatusLine } from "./useStatusLine";

interface SavesInput {
  path: string;
  ready: boolean;
  audio: number[];
  edits: EditRanges;
  job: ExportJob;
  status: StatusLine;
  pause: () => void;
  t: Translate;
  onClose: () => void;
}

/**
 * The saves: an MP4 of the selection (a trim) or of the kept pieces (a cut),
 * a GIF or WebP at the fields' frame rate and width, and closing, which
 * cancels a job under way. A cancelled job shows nothing; a failed one its text.
 */
export function useSaves({ path, ready, audio, edits, job, status, pause, t, onClose }: SavesInput) {
  const [fpsText, setFpsText] = useState("10");
  const [widthText, setWidthText] = useState("720");
  const { busy } = job;
  const { edited, kept, sel } = edits;

  const keptEnough = () => {
    if (edited && totalLength(kept) < MIN_KEPT_MS) {
      status.setError(t("misc.video.keepTooShort"));
      return false;
    }
    return true;
  };
  const segments = () => kept.map((k) => ({ startMs: k.start, endMs: k.end }));
  const failed = (failure: unknown) => {
    const text = errorText(failure);
    if (!isCanceled(text)) status.setError(text);
  };
  const saveMp4 = async () => {
    if (busy || !ready || !keptEnough()) return;
    pause();
    job.setBusy("mp4");
    status.clearResults();
    try {
      const requested = edited ? kept : Math.round(sel.start);
      const result: SaveResult = edited
        ? await invoke("video_cut", { src: path, segments: segments(), audioTracks: audio })
        : await invoke("video_trim", { src: path, startMs: Math.round(sel.start), endMs: Math.round(sel.end), audioTracks: audio });
      status.setDone({ path: result.path, kind: "mp4" });
      status.setNotice(noticeAfterSave(result, requested));
    } catch (failure) {
      failed(failure);
    } finally {
      job.setBusy(null);
    }
  };
  const exportAnimation = async (kind: "gif" | "webp") => {
    if (busy || !ready || !keptEnough()) return;
    job.setBusy(kind);
    status.clearResults();
    job.setProgress(0);
    const fps = normalizeField(fpsText, FPS_FIELD);
    const maxWidth = normalizeField(widthText, WIDTH_FIELD);
    setFpsText(String(fps));
    setWidthText(String(maxWidth));
    const range = edited ? { segments: segments() } : { startMs: Math.round(sel.start), endMs: Math.round(sel.end) };
    try {
      const args = { src: path, ...range, fps, maxWidth };
      const saved = kind === "gif" ? await invoke("video_export_gif", args) : await invoke("video_export_webp", args);
      status.setDone({ path: saved, kind });
      job.setProgress(100);
    } catch (failure) {
      failed(failure);
    } finally {
      job.setBusy(null);
    }
  };
  const close = () => {
    if (busy) {
      job.cancel();
      job.busyRef.current = null; // cancelled once, not again as the editor goes
    }
    onClose();
  };
  return { fpsText, setFpsText, widthText, setWidthText, saveMp4, exportAnimation, close };
}

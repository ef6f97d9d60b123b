import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dialogService, dragService, invoke, listen, mediaFileSrc } from "../shell/bridge";
import type { VideoProbe } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT, type TranslationKey } from "../shell/i18n";
import {
  emptyHistory,
  fileNameOf,
  formatTime,
  FPS_FIELD,
  FPS_PRESETS,
  frameStepMs,
  hitHandle,
  isCanceled,
  keptSegments,
  markers,
  mergeRange,
  MIN_KEPT_MS,
  moveHandle,
  nextMarker,
  noticeAfterSave,
  normalizeField,
  offeredTracks,
  playbackStep,
  playStartsOver,
  progressPercent,
  record,
  removedGaps,
  seconds1,
  selectionRange,
  step,
  timeAt,
  totalLength,
  untouched,
  WIDTH_FIELD,
  widthPresets,
  type Handle,
  type History,
  type Notice,
  type Range,
  type SaveResult,
  type Snapshot,
} from "./model";
import { chromeSize, previewMaxHeight } from "./fitting";
import { Timeline } from "./Timeline";
import type { EditorTarget } from "./target";

type JobKind = "mp4" | "gif" | "webp";

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});
// How long a playing preview's clock may stand still before the play counts as stalled.
const stallMs = 4000;
// How long a preview with sound may stand paused at a place it went to
// before a play from there loads it afresh (see `play`).
const standingMs = 1000;

/** The largest file the preview reads into memory to play. */

const TEXT_INPUTS = new Set(["text", "number", "search", "url", "email", "tel", "password"]);
function typingInto(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type);
  return element instanceof HTMLElement && element.isContentEditable;
}

interface Props {
  target: EditorTarget;
  initialError: string;
  onClose: () => void;
  onDelete: () => void;
}

/** One opened video: preview, timeline, keeps and cuts, audio, the GIF/WebP fields, saves and file actions. */
export function VideoEditor({ target, initialError, onClose, onDelete }: Props) {
  const t = useT();
  const path = target.path;
  const [probe, setProbe] = useState<VideoProbe | null>(null);
  // The sentence saying why the file cannot be opened; it takes the player's place.
  const [openError, setOpenError] = useState("");
  const [thumb, setThumb] = useState("");
  const [sel, setSel] = useState<Range>({ start: 0, end: 0 });
  const [active, setActive] = useState<Handle>("start");
  const [keeps, setKeeps] = useState<Range[]>([]);
  const [cuts, setCuts] = useState<Range[]>([]);
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(false);
  const [volume, setVolume] = useState(100);
  const [fallback, setFallback] = useState(false);
  const [frameUrl, setFrameUrl] = useState("");
  const [audio, setAudio] = useState<number[]>([0]);
  const [fpsText, setFpsText] = useState("10");
  const [widthText, setWidthText] = useState("720");
  const [busy, setBusy] = useState<JobKind | null>(null);
  const [progress, setProgress] = useState(0);
  const [done, setDone] = useState<{ path: string; kind: JobKind } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [error, setError] = useState(initialError);
  const [toast, setToast] = useState("");
  const [statusHovered, setStatusHovered] = useState(false);
  const history = useRef<History>(emptyHistory());
  const holding = useRef(false); // a handle dragged or nudged: settles on release
  const video = useRef<HTMLVideoElement | null>(null);
  const card = useRef<HTMLDivElement | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  const previewArea = useRef<HTMLDivElement | null>(null);
  const handleRefs = { start: useRef<HTMLButtonElement | null>(null), end: useRef<HTMLButtonElement | null>(null) };
  const drag = useRef<{ kind: Handle | "seek"; wasPlaying: boolean } | null>(null);
  const reloads = useRef({ count: 0, metadataOnce: false, pending: null as null | { at: number; play: boolean } });
  // When the element last went to a place while paused, if it has not
  // played since.
  const placedPaused = useRef<number | null>(null);
  const fitted = useRef(false);
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const duration = probe?.duration_ms ?? 0;
  const frameStep = frameStepMs(probe?.fps ?? 0);
  const edited = keeps.length > 0 || cuts.length > 0;
  const kept = useMemo(() => (edited ? keptSegments(keeps, cuts, duration) : []), [edited, keeps, cuts, duration]);
  const gaps = useMemo(() => (edited ? removedGaps(kept, duration) : []), [edited, kept, duration]);
  const ready = probe !== null;

  // Loading the file.
  useEffect(() => {
    let live = true;
    void invoke("video_probe", { path }).then(
      (found) => {
        if (!live) return;
        setProbe(found);
        setSel({ start: 0, end: found.duration_ms });
        const n = offeredTracks(found.audio_tracks);
        setAudio(Array.from({ length: n }, (_, i) => i));
        history.current = record(emptyHistory(), { keeps: [], cuts: [], start: 0, end: found.duration_ms });
      },
      (failure) => {
        if (!live) return;
        setOpenError(errorText(failure));
      },
    );
    void invoke("get_thumbnail", { path, maxSize: 240 }).then(
      (url) => live && setThumb(url),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);

  // The file reaches the video element through the back end's media server
  // (mediaFileSrc), which serves the byte ranges the player seeks by.
  const src = useMemo(() => mediaFileSrc(path), [path]);

  // A job running when the editor goes is cancelled.
  useEffect(
    () => () => {
      if (busyRef.current) void invoke("video_export_cancel").catch(() => {});
    },
    [],
  );

  // Export progress.
  useEffect(
    () =>
      listen("video-export-progress", (p) => {
        const percent = progressPercent(p.done_ms, p.total_ms);
        if (percent !== null) setProgress(percent);
      }),
    [],
  );

  // The result row and notice go 8 s after they appear, held while hovered.
  useEffect(() => {
    if ((!done && !notice) || statusHovered) return;
    const timer = window.setTimeout(() => {
      setDone(null);
      setNotice(null);
    }, 8000);
    return () => window.clearTimeout(timer);
  }, [done, notice, statusHovered]);
  useEffect(() => {
    if (toast === "") return;
    const timer = window.setTimeout(() => setToast(""), 1800);
    return () => window.clearTimeout(timer);
  }, [toast]);

  // Undo history follows every settled change.
  const settle = useCallback(() => {
    if (!ready || holding.current) return;
    history.current = record(history.current, { keeps, cuts, start: sel.start, end: sel.end });
  }, [ready, keeps, cuts, sel]);
  useEffect(settle, [settle]);

  const restore = (s: Snapshot) => {
    setKeeps(s.keeps);
    setCuts(s.cuts);
    setSel({ start: s.start, end: s.end });
  };
  const undoRedo = (back: boolean) => {
    if (busy || !ready || holding.current) return;
    const moved = step(history.current, { keeps, cuts, start: sel.start, end: sel.end }, back);
    if (!moved) return;
    history.current = moved.history;
    restore(moved.restore);
  };

  // The preview.
  const seek = useCallback((ms: number) => {
    setPosition(ms);
    const element = video.current;
    if (element && Number.isFinite(ms)) element.currentTime = ms / 1000;
  }, []);
  const pause = useCallback(() => {
    video.current?.pause();
    setPlaying(false);
  }, []);
  const play = useCallback(() => {
    const element = video.current;
    if (!element || fallback) return;
    const at = playStartsOver(position, sel) ? sel.start : position;
    // The engine's audio output on a sound server whose sink has nothing to
    // play through (a null sink) keeps its clock running while the element
    // stands paused at a place it went to, and then holds the picture that
    // long after the press. A play after such a stand loads the file afresh
    // and plays at once, going to the place when the metadata comes, so it
    // waits only for the load; a play after a plain pause is not hit.
    const stood = placedPaused.current !== null && performance.now() - placedPaused.current > standingMs;
    placedPaused.current = null;
    if (stood && (probe?.audio_tracks ?? 0) > 0) {
      log(`[video-editor] preview loaded afresh to play at ${Math.round(at)}ms`);
      reloads.current.pending = { at, play: false };
      element.load();
      setPosition(at);
    } else if (at !== position) seek(at);
    element.play().then(
      () => setPlaying(true),
      (failure: unknown) => {
        if (failure instanceof DOMException && failure.name === "NotSupportedError") setFallback(true);
      },
    );
  }, [fallback, position, sel, seek, probe]);
  const togglePlay = () => (playing ? pause() : play());

  useEffect(() => {
    if (!playing) return;
    let frame = 0;
    // A player whose output cannot keep time says it plays while its clock
    // stands still: that is told, not left as a pause button over a frozen picture.
    let moved = { at: -1, since: performance.now() };
    const tick = () => {
      const element = video.current;
      if (!element) return;
      const now = element.currentTime * 1000;
      if (now !== moved.at || element.seeking) moved = { at: now, since: performance.now() };
      else if (performance.now() - moved.since > stallMs) {
        log(`[video-editor] preview stalled at ${Math.round(now)}ms`);
        setError(t("misc.video.previewStalled"));
        pause();
        return;
      }
      const next = element.ended ? ({ kind: "stop" } as const) : playbackStep(now, sel, gaps);
      if (next.kind === "stop") {
        pause();
        seek(sel.end);
        return;
      }
      if (next.kind === "jump") {
        element.currentTime = next.to / 1000;
        setPosition(next.to);
      } else setPosition(now);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, sel, gaps, pause, seek, t]);

  useEffect(() => {
    if (video.current) {
      video.current.muted = muted;
      video.current.volume = volume / 100;
    }
  }, [muted, volume]);

  // Still frames when the page cannot play the file.
  const handleTime = active === "start" ? sel.start : sel.end;
  useEffect(() => {
    if (!fallback) return;
    let live = true;
    const timer = window.setTimeout(() => {
      void invoke("video_frame_at", { path, ms: Math.round(handleTime), maxWidth: 480 }).then(
        (url) => live && setFrameUrl(url),
        () => {},
      );
    }, 160);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [fallback, path, handleTime]);

  const onVideoError = () => {
    const element = video.current;
    const state = reloads.current;
    const decision = state.metadataOnce && state.count < 3 ? "reload" : "fallback";
    log(`[video-editor] preview error code=${element?.error?.code ?? 0} at ${Math.round(position)}ms -> ${decision} (reloads=${state.count})`);
    if (decision === "fallback" || !element) {
      setPlaying(false);
      setFallback(true);
      return;
    }
    state.count += 1;
    state.pending = { at: position, play: playing };
    element.pause();
    element.load();
  };
  const onLoadedMetadata = () => {
    const element = video.current;
    const state = reloads.current;
    state.metadataOnce = true;
    if (state.pending && element) element.currentTime = state.pending.at / 1000;
    else if (element) element.currentTime = sel.start / 1000;
    if (!fitted.current && element) {
      fitted.current = true;
      fitWindow(0);
    }
  };
  const onSeeked = () => {
    const state = reloads.current;
    placedPaused.current = video.current?.paused ? performance.now() : null;
    if (state.pending) {
      const resume = state.pending.play;
      state.pending = null;
      if (resume && !busyRef.current && !fallback) play();
    } else state.count = 0;
  };

  // The engine can tell the metadata before the picture's size, on a loaded
  // machine by a second or more: the fit waits for the size as it waits for
  // the layout, and takes the probed size if the element never tells it.
  const fitWindow = (attempt: number) => {
    const scroller = body.current;
    const area = previewArea.current;
    const element = video.current;
    if (!scroller || !area || !element) return;
    const sized = element.videoWidth > 0 && element.videoHeight > 0;
    if ((scroller.clientHeight < 50 || area.clientWidth < 50 || !sized) && attempt < 50) {
      window.setTimeout(() => fitWindow(attempt + 1), 100);
      return;
    }
    const videoW = sized ? element.videoWidth : (probe?.width ?? 0);
    const videoH = sized ? element.videoHeight : (probe?.height ?? 0);
    void invoke("video_editor_fit_video", { videoW, videoH, ...chromeSize(scroller, area) }).catch(() => {});
  };

  // The preview's height follows the room the body leaves it.
  const [previewMax, setPreviewMax] = useState(360);
  useEffect(() => {
    const scroller = body.current;
    const area = previewArea.current;
    if (!scroller || !area) return;
    const measure = () => setPreviewMax(previewMaxHeight(scroller, area));
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, []);

  // Handles and the timeline.
  const moveTo = (handle: Handle, to: number) => {
    const next = moveHandle(sel, handle, to, duration);
    setSel(next);
    setActive(handle);
    if (!playing && !fallback) seek(handle === "start" ? next.start : next.end);
  };
  const timelinePress = (x: number, width: number) => {
    const startX = (sel.start / Math.max(1, duration)) * width;
    const endX = (sel.end / Math.max(1, duration)) * width;
    const hit = hitHandle(x, startX, endX);
    const time = timeAt(x, 0, width, duration);
    if (hit === "seek") {
      drag.current = { kind: "seek", wasPlaying: playing };
      pause();
      seek(time);
      card.current?.focus();
    } else {
      drag.current = { kind: hit, wasPlaying: false };
      holding.current = true;
      handleRefs[hit].current?.focus();
      moveTo(hit, time);
    }
  };
  const timelineDrag = (x: number, width: number) => {
    const held = drag.current;
    if (!held) return;
    const time = timeAt(x, 0, width, duration);
    if (held.kind === "seek") seek(time);
    else moveTo(held.kind, time);
  };
  const timelineRelease = () => {
    const held = drag.current;
    drag.current = null;
    if (held && held.kind !== "seek") {
      holding.current = false;
      settle();
    }
    if (held?.kind === "seek" && held.wasPlaying && !busy && !fallback && position < Math.min(sel.end, duration) - 30) play();
  };

  const addRange = (which: "keep" | "cut") => {
    const range = selectionRange(sel);
    if (!range || busy) return;
    if (which === "keep") setKeeps((list) => mergeRange(list, range));
    else setCuts((list) => mergeRange(list, range));
    setSel({ start: 0, end: duration });
    setActive("start");
  };

  // Saving and exporting.
  const clearResults = () => {
    setError("");
    setDone(null);
    setNotice(null);
  };
  const keptEnough = () => {
    if (edited && totalLength(kept) < MIN_KEPT_MS) {
      setError(t("misc.video.keepTooShort"));
      return false;
    }
    return true;
  };
  const segments = () => kept.map((k) => ({ startMs: k.start, endMs: k.end }));
  const saveMp4 = async () => {
    if (busy || !ready || !keptEnough()) return;
    pause();
    setBusy("mp4");
    clearResults();
    try {
      const requested = edited ? kept : Math.round(sel.start);
      const result: SaveResult = edited
        ? await invoke("video_cut", { src: path, segments: segments(), audioTracks: audio })
        : await invoke("video_trim", { src: path, startMs: Math.round(sel.start), endMs: Math.round(sel.end), audioTracks: audio });
      setDone({ path: result.path, kind: "mp4" });
      setNotice(noticeAfterSave(result, requested));
    } catch (failure) {
      const text = errorText(failure);
      if (!isCanceled(text)) setError(text);
    } finally {
      setBusy(null);
    }
  };
  const exportAnimation = async (kind: "gif" | "webp") => {
    if (busy || !ready || !keptEnough()) return;
    setBusy(kind);
    clearResults();
    setProgress(0);
    const fps = normalizeField(fpsText, FPS_FIELD);
    const maxWidth = normalizeField(widthText, WIDTH_FIELD);
    setFpsText(String(fps));
    setWidthText(String(maxWidth));
    const range = edited ? { segments: segments() } : { startMs: Math.round(sel.start), endMs: Math.round(sel.end) };
    try {
      const args = { src: path, ...range, fps, maxWidth };
      const saved = kind === "gif" ? await invoke("video_export_gif", args) : await invoke("video_export_webp", args);
      setDone({ path: saved, kind });
      setProgress(100);
    } catch (failure) {
      const text = errorText(failure);
      if (!isCanceled(text)) setError(text);
    } finally {
      setBusy(null);
    }
  };
  const cancelJob = () => void invoke("video_export_cancel").catch(() => {});
  const close = () => {
    if (busy) {
      cancelJob();
      busyRef.current = null; // cancelled once, not again as the editor goes
    }
    onClose();
  };

  // File actions.
  const copyFile = (file: string) =>
    void invoke("copy_files_to_clipboard", { paths: [file] }).then(
      () => setToast(t("misc.video.copiedToClipboard")),
      (failure) => setError(errorText(failure)),
    );
  const reveal = (file: string) => void invoke("reveal_in_folder", { path: file }).catch((failure) => setError(errorText(failure)));
  const askDelete = async () => {
    if (busy) return;
    const yes = await dialogService
      .message(t("misc.video.deleteConfirm", { name: fileNameOf(path) }), {
        title: t("misc.video.deleteTitle"),
        kind: "warning",
        okLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      })
      .catch(() => false);
    if (!yes) return;
    pause();
    const element = video.current;
    if (element) {
      element.removeAttribute("src");
      element.load();
    }
    onDelete();
  };

  // Keys on the card.
  const onKeyDown = (event: React.KeyboardEvent) => {
    const focus = document.activeElement;
    const inInput = typingInto(focus);
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (ctrl && !event.altKey && (key === "z" || key === "y")) {
      if (inInput || event.repeat) return;
      if (key === "y" && event.shiftKey) return;
      event.preventDefault();
      undoRedo(key === "z" && !event.shiftKey);
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      close();
      return;
    }
    if (inInput) return;
    if (event.key === "Enter" && !event.shiftKey) {
      if (focus instanceof HTMLButtonElement) return;
      event.preventDefault();
      void saveMp4();
    } else if (event.key === " ") {
      if (focus instanceof HTMLButtonElement || focus instanceof HTMLInputElement) return;
      event.preventDefault();
      togglePlay();
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      if (busy || !ready) return;
      event.preventDefault();
      const delta = (event.key === "ArrowLeft" ? -1 : 1) * (event.shiftKey ? 1000 : frameStep);
      const focused: Handle | null =
        focus === handleRefs.start.current ? "start" : focus === handleRefs.end.current ? "end" : null;
      if (focused) {
        pause();
        holding.current = true;
        moveTo(focused, (focused === "start" ? sel.start : sel.end) + delta);
      } else {
        if (!event.shiftKey) pause();
        seek(Math.min(Math.max(0, position + delta), duration));
      }
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      if (busy || !ready) return;
      event.preventDefault();
      const to = nextMarker(markers(keeps, cuts, sel, duration), position, frameStep, event.key === "ArrowDown");
      if (to !== null) seek(to);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      addRange("cut");
    }
  };
  const onKeyUp = (event: React.KeyboardEvent) => {
    if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && holding.current && !drag.current) {
      holding.current = false;
      settle();
    }
  };
  useEffect(() => {
    card.current?.focus();
  }, []);

  // What the GIF/WebP export will cover.
  const selLength = sel.end - sel.start;
  const wholeSelected = sel.start < 1 && sel.end > duration - 1;
  const animRange = edited
    ? t("misc.video.animRangeEdited", { sec: seconds1(totalLength(kept)) })
    : wholeSelected
      ? t("misc.video.animRangeWhole", { sec: seconds1(duration) })
      : t("misc.video.animRange", { sec: seconds1(selLength), from: formatTime(sel.start), to: formatTime(sel.end) });

  const meta = !probe
    ? openError !== ""
      ? ""
      : t("common.loading")
    : `${probe.width}×${probe.height} / ${formatTime(probe.duration_ms)}${probe.fps > 0 ? ` / ${Math.round(probe.fps)} fps` : ""}`;
  const title: TranslationKey = target.mode === "later" ? "misc.video.titleLater" : "misc.video.titleAfterRecord";
  const disabled = busy !== null || !ready;
  const offered = offeredTracks(probe?.audio_tracks ?? 0);
  const doneText: Record<JobKind, TranslationKey> = {
    mp4: "misc.video.cutDone",
    gif: "misc.video.exported",
    webp: "misc.video.exportedWebp",
  };

  // A save button's tooltip, placed over the result row right above the
  // footer, would lie over that row's Copy and Folder: while the row shows,
  // the buttons go without.
  const statusShown = Boolean(busy || done || notice || error || toast);
  const saveTitle = (key: TranslationKey) => (statusShown ? undefined : t(key));

  return (
    <div className="ve-card" ref={card} tabIndex={0} onKeyDown={onKeyDown} onKeyUp={onKeyUp} onMouseDown={(e) => {
      if (e.target instanceof HTMLElement && !e.target.classList.contains("ve-handle") && document.activeElement?.classList.contains("ve-handle")) card.current?.focus();
    }}>
      <header className="ve-header">
        {thumb ? <img className="ve-thumb" src={thumb} alt="" /> : <span className="ve-thumb" />}
        <div className="ve-heading">
          <h1>{t(title)}</h1>
          <div className="ve-name" title={path}>
            {fileNameOf(path)}
          </div>
          <div className="ve-meta">{meta}</div>
        </div>
        <div className="ve-header-actions">
          <button type="button" onClick={() => copyFile(path)}>
            {t("common.copy")}
          </button>
          <button type="button" onClick={() => reveal(path)}>
            {t("misc.video.openFolder")}
          </button>
          <button
            type="button"
            title={t("misc.video.dragOutTitle")}
            onMouseDown={() => thumb && void dragService.startDrag({ item: [path] }).catch(() => {})}
          >
            {t("misc.video.dragOut")}
          </button>
          <button type="button" className="ve-danger" title={t("misc.video.deleteTitle")} disabled={busy !== null} onClick={() => void askDelete()}>
            {t("misc.video.delete")}
          </button>
        </div>
      </header>

      <div className="ve-body" ref={body}>
        <div className="ve-preview" ref={previewArea}>
          {openError !== "" ? (
            <div className="ve-open-error" role="alert">
              {openError}
            </div>
          ) : fallback ? (
            <div className="ve-still" style={{ maxHeight: previewMax }}>
              {frameUrl ? <img src={frameUrl} alt="" style={{ maxHeight: previewMax }} /> : <span>{t("misc.video.previewLoading")}</span>}
              <span className="ve-still-tag">
                {t(active === "start" ? "misc.video.start" : "misc.video.end")} {formatTime(handleTime)}
              </span>
            </div>
          ) : (
            <video
              ref={video}
              src={src}
              preload="auto"
              style={{ maxHeight: previewMax }}
              onClick={togglePlay}
              onLoadedMetadata={onLoadedMetadata}
              onSeeked={onSeeked}
              onError={onVideoError}
              onPause={() => {
                setPlaying(false);
                log(`[video-editor] preview paused at ${Math.round((video.current?.currentTime ?? 0) * 1000)}ms`);
              }}
              data-testid="ve-video"
            />
          )}
        </div>

        {ready && !fallback && (
          <div className="ve-transport">
            <button type="button" title={t("misc.video.toStart")} aria-label={t("misc.video.toStart")} onClick={() => seek(0)}>⇤</button>
            <button type="button" title={t("misc.video.skipBack")} aria-label={t("misc.video.skipBack")} onClick={() => seek(Math.max(0, position - 3000))}>−3s</button>
            <button type="button" className="ve-play" title={t(playing ? "misc.video.pause" : "misc.video.play")} aria-label={t(playing ? "misc.video.pause" : "misc.video.play")} onClick={togglePlay}>
              {playing ? "❚❚" : "▶"}
            </button>
            <button type="button" title={t("misc.video.skipFwd")} aria-label={t("misc.video.skipFwd")} onClick={() => seek(Math.min(duration, position + 3000))}>+3s</button>
            <button type="button" title={t("misc.video.toEnd")} aria-label={t("misc.video.toEnd")} onClick={() => seek(duration)}>⇥</button>
            <span className="ve-jog" title={t("misc.video.jogTitle")}>
              <button type="button" onClick={() => seek(Math.max(0, position - frameStep))}>‹</button>
              <button type="button" onClick={() => seek(Math.min(duration, position + frameStep))}>›</button>
            </span>
            <span className="ve-time" aria-label={t("misc.video.posLabel")}>
              {formatTime(position)} / {formatTime(duration)}
            </span>
            <button type="button" title={t("misc.video.setStartHereTitle")} onClick={() => moveTo("start", position)}>
              {t("misc.video.setStartHere")}
            </button>
            <button type="button" title={t("misc.video.setEndHereTitle")} onClick={() => moveTo("end", position)}>
              {t("misc.video.setEndHere")}
            </button>
            <span className="ve-volume">
              <button type="button" title={t(muted ? "misc.video.unmute" : "misc.video.mute")} onClick={() => setMuted((m) => !m)}>
                {muted || volume === 0 ? "♪̸" : "♪"}
              </button>
              <input
                type="range"
                min={0}
                max={100}
                value={volume}
                aria-label={t("misc.video.volume")}
                title={t("misc.video.volumeHint")}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  setVolume(v);
                  if (v > 0) setMuted(false);
                }}
                onDoubleClick={() => setVolume(100)}
              />
            </span>
          </div>
        )}

        <section className="ve-range">
          <h2>{t("misc.video.rangeHeading")}</h2>
          <Timeline
            path={path}
            duration={duration}
            videoW={probe?.width ?? 0}
            videoH={probe?.height ?? 0}
            sel={sel}
            active={active}
            position={position}
            keeps={keeps}
            cuts={cuts}
            gaps={gaps}
            disabled={disabled}
            onPress={timelinePress}
            onDrag={timelineDrag}
            onRelease={timelineRelease}
            onRemoveKeep={(i) => setKeeps((list) => list.filter((_, k) => k !== i))}
            onRemoveCut={(i) => setCuts((list) => list.filter((_, k) => k !== i))}
            handleRefs={handleRefs}
          />
          <div className="ve-range-row">
            <span>
              {t("misc.video.start")} {formatTime(sel.start)} · {t("misc.video.end")} {formatTime(sel.end)} · {t("misc.video.length")}{" "}
              {t("misc.video.lengthValue", { sec: seconds1(selLength) })}
            </span>
            <span className="ve-range-actions">
              <button type="button" className="ve-keep-button" title={t("misc.video.keepAddTitle")} disabled={disabled} onClick={() => addRange("keep")}>
                {t("misc.video.keepAdd")}
              </button>
              <button type="button" className="ve-cut-button" title={t("misc.video.cutAddTitle")} disabled={disabled} onClick={() => addRange("cut")}>
                {t("misc.video.cutAdd")}
              </button>
              <button
                type="button"
                title={t("misc.video.resetTitle")}
                disabled={disabled || untouched(keeps, cuts, sel, duration)}
                onClick={() => {
                  setKeeps([]);
                  setCuts([]);
                  setSel({ start: 0, end: duration });
                }}
              >
                {t("misc.video.reset")}
              </button>
            </span>
          </div>
          <p className="ve-hint">{t("misc.video.cutsHint")} {t("misc.video.nudgeHint")}</p>
        </section>

        {ready && (
          <section className="ve-audio">
            <h2>{t("misc.video.audioLabel")}</h2>
            {offered === 0 ? (
              <p className="ve-hint">{t("misc.video.audioNone")}</p>
            ) : (
              <div className="ve-switches">
                {Array.from({ length: offered }, (_, i) => {
                  const on = audio.includes(i);
                  const label = offered >= 2 ? (i === 0 ? "misc.video.audioSystem" : "misc.video.audioMic") : "misc.video.audioInclude";
                  return (
                    <label key={i} className="ve-switch">
                      <input
                        type="checkbox"
                        checked={on}
                        disabled={disabled}
                        onChange={() => setAudio((list) => (on ? list.filter((x) => x !== i) : [...list, i].sort((a, b) => a - b)))}
                      />
                      {t(label)} <span className="ve-switch-state">{t(on ? "common.on" : "common.off")}</span>
                    </label>
                  );
                })}
                {audio.length === 0 && <p className="ve-hint">{t("misc.video.audioMuteNote")}</p>}
                {audio.length >= 2 && probe?.audio_tracks !== 3 && <p className="ve-hint">{t("misc.video.audioMixNote")}</p>}
              </div>
            )}
          </section>
        )}

        <section className="ve-anim">
          <h2>{t("misc.video.gifSettings")}</h2>
          <p className="ve-hint">{animRange}</p>
          <div className="ve-fields">
            <PresetField
              label={t("misc.video.gifFps")}
              value={fpsText}
              onChange={setFpsText}
              rule={FPS_FIELD}
              presets={FPS_PRESETS.map((value) => ({ value, label: "" }))}
              disabled={disabled}
              choicesTitle={t("misc.video.animChoices")}
            />
            <PresetField
              label={t("misc.video.maxWidth")}
              value={widthText}
              onChange={setWidthText}
              rule={WIDTH_FIELD}
              presets={widthPresets(probe?.width ?? 0).map((p) => ({ value: p.value, label: p.original ? t("misc.video.originalSize") : "" }))}
              disabled={disabled}
              choicesTitle={t("misc.video.animChoices")}
            />
          </div>
        </section>
      </div>

      {statusShown && (
        <div className="ve-status" onMouseEnter={() => setStatusHovered(true)} onMouseLeave={() => setStatusHovered(false)}>
          {busy && (
            <div className="ve-busy">
              <span>{t(busy === "mp4" ? "misc.video.cutting" : "misc.video.exporting")}</span>
              {busy !== "mp4" && (
                <span className="ve-progress" role="progressbar" aria-valuenow={Math.round(progress)}>
                  <span style={{ width: `${progress}%` }} />
                </span>
              )}
              <button type="button" onClick={cancelJob}>
                {t("common.cancel")}
              </button>
            </div>
          )}
          {done && (
            <div className="ve-done">
              <span>✓ {t(doneText[done.kind], { name: fileNameOf(done.path) })}</span>
              <button type="button" onClick={() => copyFile(done.path)}>{t("common.copy")}</button>
              <button type="button" onClick={() => reveal(done.path)}>{t("misc.video.folder")}</button>
              <button type="button" onClick={() => { setDone(null); setNotice(null); }}>×</button>
            </div>
          )}
          {notice && <div className="ve-notice">{notice.key === "misc.video.keyframeSnapped" ? t(notice.key, { sec: notice.sec }) : t(notice.key)}</div>}
          {error && (
            <div className="ve-error" role="alert">
              <span>{error}</span>
              <button type="button" onClick={() => setError("")}>×</button>
            </div>
          )}
          {toast && <div className="ve-toast">{toast}</div>}
        </div>
      )}

      <footer className="ve-footer">
        <button type="button" onClick={close}>
          {t("common.close")}
        </button>
        <span className="ve-spacer" />
        <button type="button" disabled={disabled} title={saveTitle(edited ? "misc.video.exportEditedTitle" : "misc.video.exportTitle")} onClick={() => void exportAnimation("gif")}>
          {t("misc.video.export")}
        </button>
        <button type="button" disabled={disabled} title={saveTitle(edited ? "misc.video.exportWebpEditedTitle" : "misc.video.exportWebpTitle")} onClick={() => void exportAnimation("webp")}>
          {t("misc.video.exportWebp")}
        </button>
        <button type="button" className="ve-primary" disabled={disabled} title={saveTitle(edited ? "misc.video.cutMp4EditedTitle" : "misc.video.cutMp4Title")} onClick={() => void saveMp4()}>
          {t("misc.video.cutMp4")}
        </button>
      </footer>
    </div>
  );
}

/** A number box with its presets list; leaving it normalises the text. */
function PresetField(props: {
  label: string;
  value: string;
  onChange: (text: string) => void;
  rule: typeof FPS_FIELD;
  presets: { value: number; label: string }[];
  disabled: boolean;
  choicesTitle: string;
}) {
  const [open, setOpen] = useState(false);
  const [index, setIndex] = useState(0);
  const pick = (value: number) => {
    props.onChange(String(value));
    setOpen(false);
  };
  useEffect(() => {
    if (!open) return;
    const closeList = () => setOpen(false);
    window.addEventListener("resize", closeList);
    return () => window.removeEventListener("resize", closeList);
  }, [open]);
  return (
    <label className="ve-field" onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setOpen(false)}>
      <span>{props.label}</span>
      <input
        type="text"
        inputMode="numeric"
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={() => props.onChange(String(normalizeField(props.value, props.rule)))}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" && (e.altKey || !open)) {
            e.preventDefault();
            setOpen(true);
          } else if (open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
            e.preventDefault();
            setIndex((i) => (i + (e.key === "ArrowDown" ? 1 : props.presets.length - 1)) % props.presets.length);
          } else if (open && e.key === "Enter") {
            e.preventDefault();
            e.stopPropagation();
            pick(props.presets[index].value);
          } else if (open && e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
          }
        }}
      />
      <button type="button" title={props.choicesTitle} disabled={props.disabled} onClick={() => setOpen((o) => !o)}>
        ▾
      </button>
      {open && (
        <ul className="ve-presets" role="listbox">
          {props.presets.map((p, i) => (
            <li key={p.value} role="option" aria-selected={i === index} className={i === index ? "is-active" : ""}>
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => pick(p.value)}>
                {p.label ? `${p.label} ${p.value}` : p.value}
              </button>
            </li>
          ))}
        </ul>
      )}
    </label>
  );
}


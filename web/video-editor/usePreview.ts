import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { invoke } from "../shell/bridge";
import type { VideoProbe } from "../shell/commands";
import { chromeSize, previewMaxHeight } from "./fitting";
import { playbackStep, playStartsOver, type Range } from "./model";

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});
// How long a playing preview's clock may stand still before the play counts as stalled.
const stallMs = 4000;
// How long a preview with sound may stand paused at a place it went to
// before a play from there loads it afresh (see `play`).
const standingMs = 1000;

interface PreviewInput {
  path: string;
  probe: VideoProbe | null;
  sel: Range;
  gaps: readonly Range[];
  /** The place a still frame shows when the page cannot play the file. */
  handleTime: number;
  /** A job under way: a reload does not resume the play. */
  busyRef: RefObject<unknown>;
  stalledText: string;
  onStall: (text: string) => void;
}

/**
 * The preview: the video element and its playhead, play and pause within
 * the selection (jumping the cut gaps), sound, reloads after the engine's
 * errors, still frames from the back end when the page cannot play the
 * file, and the window's fit to the picture.
 */
export function usePreview({ path, probe, sel, gaps, handleTime, busyRef, stalledText, onStall }: PreviewInput) {
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [muted, setMuted] = useState(false);
  const [volume, setVolume] = useState(100);
  const [fallback, setFallback] = useState(false);
  const [frameUrl, setFrameUrl] = useState("");
  const video = useRef<HTMLVideoElement | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  const previewArea = useRef<HTMLDivElement | null>(null);
  const reloads = useRef({ count: 0, metadataOnce: false, pending: null as null | { at: number; play: boolean } });
  // When the element last went to a place while paused, if it has not
  // played since.
  const placedPaused = useRef<number | null>(null);
  const fitted = useRef(false);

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
        onStall(stalledText);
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
  }, [playing, sel, gaps, pause, seek, stalledText, onStall]);

  useEffect(() => {
    if (video.current) {
      video.current.muted = muted;
      video.current.volume = volume / 100;
    }
  }, [muted, volume]);

  // Still frames when the page cannot play the file.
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

  const onError = () => {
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
  const onPause = () => {
    setPlaying(false);
    log(`[video-editor] preview paused at ${Math.round((video.current?.currentTime ?? 0) * 1000)}ms`);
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

  /** Lets the file go before it is deleted, so nothing holds it open. */
  const unload = () => {
    const element = video.current;
    if (element) {
      element.removeAttribute("src");
      element.load();
    }
  };

  return {
    video,
    body,
    previewArea,
    position,
    playing,
    muted,
    setMuted,
    volume,
    setVolume,
    fallback,
    frameUrl,
    previewMax,
    seek,
    pause,
    play,
    togglePlay,
    unload,
    elementEvents: { onLoadedMetadata, onSeeked, onError, onPause },
  };
}

export type Preview = ReturnType<typeof usePreview>;

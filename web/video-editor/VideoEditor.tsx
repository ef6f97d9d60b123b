import { useEffect, useRef, useState } from "react";
import { dragService } from "../shell/bridge";
import { useT, type TranslationKey } from "../shell/i18n";
import { editorKeys } from "./editorKeys";
import {
  fileNameOf,
  formatTime,
  FPS_FIELD,
  FPS_PRESETS,
  frameStepMs,
  offeredTracks,
  seconds1,
  totalLength,
  untouched,
  WIDTH_FIELD,
  widthPresets,
} from "./model";
import { AudioTracks } from "./AudioTracks";
import { PresetField } from "./PresetField";
import { StatusRow } from "./StatusRow";
import type { EditorTarget } from "./target";
import { Timeline } from "./Timeline";
import { Transport } from "./Transport";
import { useEditRanges } from "./useEditRanges";
import { useExportJob } from "./useExportJob";
import { useFileActions } from "./useFileActions";
import { usePreview } from "./usePreview";
import { useSaves } from "./useSaves";
import { useStatusLine } from "./useStatusLine";
import { useTimelinePointer, type HandleRefs } from "./useTimelinePointer";
import { useVideoFile } from "./useVideoFile";

interface Props {
  target: EditorTarget;
  initialError: string;
  onClose: () => void;
  onDelete: () => void;
}

/**
 * One opened video: preview, timeline, keeps and cuts, audio, the GIF/WebP
 * fields, saves and file actions. Each of those is a hook beside this file;
 * the card lays them out and hands each what it reads of the others.
 */
export function VideoEditor({ target, initialError, onClose, onDelete }: Props) {
  const t = useT();
  const path = target.path;
  const [audio, setAudio] = useState<number[]>([0]);
  // The first probe selects the whole file and offers each audio track, in
  // the same update that shows the file.
  const { probe, openError, thumb, src } = useVideoFile(path, (found) => {
    edits.begin(found.duration_ms);
    const n = offeredTracks(found.audio_tracks);
    setAudio(Array.from({ length: n }, (_, i) => i));
  });
  const job = useExportJob();
  const { busy } = job;
  const status = useStatusLine(initialError);
  const { done, notice, error, toast } = status;
  const duration = probe?.duration_ms ?? 0;
  const frameStep = frameStepMs(probe?.fps ?? 0);
  const ready = probe !== null;
  const edits = useEditRanges(duration, ready);
  const { sel, active, keeps, cuts, edited, kept, gaps } = edits;
  const handleTime = active === "start" ? sel.start : sel.end;
  const preview = usePreview({
    path,
    probe,
    sel,
    gaps,
    handleTime,
    busyRef: job.busyRef,
    stalledText: t("misc.video.previewStalled"),
    onStall: status.setError,
  });
  const { video, body, previewArea, fallback, frameUrl, previewMax, togglePlay } = preview;
  const card = useRef<HTMLDivElement | null>(null);
  const handleRefs: HandleRefs = { start: useRef<HTMLButtonElement | null>(null), end: useRef<HTMLButtonElement | null>(null) };
  const pointer = useTimelinePointer({ edits, preview, duration, busy: busy !== null, card, handleRefs });
  const { moveTo } = pointer;
  const saves = useSaves({ path, ready, audio, edits, job, status, pause: preview.pause, t, onClose });
  const { fpsText, setFpsText, widthText, setWidthText, saveMp4, exportAnimation, close } = saves;
  const { copyFile, reveal, askDelete } = useFileActions({
    path,
    busy: busy !== null,
    status,
    t,
    letGo: () => {
      preview.pause();
      preview.unload();
    },
    onDelete,
  });
  const addRange = (which: "keep" | "cut") => {
    if (!busy) edits.addRange(which);
  };
  const { onKeyDown, onKeyUp } = editorKeys({
    busy: busy !== null,
    ready,
    duration,
    frameStep,
    edits,
    preview,
    handleRefs,
    dragging: pointer.dragging,
    moveTo,
    undoRedo: (back) => {
      if (!busy) edits.undoRedo(back);
    },
    cut: () => addRange("cut"),
    save: () => void saveMp4(),
    close,
  });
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
              onLoadedMetadata={preview.elementEvents.onLoadedMetadata}
              onSeeked={preview.elementEvents.onSeeked}
              onError={preview.elementEvents.onError}
              onPause={preview.elementEvents.onPause}
              data-testid="ve-video"
            />
          )}
        </div>

        {ready && !fallback && (
          <Transport t={t} preview={preview} duration={duration} frameStep={frameStep} moveTo={moveTo} />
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
            position={preview.position}
            keeps={keeps}
            cuts={cuts}
            gaps={gaps}
            disabled={disabled}
            onPress={pointer.press}
            onDrag={pointer.drag}
            onRelease={pointer.release}
            onRemoveKeep={edits.removeKeep}
            onRemoveCut={edits.removeCut}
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
                onClick={edits.reset}
              >
                {t("misc.video.reset")}
              </button>
            </span>
          </div>
          <p className="ve-hint">{t("misc.video.cutsHint")} {t("misc.video.nudgeHint")}</p>
        </section>

        {ready && (
          <AudioTracks t={t} offered={offered} mixed={probe?.audio_tracks !== 3} audio={audio} setAudio={setAudio} disabled={disabled} />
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
        <StatusRow t={t} job={job} status={status} copyFile={copyFile} reveal={reveal} />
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

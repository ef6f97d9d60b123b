import type { Translate } from "../shell/i18n";
import { formatTime, type Handle } from "./model";
import type { Preview } from "./usePreview";

/** The row under the preview: going to places, play and pause, jogging a frame, the playhead as a handle's place, and sound. */
export function Transport({ t, preview, duration, frameStep, moveTo }: {
  t: Translate;
  preview: Preview;
  duration: number;
  frameStep: number;
  moveTo: (handle: Handle, to: number) => void;
}) {
  const { position, playing, muted, setMuted, volume, setVolume } = preview;
  return (
    <div className="ve-transport">
      <button type="button" title={t("misc.video.toStart")} aria-label={t("misc.video.toStart")} onClick={() => preview.seek(0)}>⇤</button>
      <button type="button" title={t("misc.video.skipBack")} aria-label={t("misc.video.skipBack")} onClick={() => preview.seek(Math.max(0, position - 3000))}>−3s</button>
      <button type="button" className="ve-play" title={t(playing ? "misc.video.pause" : "misc.video.play")} aria-label={t(playing ? "misc.video.pause" : "misc.video.play")} onClick={preview.togglePlay}>
        {playing ? "❚❚" : "▶"}
      </button>
      <button type="button" title={t("misc.video.skipFwd")} aria-label={t("misc.video.skipFwd")} onClick={() => preview.seek(Math.min(duration, position + 3000))}>+3s</button>
      <button type="button" title={t("misc.video.toEnd")} aria-label={t("misc.video.toEnd")} onClick={() => preview.seek(duration)}>⇥</button>
      <span className="ve-jog" title={t("misc.video.jogTitle")}>
        <button type="button" onClick={() => preview.seek(Math.max(0, position - frameStep))}>‹</button>
        <button type="button" onClick={() => preview.seek(Math.min(duration, position + frameStep))}>›</button>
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
  );
}

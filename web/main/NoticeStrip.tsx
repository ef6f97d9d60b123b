// The notice strip and the recording-save toast.
import { gated } from "../shell/availability";
import { useT } from "../shell/i18n";
import { visibleSave, type Notices, type SaveProgress } from "./notices";

export function NoticeStrip({ notices: n }: { notices: Notices }) {
  const t = useT();
  const { strip, kept, saved, passing } = n.notices;
  if (strip === null) return null;
  return (
    <div className={strip === passing ? "startup-notice passing" : "startup-notice"} role="status">
      <span>{strip}</span>
      {kept !== null && strip === kept && (
        <button type="button" {...gated("video_open_kept_folder")} onClick={n.openKeptFolder}>
          {t("misc.video.openFolder")}
        </button>
      )}
      {saved !== null && strip === saved.text && (
        <button type="button" {...gated("open_video_editor")} onClick={() => n.openSaved(saved.path)}>
          {t("common.open")}
        </button>
      )}
      <button type="button" onClick={n.dismiss}>
        {t("common.ok")}
      </button>
    </div>
  );
}

export function SaveProgressToast(props: {
  progress: SaveProgress;
  onClose(id: string | number): void;
  bottomPx?: number;
}) {
  const t = useT();
  const shown = visibleSave(props.progress);
  if (!shown) return null;
  return (
    <div className="video-save-toast" role="status" style={props.bottomPx === undefined ? undefined : { bottom: props.bottomPx }}>
      <span>
        {shown.percent === null
          ? t("app.capture.videoSavingNow")
          : t("app.capture.videoSavingPercent", { percent: Math.round(shown.percent) })}
      </span>
      <button
        type="button"
        className="video-save-toast-close"
        aria-label={t("common.close")}
        title={t("common.close")}
        onClick={() => props.onClose(shown.id)}
      >
        ×
      </button>
    </div>
  );
}

import type { TranslationKey, Translate } from "../shell/i18n";
import { fileNameOf } from "./model";
import type { ExportJob, JobKind } from "./useExportJob";
import type { StatusLine } from "./useStatusLine";

const doneText: Record<JobKind, TranslationKey> = {
  mp4: "misc.video.cutDone",
  gif: "misc.video.exported",
  webp: "misc.video.exportedWebp",
};

/** The row above the footer: the job under way, the finished save with its file's actions, its notice, an error, a toast. */
export function StatusRow({ t, job, status, copyFile, reveal }: {
  t: Translate;
  job: ExportJob;
  status: StatusLine;
  copyFile: (file: string) => void;
  reveal: (file: string) => void;
}) {
  const { busy, progress } = job;
  const { done, notice, error, toast } = status;
  return (
    <div className="ve-status" onMouseEnter={() => status.setHovered(true)} onMouseLeave={() => status.setHovered(false)}>
      {busy && (
        <div className="ve-busy">
          <span>{t(busy === "mp4" ? "misc.video.cutting" : "misc.video.exporting")}</span>
          {busy !== "mp4" && (
            <span className="ve-progress" role="progressbar" aria-valuenow={Math.round(progress)}>
              <span style={{ width: `${progress}%` }} />
            </span>
          )}
          <button type="button" onClick={job.cancel}>
            {t("common.cancel")}
          </button>
        </div>
      )}
      {done && (
        <div className="ve-done">
          <span>✓ {t(doneText[done.kind], { name: fileNameOf(done.path) })}</span>
          <button type="button" onClick={() => copyFile(done.path)}>{t("common.copy")}</button>
          <button type="button" onClick={() => reveal(done.path)}>{t("misc.video.folder")}</button>
          <button type="button" onClick={status.dismissResult}>×</button>
        </div>
      )}
      {notice && <div className="ve-notice">{notice.key === "misc.video.keyframeSnapped" ? t(notice.key, { sec: notice.sec }) : t(notice.key)}</div>}
      {error && (
        <div className="ve-error" role="alert">
          <span>{error}</span>
          <button type="button" onClick={() => status.setError("")}>×</button>
        </div>
      )}
      {toast && <div className="ve-toast">{toast}</div>}
    </div>
  );
}

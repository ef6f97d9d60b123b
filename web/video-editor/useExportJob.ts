import { useEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import { progressPercent } from "./model";

export type JobKind = "mp4" | "gif" | "webp";

/**
 * The save or export under way, if any, and its progress. A job still
 * running when the editor goes is cancelled; `busyRef` reads the job from
 * handlers that outlive a render.
 */
export function useExportJob() {
  const [busy, setBusy] = useState<JobKind | null>(null);
  const [progress, setProgress] = useState(0);
  const busyRef = useRef(busy);
  busyRef.current = busy;

  useEffect(
    () => () => {
      if (busyRef.current) void invoke("video_export_cancel").catch(() => {});
    },
    [],
  );

  useEffect(
    () =>
      listen("video-export-progress", (p) => {
        const percent = progressPercent(p.done_ms, p.total_ms);
        if (percent !== null) setProgress(percent);
      }),
    [],
  );

  const cancel = () => void invoke("video_export_cancel").catch(() => {});
  return { busy, setBusy, progress, setProgress, busyRef, cancel };
}

export type ExportJob = ReturnType<typeof useExportJob>;

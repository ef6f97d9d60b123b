import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { emit, invoke, listen } from "../shell/bridge";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import { applyAppTheme, watchSystemTheme } from "../shell/theme";
import { fileNameOf } from "./model";
import type { EditorTarget } from "./target";
import { VideoEditor } from "./VideoEditor";
import "./videoEditor.css";

type Edge = "west" | "east" | "south" | "south-west" | "south-east";
const EDGES: readonly Edge[] = ["west", "east", "south", "south-west", "south-east"];

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

function applyThemeFromBackEnd() {
  void invoke("app_theme").then(
    (theme) => applyAppTheme(theme !== "" ? theme : "auto"),
    () => applyAppTheme("auto"),
  );
}

/**
 * The video editor window's page: the file the back end asked for (on load,
 * then by "video-editor-open"), nothing once the window was hidden, the
 * strips along the edges that start a resize, and a delete that runs on
 * after the editor closed.
 */
export function VideoEditorPage() {
  const t = useT();
  const [target, setTarget] = useState<EditorTarget | null>(null);
  const [opens, setOpens] = useState(0);
  const [banner, setBanner] = useState("");
  // The editor that opens for a file whose background delete failed starts with that error.
  const failedDelete = useRef<string | null>(null);
  const current = useRef<EditorTarget | null>(null);
  current.current = target;

  useEffect(() => {
    applyThemeFromBackEnd();
    const stopTheme = watchSystemTheme();
    let live = true;
    void invoke("video_editor_target").then(
      (found) => live && found && setTarget(found),
      () => {},
    );
    const stopOpen = listen("video-editor-open", (payload) => {
      applyThemeFromBackEnd();
      setTarget({ path: payload.path, mode: payload.mode });
      setOpens((n) => n + 1);
    });
    const stopHidden = listen("video-editor-hidden", () => setTarget(null));
    return () => {
      live = false;
      stopTheme();
      stopOpen();
      stopHidden();
    };
  }, []);

  useEffect(() => {
    if (banner === "") return;
    const timer = window.setTimeout(() => setBanner(""), 8000);
    return () => window.clearTimeout(timer);
  }, [banner]);

  const close = useCallback(() => {
    setTarget(null);
    void invoke("close_video_editor").catch(() => {});
  }, []);

  const deleteInBackground = useCallback(
    async (doomed: EditorTarget) => {
      setTarget(null);
      await invoke("close_video_editor").catch(() => {});
      let done = false;
      try {
        const result = await invoke("delete_capture", { path: doomed.path });
        done = result.count >= 1 || (result.existed === 0 && result.error === "");
      } catch {
        done = false;
      }
      const named = t("misc.video.deleteFailedNamed", { name: fileNameOf(doomed.path) });
      const decision = done ? "ok" : current.current !== null ? "notify" : "reopen";
      log(`[video-editor] delete in background -> ${decision}`);
      if (decision === "notify") setBanner(named);
      if (decision !== "reopen") return;
      failedDelete.current = doomed.path;
      try {
        await invoke("open_video_editor", { path: doomed.path, mode: doomed.mode });
      } catch {
        failedDelete.current = null;
        void emit("video-editor-notice", named);
      }
    },
    [t],
  );

  // Taken once per opened editor.
  const initialError = useMemo(() => {
    if (!target || failedDelete.current !== target.path) return "";
    failedDelete.current = null;
    return t("misc.video.deleteFailed");
  }, [target, opens]);

  return (
    <div className="ve-root">
      {banner !== "" && <div className="ve-banner">{banner}</div>}
      {target ? (
        <VideoEditor
          key={`${opens}:${target.path}`}
          target={target}
          initialError={initialError}
          onClose={close}
          onDelete={() => void deleteInBackground(target)}
        />
      ) : (
        <div className="ve-empty" />
      )}
      {EDGES.map((edge) => (
        <div
          key={edge}
          className={`ve-edge ve-edge-${edge}`}
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            void invoke("video_editor_start_resize", { edge }).catch((error) => log(`[video-editor] resize: ${errorText(error)}`));
          }}
        />
      ))}
    </div>
  );
}

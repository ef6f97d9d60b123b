// The main window's root: the frame around the current view, the sidebar,
// the notices, the back end's events for the main window, files dropped on
// the window and double taps of a modifier key. The feature views plug in
// through `hosts`; the root decides which one shows and what it gets.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { handOverTokens, invoke, listen, windowService } from "../shell/bridge";
import { applyLanguageFromSettings, useT } from "../shell/i18n";
import { applyAppTheme, watchSystemTheme } from "../shell/theme";
import { editorQuitGuard, onTrayQuitRequested } from "../shell/trayQuit";
import { watchDoubleTaps } from "./doubleTap";
import { installClickGuard } from "./clickGuard";
import { installSliderNudge } from "../shell/sliderNudge";
import "./main.css";
import { DropOverlay, useFileDrops } from "./DropOverlay";
import { fileNameOf, isVideoPath } from "../shell/filePaths";
import { NoticeStrip, SaveProgressToast } from "./NoticeStrip";
import { NoticeBanners } from "./NoticeBanners";
import { useNotices } from "./notices";
import { useWorkspaceBoard } from "./board";
import type { EventName, EventPayloads, RecordingStatus } from "../shell/commands";
import { readStatus, useReplay } from "./replay";
import { Sidebar } from "./sidebar/Sidebar";
import { useSidebarState } from "./sidebar/useSidebarState";
import {
  builtHosts,
  viewOrSettings,
  type MainHosts,
  type ViewContext,
  type ViewName,
  viewByName,
} from "./views";
import {
  EditorGuardsContext,
  type EditorGuardRegistry,
  type ImageEditorProps,
  type LeaveGuard,
} from "../shell/viewProps";
import { errorText } from "../shell/errorText";
import { showError } from "../shell/messageBox";
import { askClipboardSubtab } from "../clipboard/subtabRequests";

// One handler per event the main window takes.
type EventHandlers = { [E in EventName]?: (payload: EventPayloads[E]) => void };

export type EditorOrigin = "library" | "workspace" | "dock";
type EditorState = { path: string; origin: EditorOrigin; siblings: string[] | null; openToken?: string | null };

const MOUSE_BACK = 3;
const MOUSE_FORWARD = 4;

function isTextField(element: Element | null): boolean {
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
}

export function MainApp({ hosts = builtHosts() }: { hosts?: MainHosts }) {
  const t = useT();
  const [view, setView] = useState<ViewName>("library");
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [reloadKey, setReloadKey] = useState(0);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [libraryCount, setLibraryCount] = useState(0);
  const [videoEnabled, setVideoEnabled] = useState(false);
  const [recording, setRecording] = useState(false);
  const [standby, setStandby] = useState(false);
  const [replayOn, setReplayOn] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const [cheatSheetOpen, setCheatSheetOpen] = useState(false);

  const bumpReload = useCallback(() => setReloadKey((k) => k + 1), []);
  const { board, boardRef, setBoard, appendToBoard } = useWorkspaceBoard();
  const sidebar = useSidebarState(view, reloadKey);
  const notices = useNotices(t, bumpReload);
  const replay = useReplay(replayOn, notices.showKey);

  const leaveGuard = useRef<LeaveGuard | null>(null);
  // The quit guard goes into the page-wide slot the tray's quit answer reads.
  const guards = useMemo<EditorGuardRegistry>(
    () => ({
      setLeaveGuard: (guard) => void (leaveGuard.current = guard),
      setQuitGuard: (guard) => void (editorQuitGuard.current = guard),
    }),
    [],
  );

  // What the long-lived listeners read: always this render's values.
  const latest = useRef({ view, editor, sidebar, hosts });
  latest.current = { view, editor, sidebar, hosts };

  const applyStatus = useCallback((status: RecordingStatus | null) => {
    if (!status) return;
    setRecording(status.recording === true);
    setStandby(status.standby === true);
    setReplayOn(status.replay === true);
  }, []);
  const refreshStatus = useCallback(() => void readStatus().then(applyStatus), [applyStatus]);

  const mayLeaveEditor = useCallback(async () => {
    if (!latest.current.editor) return true;
    const guard = leaveGuard.current;
    if (!guard) return true;
    try {
      return await guard();
    } catch {
      return false;
    }
  }, []);

  const switchView = useCallback(
    async (name: string) => {
      if (latest.current.editor) {
        if (!(await mayLeaveEditor())) return;
        setEditor(null);
        bumpReload();
      }
      setView(viewOrSettings(name));
    },
    [bumpReload, mayLeaveEditor],
  );

  const openFromLibrary = useCallback(
    (path: string) => {
      if (isVideoPath(path)) {
        invoke("open_video_editor", { path, mode: "later" }).catch((error) => showError(errorText(error)));
        return;
      }
      const listed = latest.current.hosts.libraryListing?.paths() ?? [];
      setHighlight(path);
      setEditor({ path, origin: "library", siblings: listed.includes(path) ? listed : null });
    },
    [],
  );
  const openFromWorkspace = useCallback((path: string) => setEditor({ path, origin: "workspace", siblings: null }), []);
  const { selectSubfolder } = sidebar;
  const leaveLibrarySubfolder = useCallback(() => selectSubfolder("library", null), [selectSubfolder]);
  const replaceExternal = useCallback(
    (paths: string[]) => {
      if (paths.length === 0) return;
      const fresh = paths.filter((p) => !boardRef.current.includes(p));
      if (fresh.length > 0) void invoke("workspace_stash_files", { paths: fresh, tokens: handOverTokens(fresh) }).catch(() => {});
      appendToBoard(paths);
      setEditor({ path: paths[0], origin: "workspace", siblings: null });
    },
    [appendToBoard, boardRef],
  );

  // Start-up: everything at once, each answer applied as it comes.
  useEffect(() => {
    void invoke("take_startup_notice").then(
      (text) => {
        if (typeof text === "string" && text !== "") notices.show(text);
      },
      () => {},
    );
    refreshStatus();
    notices.fetchRecovery();
    invoke("app_theme").then(
      (theme) => applyAppTheme(typeof theme === "string" && theme !== "" ? theme : "auto"),
      () => applyAppTheme("auto"),
    );
    invoke("get_settings").then(
      (settings) => {
        applyLanguageFromSettings(settings?.language);
        setVideoEnabled(settings?.video_capture_enabled === true);
      },
      () => {},
    );
    const stopThemeWatch = watchSystemTheme();
    const removeClickGuard = installClickGuard();
    const removeSliderNudge = installSliderNudge();
    const readMaximized = () => void windowService.isMaximized("main").then((m) => setMaximized(m === true), () => {});
    readMaximized();
    window.addEventListener("resize", readMaximized);
    return () => {
      stopThemeWatch();
      removeClickGuard();
      removeSliderNudge();
      window.removeEventListener("resize", readMaximized);
    };
    // Once per page load; the handlers read their state through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The back end's events for the main window, one handler each, its payload
  // typed from the command table.
  const handlers = useRef<EventHandlers>({});
  handlers.current = {
    "synth-escape": () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true }));
    },
    "tray-quit-requested": (generation) => void onTrayQuitRequested(generation, invoke),
    "tray-check-update": () => latest.current.hosts.checkForUpdate?.(),
    "effective-theme": (theme) => applyAppTheme(typeof theme === "string" && theme !== "" ? theme : "auto"),
    "navigate-tab": (name) => void switchView(String(name)),
    "clipboard-subtab": (which) => askClipboardSubtab(which),
    "dock-edit": (request) => {
      const { path, openToken } = (request ?? {}) as { path?: unknown; openToken?: unknown };
      if (typeof path !== "string" || path === "") return;
      const token = typeof openToken === "string" && openToken !== "" ? openToken : null;
      void mayLeaveEditor().then((ok) => ok && setEditor({ path, origin: "dock", siblings: null, openToken: token }));
    },
    "tray-open-file": (path) => {
      if (typeof path !== "string") return;
      void mayLeaveEditor().then((ok) => {
        if (!ok) return;
        setView("library");
        openFromLibrary(path);
      });
    },
    "save-slot-changed": () => latest.current.sidebar.slotChanged(),
    "library-changed": () => void latest.current.sidebar.reloadSubfolders(),
    "video-standby": (on) => {
      setStandby(on === true);
      if (on !== true) refreshStatus();
    },
    "video-started": () => {
      setRecording(true);
      setStandby(false);
    },
    "video-stopping": () => setRecording(false),
    "video-stopped": (path) => {
      refreshStatus();
      if (typeof path !== "string" || path === "") return;
      if (isVideoPath(path)) {
        // The recording is saved either way; a failed open says why here.
        void invoke("open_video_editor", { path, mode: "after-record" }).catch((error) => notices.show(errorText(error)));
      } else {
        bumpReload();
        setHighlight(path);
      }
    },
    "video-auto-stopped": (text) => {
      refreshStatus();
      notices.show(typeof text === "string" && text !== "" ? text : t("app.capture.videoAutoStopped"));
    },
    // The replay buffer is a recording for the page: no other recording
    // or replay is offered while it runs.
    "video-replay": (on) => {
      setReplayOn(on === true);
      setRecording(on === true);
      if (on === true) setStandby(false);
    },
    "video-replay-saved": (path) => {
      replay.saveEnded();
      notices.showPassing("app.capture.replaySaved", { name: fileNameOf(String(path ?? "")) });
    },
    "video-replay-failed": (error) => {
      replay.saveEnded();
      void invoke("log_diag", { message: `[replay] save failed: ${String(error ?? "")}` }).catch(() => {});
      notices.showKey("app.capture.replayFailed");
    },
    "video-saved-later": (payload) => {
      const { path, afterStop } = (payload ?? {}) as { path?: unknown; afterStop?: unknown };
      if (typeof path !== "string" || path === "") return;
      notices.showSaved(t(afterStop === true ? "app.capture.videoSaved" : "app.capture.videoRecovered"), path);
    },
    "video-saved-open": (payload) => {
      const { path } = (payload ?? {}) as { path?: unknown };
      if (typeof path !== "string" || path === "") return;
      bumpReload();
      invoke("open_video_editor", { path, mode: "after-record", savedLater: true }).catch(() =>
        notices.showSaved(t("app.capture.videoSaved"), path),
      );
    },
    "video-recovery-notice": () => notices.fetchRecovery(),
    "video-save-progress": (payload) => notices.saveProgress(payload),
    "video-start-busy": () => notices.showKey("app.capture.videoStartBusy"),
    "video-editor-notice": (text) => {
      if (typeof text === "string" && text !== "") notices.show(text);
    },
    "video-mic-lost": (path) => notices.showKey("app.capture.videoMicLost", { name: fileNameOf(String(path ?? "")) }),
    "video-mic-kept": (path) => notices.showKey("app.capture.videoMicKept", { name: fileNameOf(String(path ?? "")) }),
  };
  useEffect(() => {
    const stops = (Object.keys(handlers.current) as EventName[]).map(<E extends EventName>(event: E) =>
      listen(event, (payload) => handlers.current[event]?.(payload)),
    );
    return () => stops.forEach((stop) => stop());
  }, []);

  // Keys and mouse buttons of the page.
  useEffect(() => {
    const stopTaps = watchDoubleTaps(window, (which) => {
      void invoke("double_tap_from_webview", { which }).catch(() => {});
    });
    const onKeyCapture = (e: KeyboardEvent) => {
      if (latest.current.hosts.isCheatSheetShortcut?.(e)) {
        e.preventDefault();
        e.stopPropagation();
        setCheatSheetOpen((open) => !open);
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const { view: current, editor: open } = latest.current;
      if (!viewByName(current).escapeToLibrary || open || isTextField(document.activeElement)) return;
      // Esc over a view's dialog is the dialog's own.
      if (document.querySelector('[role="dialog"][aria-modal="true"], [role="alertdialog"]')) return;
      setView("library");
    };
    const suppressNavButtons = (e: MouseEvent) => {
      if (e.button === MOUSE_BACK || e.button === MOUSE_FORWARD) e.preventDefault();
    };
    const onMouseUp = (e: MouseEvent) => {
      suppressNavButtons(e);
      if (e.button !== MOUSE_BACK) return;
      const { editor: open, view: current, sidebar: s } = latest.current;
      if (open || document.querySelector('[role="dialog"], [role="alertdialog"]')) return;
      const back = new Event("ov-nav-back", { cancelable: true });
      if (!window.dispatchEvent(back)) return;
      if (current === "library" && s.subfolders.library !== null) s.selectSubfolder("library", null);
    };
    const openCheatSheet = () => setCheatSheetOpen(true);
    window.addEventListener("keydown", onKeyCapture, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", suppressNavButtons);
    window.addEventListener("auxclick", suppressNavButtons);
    window.addEventListener("mouseup", onMouseUp);
    window.addEventListener("ov-open-cheatsheet", openCheatSheet);
    return () => {
      stopTaps();
      window.removeEventListener("keydown", onKeyCapture, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", suppressNavButtons);
      window.removeEventListener("auxclick", suppressNavButtons);
      window.removeEventListener("mouseup", onMouseUp);
      window.removeEventListener("ov-open-cheatsheet", openCheatSheet);
    };
  }, []);

  const dragging = useFileDrops({
    editorOpen: editor !== null,
    view,
    board,
    librarySubfolder: sidebar.subfolders.library,
    appendToBoard,
    openInWorkspaceEditor: openFromWorkspace,
    showLibrary: () => setView("library"),
  });

  const main = renderMain();

  function renderMain(): ReactNode {
    if (editor) {
      const Editor = hosts.imageEditor;
      return Editor ? <Editor key={editor.path} {...editorProps(editor)} /> : null;
    }
    const context: ViewContext = {
      reloadKey,
      highlightPath: highlight,
      subfolders: sidebar.subfolders,
      board,
      setBoard,
      openFromLibrary,
      openFromWorkspace,
      setLibraryCount,
      leaveLibrarySubfolder,
    };
    // Each slot's type matches its row's props; the lookup by name loses that pairing.
    const View = hosts.views[view] as ComponentType<object> | null;
    return View ? <View {...viewByName(view).props(context)} /> : null;
  }

  function editorProps(e: EditorState): ImageEditorProps {
    const close = (next: ViewName) => {
      setEditor(null);
      setView(next);
    };
    if (e.origin === "workspace") {
      return {
        path: e.path,
        openToken: null,
        siblings: board,
        saveAsCopy: true,
        saveIntoLibrary: false,
        removal: "board",
        librarySubfolder: sidebar.subfolders.library,
        onOpen: openFromWorkspace,
        onReplaceExternal: replaceExternal,
        onDelete: (path) => {
          void invoke("workspace_forget_files", { paths: [path] }).catch(() => {});
          setBoard(boardRef.current.filter((p) => p !== path));
        },
        onClose: () => close("workspace"),
        onSaved: (path) => {
          notices.showUndo(t("editor.msg.boardSaved", { name: fileNameOf(path) }));
          close("workspace");
        },
      };
    }
    return {
      path: e.path,
      openToken: e.openToken ?? null,
      siblings: e.origin === "library" ? e.siblings : null,
      saveAsCopy: false,
      saveIntoLibrary: e.origin === "dock",
      removal: e.origin === "dock" ? "none" : "library",
      librarySubfolder: sidebar.subfolders.library,
      onOpen: openFromLibrary,
      onReplaceExternal: replaceExternal,
      onDelete: (path) => {
        hosts.libraryListing?.remove(path);
        setEditor((cur) => (cur && cur.siblings ? { ...cur, siblings: cur.siblings.filter((p) => p !== path) } : cur));
        bumpReload();
      },
      onClose: () => close("library"),
      onSaved: (path) => {
        close("library");
        bumpReload();
        setHighlight(path);
      },
    };
  }

  const { pos } = sidebar;
  const sidebarRef = useRef<HTMLElement>(null);
  const sidebarElement = (
    <Sidebar
      key="sidebar"
      ref={sidebarRef}
      state={sidebar}
      view={view}
      switchView={switchView}
      bumpReload={bumpReload}
      libraryCount={libraryCount}
      flags={{
        videoEnabled,
        recording,
        standby,
        replay: replayOn,
        replayBusy: replay.busy,
        replayStopping: replay.stopping,
      }}
      onReplaySave={replay.save}
      onReplayStop={replay.stop}
      picker={hosts.subfolderPicker}
    />
  );
  const mainArea = (
    <main key="main" className="app-main">
      <Suspense fallback={null}>{main}</Suspense>
    </main>
  );
  // The resizer sits on the sidebar's inner edge, inside it.
  const ordered = pos === "left" ? [sidebarElement, mainArea] : [mainArea, sidebarElement];

  const { titleBar: TitleBar, syncBanners: SyncBanners, updateNotices: UpdateNotices, cheatSheet: CheatSheet } = hosts;
  return (
    <EditorGuardsContext.Provider value={guards}>
      <div className={maximized ? "app-window maximized" : "app-window"}>
        {TitleBar && <TitleBar maximized={maximized} />}
        {SyncBanners && <SyncBanners />}
        {notices.undo !== null && (
          <div className="undo-toast" role="status">
            {notices.undo}
          </div>
        )}
        <SaveProgressToast
          progress={notices.progress}
          onClose={notices.closeSave}
          bottomPx={pos === "bottom" ? (sidebarRef.current?.offsetHeight ?? 0) + 12 : undefined}
        />
        {cheatSheetOpen && CheatSheet && <CheatSheet onClose={() => setCheatSheetOpen(false)} />}
        <NoticeStrip notices={notices} />
        {UpdateNotices && <UpdateNotices />}
        {dragging && <DropOverlay editorOpen={editor !== null} view={view} />}
        <div className={`app pos-${pos}`}>{ordered}</div>
        <NoticeBanners />
      </div>
    </EditorGuardsContext.Provider>
  );
}

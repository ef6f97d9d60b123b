// The batch processing view: the images of a library folder (and dropped
// ones), the options that turn them into new files, a run with progress, and
// the preview pane of the focused file.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dialogService, handOverToken, handOverTokens, invoke } from "../shell/bridge";
import { outputFolderForRun } from "./outputFolder";
import { gated } from "../shell/availability";
import type { BatchResult, FolderFileEntry } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import { prefs } from "../shell/prefs";
import type { SubfolderViewProps } from "../shell/viewProps";
import { useDevicePixelRatio } from "../library/useViewOptions";
import { AdjustControls } from "./AdjustControls";
import { isNeutralAdjust, neutralAdjust, rememberLastAdjust, type AdjustValues } from "./adjust";
import {
  BATCH_THUMB_LADDER,
  buildBatchOpts,
  droppedImages,
  entryOfPath,
  foldAngle,
  noCrop,
  nothingToDo,
  readBatchSettings,
  showsJpegQuality,
  thumbSize,
  writeBatchSettings,
  type BatchSettings,
  type CropFields,
  type RotateBg,
} from "./batchOptions";
import { BatchPreviewPane } from "./BatchPreviewPane";
import { isTypingField } from "./macros";
import { followPointer } from "./pointerDrag";
import { ProgressBar, useBatchProgress } from "./ProgressBar";
import { ResizeDialog, resizeSummary } from "./ResizeDialog";
import { useFolderImages } from "./useFolderImages";
import { useThumbnail } from "./useThumbnail";
import "./imagetools.css";

const FLASH_MS = 1800;

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

/**
 * The files a workspace hands the view when it embeds it: its board, the
 * selection to start from (null: every image) and where selection changes go.
 */
export type BatchBoard = {
  paths: readonly string[];
  initialSelection: readonly string[] | null;
  onSelection(paths: string[]): void;
};

export type BatchViewProps = SubfolderViewProps & { board?: BatchBoard };

function boardImages(paths: readonly string[]): FolderFileEntry[] {
  return droppedImages([...new Set(paths)]).map(entryOfPath);
}

/** The board's initial selection among its images, or all of them when that leaves nothing. */
function firstBoardSelection(board: BatchBoard): Set<string> {
  const images = boardImages(board.paths).map((f) => f.path);
  const wanted = new Set(board.initialSelection ?? []);
  const start = images.filter((p) => wanted.has(p));
  return new Set(start.length > 0 ? start : images);
}

export function BatchView({ subfolder, board }: BatchViewProps) {
  const t = useT();
  const embedded = board !== undefined;
  const [settings, setSettingsState] = useState<BatchSettings>(readBatchSettings);
  const setSettings = (patch: Partial<BatchSettings>) =>
    setSettingsState((s) => {
      const next = { ...s, ...patch };
      writeBatchSettings(next);
      return next;
    });
  const [rotate, setRotate] = useState(0);
  const [rotateBg, setRotateBg] = useState<RotateBg>("transparent");
  const [crop, setCrop] = useState<CropFields>({ ...noCrop });
  const [adjust, setAdjust] = useState<AdjustValues>({ ...neutralAdjust });
  const [adjustOpen, setAdjustOpen] = useState(false);
  const [resizeOpen, setResizeOpen] = useState(false);

  const [extra, setExtra] = useState<FolderFileEntry[]>([]);
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<Set<string>>(() => (board ? firstBoardSelection(board) : new Set()));
  const [anchor, setAnchor] = useState<number | null>(null);
  const [focus, setFocus] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<BatchResult | null>(null);
  const [runError, setRunError] = useState<string | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const [stripHeight, setStripHeight] = useState(() => prefs.batchStripHeight.read());

  const extraPaths = useRef(new Set<string>());
  extraPaths.current = new Set(extra.map((e) => e.path));
  const keepExisting = (files: FolderFileEntry[]) => {
    const paths = new Set(files.map((f) => f.path));
    setSelected((sel) => new Set([...sel].filter((p) => paths.has(p) || extraPaths.current.has(p))));
  };
  // The first load and a load of another folder select everything; later loads keep what still exists.
  const listed = useFolderImages(
    "batch",
    subfolder,
    running,
    (files, folderChanged) => (folderChanged ? setSelected(new Set(files.map((f) => f.path))) : keepExisting(files)),
    embedded,
  );
  // Embedded, the board is the folder: its first selection is the state's
  // start, and a board that changes later keeps what is still on it.
  const boardKey = board ? board.paths.join("\n") : null;
  const boardFiles = useMemo(() => (board ? boardImages(board.paths) : []), [boardKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const boardSeen = useRef(boardFiles);
  useEffect(() => {
    if (!board || boardSeen.current === boardFiles) return;
    boardSeen.current = boardFiles;
    keepExisting(boardFiles);
  }, [boardFiles]); // eslint-disable-line react-hooks/exhaustive-deps
  const folder = board ? { files: boardFiles, loaded: true, error: null } : listed;
  useEffect(() => {
    if (embedded) log(`[batch] board count=${boardFiles.length}`);
  }, [embedded, boardFiles]);

  const list = useMemo(() => {
    const inFolder = new Set(folder.files.map((f) => f.path));
    return [...extra.filter((e) => !inFolder.has(e.path)), ...folder.files].filter((f) => !hidden.has(f.path));
  }, [extra, folder.files, hidden]);
  const extraCount = list.filter((f) => extraPaths.current.has(f.path)).length;
  const selectedInOrder = list.filter((f) => selected.has(f.path)).map((f) => f.path);

  // The embedding workspace hears every selection change after the first.
  const report = useRef({ board, selectedInOrder, first: selected });
  report.current = { board, selectedInOrder, first: report.current.first };
  useEffect(() => {
    const { board: host, selectedInOrder: paths, first } = report.current;
    if (host && selected !== first) host.onSelection(paths);
  }, [selected]);

  const opts = useMemo(
    () => buildBatchOpts(settings, { rotate, rotateBg, crop, adjust }),
    [settings, rotate, rotateBg, crop, adjust],
  );
  const idle = nothingToDo(opts);
  const focused = list.find((f) => f.path === focus) ?? list.find((f) => selected.has(f.path)) ?? list[0] ?? null;
  const { state: progress, latest: latestProgress } = useBatchProgress("process", running);

  useEffect(() => {
    if (!flash) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  // Files dropped on a workspace go to its board, which hands them on.
  useEffect(() => {
    if (embedded) return;
    const onDrop = (event: Event) => {
      const paths = droppedImages((event as CustomEvent).detail);
      if (paths.length === 0) return;
      setExtra((current) => [...current, ...paths.filter((p) => !current.some((e) => e.path === p)).map(entryOfPath)]);
      setSelected((sel) => new Set([...sel, ...paths]));
    };
    window.addEventListener("ov-batch-drop", onDrop);
    return () => window.removeEventListener("ov-batch-drop", onDrop);
  }, [embedded]);

  const run = useCallback(async () => {
    if (running || idle) return;
    const paths = selectedInOrder;
    if (paths.length === 0) {
      setRunError(t("batch.error.noSelection"));
      return;
    }
    const destDir = await outputFolderForRun(settings.destDir, t("common.confirmOutputFolder"));
    if (destDir === null) return;
    if (destDir !== settings.destDir) setSettings({ destDir });
    setRunning(true);
    setRunError(null);
    setResult(null);
    if (!isNeutralAdjust(adjust)) rememberLastAdjust(adjust);
    try {
      const r = await invoke("batch_process", {
        paths,
        opts: { ...opts, dest_dir: destDir },
        tokens: handOverTokens([...paths, destDir]),
      });
      setResult(r);
      const bar = latestProgress();
      log(`[batch] run done ok=${r.ok} failed=${r.errors.length} bar=${bar.shown && !bar.indeterminate ? `${bar.done}/${bar.total}` : "-"}`);
      setFlash(
        r.errors.length > 0
          ? t("batch.flash.savedWithErrors", { ok: r.ok, failed: r.errors.length })
          : t("batch.flash.saved", { ok: r.ok }),
      );
    } catch (e) {
      setRunError(t("batch.error.run", { error: errorText(e) }));
    } finally {
      setRunning(false);
    }
  }, [running, idle, selectedInOrder, adjust, opts, t, latestProgress, settings.destDir]);

  const allSelected = list.length > 0 && list.every((f) => selected.has(f.path));
  const selectAll = useCallback(() => {
    setSelected(allSelected ? new Set() : new Set(list.map((f) => f.path)));
  }, [allSelected, list]);

  const latest = useRef({ run, selectAll, listLength: list.length });
  latest.current = { run, selectAll, listLength: list.length };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      if (key === "a" && !isTypingField(document.activeElement) && latest.current.listLength > 0) {
        event.preventDefault();
        latest.current.selectAll();
      } else if (key === "s") {
        event.preventDefault();
        void latest.current.run();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const click = (index: number, shift: boolean) => {
    const file = list[index];
    setFocus(file.path);
    if (shift && anchor !== null && anchor < list.length) {
      const [a, b] = anchor < index ? [anchor, index] : [index, anchor];
      setSelected((sel) => new Set([...sel, ...list.slice(a, b + 1).map((f) => f.path)]));
      return;
    }
    setSelected((sel) => {
      const next = new Set(sel);
      if (next.has(file.path)) next.delete(file.path);
      else next.add(file.path);
      return next;
    });
    setAnchor(index);
  };

  const stripKey = (event: React.KeyboardEvent) => {
    if (list.length === 0) return;
    const at = Math.max(0, list.findIndex((f) => f.path === focused?.path));
    if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      event.preventDefault();
      const next = Math.min(list.length - 1, Math.max(0, at + (event.key === "ArrowLeft" ? -1 : 1)));
      setFocus(list[next].path);
      if (event.shiftKey) {
        const from = anchor ?? at;
        if (anchor === null) setAnchor(at);
        const [a, b] = from < next ? [from, next] : [next, from];
        setSelected((sel) => new Set([...sel, ...list.slice(a, b + 1).map((f) => f.path)]));
      }
    } else if (event.key === " ") {
      event.preventDefault();
      click(at, false);
    }
  };

  const removeSelected = () => {
    setExtra((e) => e.filter((f) => !selected.has(f.path)));
    setHidden((h) => new Set([...h, ...folder.files.filter((f) => selected.has(f.path)).map((f) => f.path)]));
    setSelected(new Set());
  };
  const clearAll = () => {
    setExtra([]);
    setHidden(new Set(folder.files.map((f) => f.path)));
    setSelected(new Set());
  };
  const chooseDir = async () => {
    const chosen = await dialogService.open({ directory: true }).catch(() => null);
    if (typeof chosen === "string" && chosen !== "") setSettings({ destDir: chosen });
  };

  const gridMode = settings.viewMode === "grid" || list.length === 0;
  const cardWidth = Math.round(Math.max(48, stripHeight - 60) * 1.5) + 14;

  return (
    <div className="it-view it-batch">
      <div className="it-topbar" onWheel={(e) => (e.currentTarget.scrollLeft += e.deltaY)}>
        <h2>{t("batch.topbar.title")}</h2>
        <div className="it-seg" role="group" aria-label={t("batch.view.group")}>
          {(["preview", "grid"] as const).map((mode) => (
            <button type="button" key={mode} className={settings.viewMode === mode ? "active" : ""} onClick={() => setSettings({ viewMode: mode })}>
              {t(mode === "preview" ? "batch.view.preview" : "batch.view.grid")}
            </button>
          ))}
        </div>
        <button type="button" onClick={selectAll} disabled={list.length === 0}>
          {allSelected ? t("batch.topbar.deselectAll") : t("common.selectAll")}
        </button>
        {selected.size > 0 && (
          <button type="button" title={t("batch.topbar.removeSelectedTitle")} onClick={removeSelected}>
            {t("batch.topbar.removeSelected")}
          </button>
        )}
        {list.length > 0 && (
          <button type="button" title={t("batch.topbar.clearAllTitle")} onClick={clearAll}>
            {t("batch.topbar.clearAll")}
          </button>
        )}
        <span className="it-count">
          {t("batch.topbar.selected", { count: selectedInOrder.length, total: list.length })}
          {extraCount > 0 && t("batch.topbar.extraCount", { count: extraCount })}
        </span>
        {idle && <span className="it-hint">{t("batch.topbar.noOp")}</span>}
        {(runError ?? (folder.error && t("batch.error.load", { error: folder.error }))) && (
          <span className="it-danger">{runError ?? t("batch.error.load", { error: folder.error ?? "" })}</span>
        )}
        {result && (
          <span className="it-result">
            {t("batch.topbar.written", { count: result.ok })}
            {result.errors.length > 0 && t("batch.topbar.writtenFailed", { count: result.errors.length })}{" "}
            <button type="button" className="it-link" {...gated("open_path_default")} onClick={() => void invoke("open_path_default", { path: result.out_dir, token: handOverToken(result.out_dir) }).catch(() => {})}>
              {t("batch.topbar.openOut")}
            </button>
          </span>
        )}
        {flash && <span className="it-flash">{flash}</span>}
        <div className="it-topbar-end">
          <ProgressBar state={progress} label={t("batch.topbar.progress")} />
          <button type="button" className="primary it-run" disabled={running || idle || selectedInOrder.length === 0} onClick={() => void run()}>
            {running ? t("batch.topbar.running") : t("batch.topbar.run")}
          </button>
        </div>
      </div>
      <div className="it-body">
        <div className="it-main">
          {gridMode ? (
            <div className="it-grid">
              {list.length === 0 ? (
                !folder.loaded ? (
                  <div className="it-empty">{t("common.loading")}</div>
                ) : (
                  <div className="it-empty">
                    <p>{t("batch.grid.emptyLine1")}</p>
                    <p>{t("batch.grid.emptyLine2")}</p>
                  </div>
                )
              ) : (
                list.map((f, i) => (
                  <Card key={f.path} file={f} width={140} index={i} selected={selected.has(f.path)} focused={focused?.path === f.path}
                    extra={extraPaths.current.has(f.path)} onClick={click} onDropExtra={(p) => setExtra((e) => e.filter((x) => x.path !== p))} />
                ))
              )}
            </div>
          ) : (
            <>
              <div className="it-strip" style={{ height: stripHeight }} tabIndex={0} title={t("batch.preview.stripHint")} onKeyDown={stripKey}>
                {list.map((f, i) => (
                  <Card key={f.path} file={f} width={cardWidth} index={i} selected={selected.has(f.path)} focused={focused?.path === f.path}
                    extra={extraPaths.current.has(f.path)} onClick={click} onDropExtra={(p) => setExtra((e) => e.filter((x) => x.path !== p))} />
                ))}
              </div>
              <StripHandle height={stripHeight} min={110} max={460} title={t("combine.strip.resizeTitle")}
                onChange={(h) => { setStripHeight(h); prefs.batchStripHeight.write(h); }} />
              <BatchPreviewPane file={focused} opts={opts} />
            </>
          )}
        </div>
        <aside className="it-side">
          <section>
            <h3>
              <label>
                <input type="checkbox" checked={crop.enabled} onChange={(e) => setCrop({ ...crop, enabled: e.target.checked })} />
                {t("batch.crop.title")}
              </label>
            </h3>
            {crop.enabled && (
              <>
                <div className="it-muted">{t("batch.crop.note")}</div>
                <div className="it-crop">
                  {(["left", "top", "right", "bottom"] as const).map((edge) => (
                    <label key={edge}>
                      {t(`batch.crop.${edge}`)}
                      <input type="number" min={0} step={1} value={crop[edge]} onFocus={(e) => e.target.select()}
                        onChange={(e) => setCrop({ ...crop, [edge]: e.target.value })} />
                    </label>
                  ))}
                  {(["left", "top", "right", "bottom"] as const).some((k) => Number(crop[k]) > 0) && (
                    <button type="button" onClick={() => setCrop({ ...noCrop, enabled: crop.enabled })}>{t("common.reset")}</button>
                  )}
                </div>
              </>
            )}
          </section>
          <section>
            <h3>
              <label>
                <input type="checkbox" checked={settings.resizeEnabled} onChange={(e) => setSettings({ resizeEnabled: e.target.checked })} />
                {t("batch.resize.title")}
              </label>
            </h3>
            <div className="it-row">
              <span>{resizeSummary(t, opts)}</span>
              <button type="button" onClick={() => setResizeOpen(true)}>{t("batch.resize.configure")}</button>
            </div>
          </section>
          <section>
            <h3>{rotate === 0 ? t("batch.rotate.title") : t("batch.rotate.titleAngle", { deg: rotate })}</h3>
            <label className="it-slider">
              <span className="it-slider-label">{t("batch.rotate.angle")}</span>
              <input type="range" min={-180} max={180} step={1} value={rotate} aria-label={t("batch.rotate.angle")}
                onChange={(e) => setRotate(Number(e.target.value))} />
              <span className="it-slider-value">{rotate}°</span>
            </label>
            <div className="it-row">
              <button type="button" onClick={() => setRotate(foldAngle(rotate - 90))}>{t("batch.rotate.left90")}</button>
              <button type="button" onClick={() => setRotate(foldAngle(rotate + 90))}>{t("batch.rotate.right90")}</button>
              <button type="button" onClick={() => setRotate(180)}>180°</button>
              {rotate !== 0 && <button type="button" onClick={() => setRotate(0)}>{t("batch.rotate.reset")}</button>}
            </div>
            {rotate % 90 !== 0 && (
              <div className="it-row" role="radiogroup" aria-label={t("batch.rotate.bgLabel")}>
                <span>{t("batch.rotate.bgLabel")}</span>
                {(["transparent", "white", "black"] as const).map((bg) => (
                  <button type="button" key={bg} className={rotateBg === bg ? "active" : ""} onClick={() => setRotateBg(bg)}>
                    {t(bg === "transparent" ? "batch.rotate.bgTransparent" : bg === "white" ? "batch.rotate.bgWhite" : "batch.rotate.bgBlack")}
                  </button>
                ))}
              </div>
            )}
            {settings.viewMode === "grid" && focused && rotate !== 0 && <RotatePreview path={focused.path} angle={rotate} />}
          </section>
          <section>
            <h3>{t("batch.format.title")}</h3>
            <div className="it-seg">
              {(["keep", "png", "jpeg", "webp", "gif"] as const).map((f) => (
                <button type="button" key={f} className={settings.format === f ? "active" : ""} onClick={() => setSettings({ format: f })}>
                  {t(`batch.format.${f}`)}
                </button>
              ))}
            </div>
            {settings.format === "webp" && <div className="it-muted">{t("batch.format.webpNote")}</div>}
            {settings.format === "gif" && <div className="it-muted">{t("batch.format.gifNote")}</div>}
            {showsJpegQuality(settings.format, selectedInOrder) && (
              <label className="it-slider">
                <span className="it-slider-label">{t("batch.format.jpegQuality")}</span>
                <input type="range" min={10} max={100} step={1} value={settings.jpegQuality} aria-label={t("batch.format.jpegQuality")}
                  onChange={(e) => setSettings({ jpegQuality: Number(e.target.value) })} onDoubleClick={() => setSettings({ jpegQuality: 90 })} />
                <span className="it-slider-value">{settings.jpegQuality}</span>
              </label>
            )}
          </section>
          <section>
            <h3>{t("batch.output.title")}</h3>
            <div className="it-path" title={settings.destDir}>{settings.destDir || t("batch.output.defaultDir")}</div>
            <div className="it-row">
              <button type="button" onClick={() => void chooseDir()}>{t("batch.output.chooseDir")}</button>
              {settings.destDir !== "" && <button type="button" onClick={() => setSettings({ destDir: "" })}>{t("common.reset")}</button>}
            </div>
          </section>
          <section>
            <h3>
              <button type="button" className="it-fold" title={t("batch.adjust.toggleTitle")} aria-expanded={adjustOpen} onClick={() => setAdjustOpen((o) => !o)}>
                {(adjustOpen ? "▾ " : "▸ ") + t("batch.adjust.title")}
                {!adjustOpen && !isNeutralAdjust(adjust) && t("batch.adjust.applied")}
              </button>
            </h3>
            {adjustOpen && (
              <>
                <AdjustControls value={adjust} onChange={setAdjust} />
                {!isNeutralAdjust(adjust) && (
                  <button type="button" onClick={() => setAdjust({ ...neutralAdjust })}>{t("batch.adjust.reset")}</button>
                )}
              </>
            )}
          </section>
        </aside>
      </div>
      {resizeOpen && <ResizeDialog settings={settings} onChange={setSettings} onClose={() => setResizeOpen(false)} />}
    </div>
  );
}

type CardProps = {
  file: FolderFileEntry;
  width: number;
  index: number;
  selected: boolean;
  focused: boolean;
  extra: boolean;
  onClick(index: number, shift: boolean): void;
  onDropExtra(path: string): void;
};

function Card({ file, width, index, selected, focused, extra, onClick, onDropExtra }: CardProps) {
  const t = useT();
  const dpr = useDevicePixelRatio();
  const url = useThumbnail(file.path, thumbSize(BATCH_THUMB_LADDER, width, dpr), `${file.modified_unix_ms}:${file.size_bytes}`);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focused) ref.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [focused]);
  return (
    <div
      ref={ref}
      className={`it-card${selected ? " selected" : ""}${focused ? " focused" : ""}`}
      style={{ width }}
      title={file.path}
      data-path={file.path}
      onClick={(e) => onClick(index, e.shiftKey)}
    >
      <input type="checkbox" checked={selected} readOnly tabIndex={-1} aria-label={file.file_name} />
      {extra && (
        <>
          <span className="it-badge" title={t("batch.grid.extraBadgeTitle")}>{t("batch.grid.extraBadge")}</span>
          <button type="button" className="it-icon it-card-drop" title={t("batch.grid.extraRemoveTitle")}
            onClick={(e) => { e.stopPropagation(); onDropExtra(file.path); }}>×</button>
        </>
      )}
      <div className="it-card-thumb">{url && <img src={url} alt="" draggable={false} />}</div>
      <div className="it-card-name">{file.file_name}</div>
    </div>
  );
}

function RotatePreview({ path, angle }: { path: string; angle: number }) {
  const t = useT();
  const url = useThumbnail(path, 160, "");
  const rad = (angle * Math.PI) / 180;
  // A square turned by the angle needs |cos| + |sin| times its side.
  const shrink = 1 / (Math.abs(Math.cos(rad)) + Math.abs(Math.sin(rad)));
  return (
    <div className="it-rotate-preview" title={t("batch.rotate.preview")}>
      {url && <img src={url} alt="" style={{ transform: `rotate(${angle}deg) scale(${shrink})` }} />}
    </div>
  );
}

export function StripHandle(props: { height: number; min: number; max: number; title: string; onChange(h: number): void }) {
  const { height, min, max, onChange } = props;
  const onPointerDown = (event: React.PointerEvent) => {
    const startY = event.clientY;
    followPointer((e) => onChange(Math.round(Math.min(max, Math.max(min, height + e.clientY - startY)))));
    event.preventDefault();
  };
  return <div className="it-strip-handle" role="separator" title={props.title} onPointerDown={onPointerDown} />;
}

// The Combine view: the images of one library folder as a strip, picked in
// the order they are joined, a live preview while the options change, the
// save, and the marks of images already used in a saved combine.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { dialogService, handOverToken, handOverTokens, invoke } from "../shell/bridge";
import { outputFolderForRun } from "./outputFolder";
import { gated } from "../shell/availability";
import type { FolderFileEntry } from "../shell/commands";
import { errorText } from "../shell/errorText";
import { useT } from "../shell/i18n";
import { prefs } from "../shell/prefs";
import type { SubfolderViewProps } from "../shell/viewProps";
import { useDevicePixelRatio } from "../library/useViewOptions";
import { COMBINE_THUMB_LADDER, droppedImages, entryOfPath, thumbSize } from "./batchOptions";
import { StripHandle } from "./BatchView";
import {
  COMBINE_ORDER_KEY,
  COMBINE_USED_KEY,
  combineOpts,
  entryAtLeast,
  parseOrder,
  parseUsed,
  raiseUsed,
  readCombineSettings,
  selectAllInOrder,
  signatureOf,
  stripBox,
  toggleInOrder,
  usedCount,
  withGap,
  writeCombineSettings,
  type CombineSettings,
  type UsedMap,
} from "./combine";
import { isTypingField } from "./macros";
import { COMBINE_LIMITS, SingleFlight, combineNeed, grownLimit } from "./preview";
import { ProgressBar, useBatchProgress } from "./ProgressBar";
import { useFolderImages } from "./useFolderImages";
import { useThumbnail } from "./useThumbnail";
import { useZoom, ZoomBar } from "./useZoom";
import "./imagetools.css";
import { Icon } from "../shell/icons";

const FLASH_MS = 1800;
const SWATCHES = ["transparent", "#ffffff", "#000000", "#ef4444", "#3b82f6"];

const readStore = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const writeStore = (key: string, value: unknown) => {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Remembering the order and the marks is a convenience; losing it loses no work.
  }
};

type Preview = { url: string; width: number; height: number };

export function CombineView({ subfolder }: SubfolderViewProps) {
  const t = useT();
  const dpr = useDevicePixelRatio();
  const [settings, setSettingsState] = useState<CombineSettings>(readCombineSettings);
  const setSettings = (next: CombineSettings) => {
    setSettingsState(next);
    writeCombineSettings(next);
  };
  const patch = (p: Partial<CombineSettings>) => setSettings({ ...settings, ...p });
  const [order, setOrderState] = useState<string[]>(() => parseOrder(readStore(COMBINE_ORDER_KEY)));
  const setOrder = (next: string[]) => {
    setOrderState(next);
    writeStore(COMBINE_ORDER_KEY, next);
  };
  const [used, setUsedState] = useState<UsedMap>(() => parseUsed(readStore(COMBINE_USED_KEY)));
  const setUsed = (next: UsedMap) => {
    setUsedState(next);
    writeStore(COMBINE_USED_KEY, next);
  };
  const [outside, setOutside] = useState<FolderFileEntry[]>([]);
  const [dropped, setDropped] = useState<string[]>([]);
  const [stripHeight, setStripHeight] = useState(() => prefs.combineStripHeight.read());
  const [preview, setPreview] = useState<Preview | null>(null);
  const [single, setSingle] = useState<{ path: string; url: string; size: number } | null>(null);
  const [busy, setBusy] = useState(false);
  const [limit, setLimit] = useState<number>(COMBINE_LIMITS[0]);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const { state: progress } = useBatchProgress("combine", saving);
  const orderRef = useRef(order);
  orderRef.current = order;
  const droppedRef = useRef(dropped);
  droppedRef.current = dropped;

  // After each listing, the paths outside the folder are checked: those gone leave the strip and the selection.
  const folder = useFolderImages("combine", subfolder, false, (files) => {
    const inFolder = new Set(files.map((f) => f.path));
    const wanted = [...new Set([...orderRef.current, ...droppedRef.current])].filter((p) => !inFolder.has(p));
    const apply = (found: FolderFileEntry[]) => {
      const foundPaths = new Set(found.map((f) => f.path));
      setOutside(found);
      const kept = orderRef.current.filter((p) => inFolder.has(p) || foundPaths.has(p));
      if (kept.length !== orderRef.current.length) setOrder(kept);
    };
    if (wanted.length === 0) return apply([]);
    invoke("stat_files", { paths: wanted, tokens: handOverTokens(wanted) }).then(apply, () => apply([]));
  });

  const strip = useMemo(() => [...outside, ...folder.files], [outside, folder.files]);
  const countOf = (f: FolderFileEntry) => usedCount(used, f.path, signatureOf(f));

  useEffect(() => {
    const onDrop = (event: Event) => {
      const paths = droppedImages((event as CustomEvent).detail);
      if (paths.length === 0) return;
      setDropped((d) => [...d, ...paths.filter((p) => !d.includes(p))]);
      setOutside((o) => [...o, ...paths.filter((p) => !o.some((e) => e.path === p) && !folder.files.some((f) => f.path === p)).map(entryOfPath)]);
      setOrder([...orderRef.current, ...paths.filter((p) => !orderRef.current.includes(p))]);
    };
    window.addEventListener("ov-combine-drop", onDrop);
    return () => window.removeEventListener("ov-combine-drop", onDrop);
  });

  useEffect(() => {
    if (!flash) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const flight = useMemo(
    () =>
      new SingleFlight<Preview>({
        onResult: (_key, p) => {
          setPreview(p);
          setPreviewError(null);
        },
        onError: (_key, e) => setPreviewError(errorText(e)),
        onBusy: setBusy,
      }),
    [],
  );
  useEffect(() => () => flight.close(), [flight]);

  const opts = useMemo(() => combineOpts(settings), [settings]);
  const optsJson = JSON.stringify(opts);
  const orderJson = JSON.stringify(order);
  useEffect(() => {
    const paths = JSON.parse(orderJson) as string[];
    if (paths.length < 2) {
      flight.reset();
      setPreview(null);
      setPreviewError(null);
      if (paths.length === 0) {
        setSingle(null);
        return;
      }
      // One image: the small thumbnail at once, replaced by the large one when it comes.
      const path = paths[0];
      let live = true;
      let large = false;
      const token = handOverToken(path);
      invoke("get_thumbnail", { path, maxSize: 240, token })
        .then((url) => live && !large && setSingle({ path, url, size: 240 }))
        .catch(() => {});
      invoke("get_thumbnail", { path, maxSize: 1000, token })
        .then((url) => {
          large = true;
          if (live) setSingle({ path, url, size: 1000 });
        })
        .catch(() => {});
      return () => {
        live = false;
      };
    }
    setSingle(null);
    const key = JSON.stringify([paths, JSON.parse(optsJson), limit]);
    flight.submit(key, () =>
      invoke("combine_preview", { paths, opts: JSON.parse(optsJson), previewMax: limit, tokens: handOverTokens(paths) }).then((p) => ({
        url: p.url,
        width: p.width,
        height: p.height,
      })),
    );
  }, [orderJson, optsJson, limit, flight]);

  const [naturalSize, setNaturalSize] = useState<{ w: number; h: number } | null>(null);
  const shownW = preview?.width ?? naturalSize?.w ?? 0;
  const shownH = preview?.height ?? naturalSize?.h ?? 0;
  const zoom = useZoom(shownW, shownH, { min: 0.1, max: 8 }, true);
  useEffect(() => {
    if (shownW > 0 && shownH > 0) setLimit((l) => grownLimit(COMBINE_LIMITS, l, combineNeed(shownW, shownH, zoom.factor, dpr)));
  }, [shownW, shownH, zoom.factor, dpr]);

  const canSave = order.length >= 2 && !saving;
  const save = useCallback(async () => {
    if (order.length < 2 || saving) return;
    setSaveError(null);
    setSavedPath(null);
    setSaving(true);
    const paths = [...order];
    try {
      const destDir = await outputFolderForRun(settings.destDir, t("common.confirmOutputFolder"));
      if (destDir === null) return;
      if (destDir !== settings.destDir) patch({ destDir });
      const path = await invoke("combine_save", {
        paths,
        opts,
        destDir,
        format: settings.format,
        jpegQuality: settings.jpegQuality,
        tokens: handOverTokens([...paths, destDir]),
      });
      setSavedPath(path);
      setFlash(t("common.saved"));
      setUsed(raiseUsed(used, paths, (p) => {
        const f = folder.files.find((e) => e.path === p);
        return f ? signatureOf(f) : null;
      }));
    } catch (e) {
      setSaveError(t("combine.error.save", { error: errorText(e) }));
    } finally {
      setSaving(false);
    }
  }, [order, saving, opts, settings, t, used, folder.files]);

  const latest = useRef({ save, order, strip });
  latest.current = { save, order, strip };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const ctrl = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (ctrl && key === "s") {
        event.preventDefault();
        void latest.current.save();
      } else if (ctrl && key === "a" && !isTypingField(document.activeElement)) {
        event.preventDefault();
        setOrder(selectAllInOrder(latest.current.order, latest.current.strip.map((f) => f.path)));
      } else if (!ctrl && event.key === "Enter" && enterSaves(document.activeElement)) {
        // On a strip image Enter would click it, which toggles the image the
        // user just picked instead of saving as the empty preview promises.
        event.preventDefault();
        void latest.current.save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const usedFolder = folder.files.filter((f) => countOf(f) > 0);
  const usedOutside = outside.filter((f) => countOf(f) > 0);
  const usedTotal = usedFolder.length + usedOutside.length;
  const clearUsed = async () => {
    if (saving || usedTotal === 0) return;
    const lines = [t("combine.used.confirmLead", { count: usedTotal })];
    if (usedFolder.length > 0) lines.push(t("combine.used.confirmFolder", { count: usedFolder.length }));
    if (usedOutside.length > 0) lines.push(t("combine.used.confirmOutside", { count: usedOutside.length }));
    const sure = await dialogService
      .message(lines.join("\n"), { title: t("combine.used.confirmTitle"), kind: "warning", okLabel: t("common.delete") })
      .catch(() => false);
    if (!sure) return;
    try {
      if (usedFolder.length > 0) {
        const r = await invoke("delete_captures", { paths: usedFolder.map((f) => f.path) });
        if (r.count < r.requested) {
          const text = t("combine.used.deletePartial", { ok: r.count, total: r.requested });
          setSaveError(r.error ? `${text}: ${r.error}` : text);
        }
      }
      const gone = new Set([...usedFolder, ...usedOutside].map((f) => f.path));
      setOutside((o) => o.filter((f) => !gone.has(f.path)));
      setDropped((d) => d.filter((p) => !gone.has(p)));
      setOrder(orderRef.current.filter((p) => !gone.has(p)));
      setUsed(Object.fromEntries(Object.entries(used).filter(([p]) => !gone.has(p))));
      setFlash(t("combine.used.cleaned"));
      folder.reload();
    } catch (e) {
      setSaveError(t("combine.used.deleteFailed", { error: errorText(e) }));
    }
  };

  const chooseDir = async () => {
    const chosen = await dialogService.open({ directory: true }).catch(() => null);
    if (typeof chosen === "string" && chosen !== "") patch({ destDir: chosen });
  };

  // The first present of the save (or clean-up), load and preview messages.
  const message = saveError
    ? saveError
    : folder.error
      ? t("combine.error.load", { error: folder.error })
      : previewError
        ? t("combine.preview.failed", { error: previewError })
        : null;
  const box = stripBox(stripHeight);
  const sizeLabel = settings.direction === "vertical" ? "combine.size.valueWidth" : settings.direction === "horizontal" ? "combine.size.valueHeight" : "combine.size.valueCell";
  const overlapLabels =
    settings.direction === "horizontal"
      ? (["combine.overlap.leftTop", "combine.overlap.rightTop"] as const)
      : settings.direction === "vertical"
        ? (["combine.overlap.upperTop", "combine.overlap.lowerTop"] as const)
        : (["combine.overlap.earlierTop", "combine.overlap.laterTop"] as const);

  const imageUrl = preview?.url ?? single?.url ?? null;
  return (
    <div className="it-view it-combine">
      <div className="it-topbar">
        <h2>{t("combine.topbar.title")}</h2>
        <span className="it-count">{t("combine.topbar.selected", { count: order.length })}</span>
        {order.length > 0 && <button type="button" onClick={() => setOrder([])}>{t("combine.topbar.clearSelection")}</button>}
        {usedTotal > 0 && (
          <button type="button" title={t("combine.used.buttonTitle")} onClick={() => void clearUsed()}>
            <Icon name="trash" size={14} />
            {t("combine.used.button", { count: usedTotal })}
          </button>
        )}
        {order.length < 2 && <span className="it-hint">{t("combine.topbar.needTwo")}</span>}
        {message && <span className="it-danger">{message}</span>}
        {savedPath && (
          <span className="it-result">
            {t("common.saved")}{" "}
            <button type="button" className="it-link" {...gated("reveal_in_folder")} onClick={() => void invoke("reveal_in_folder", { path: savedPath, token: handOverToken(savedPath) }).catch(() => {})}>
              {t("combine.topbar.reveal")}
            </button>
          </span>
        )}
        <div className="it-topbar-end">
          {saving && <ProgressBar state={progress} label={t("combine.topbar.progress")} />}
          <button type="button" className="primary it-run" disabled={!canSave} onClick={() => void save()}>
            {saving ? t("common.saving") : t("common.save")}
          </button>
        </div>
      </div>
      <div className="it-strip" style={{ height: stripHeight }}>
        {strip.length === 0 && <div className="it-empty">{folder.loaded ? t("combine.strip.empty") : t("common.loading")}</div>}
        {strip.map((f) => (
          <StripItem key={f.path} file={f} width={box.width} height={box.height} place={order.indexOf(f.path)} used={countOf(f)}
            thumb={thumbSize(COMBINE_THUMB_LADDER, box.width, dpr)} onClick={() => setOrder(toggleInOrder(order, f.path))} />
        ))}
      </div>
      <StripHandle height={stripHeight} min={96} max={460} title={t("combine.strip.resizeTitle")}
        onChange={(h) => { setStripHeight(h); prefs.combineStripHeight.write(h); }} />
      <div className="it-body">
        <div className="it-main it-pane">
          <ZoomBar zoom={zoom} />
          <div className={`it-stage${zoom.fit ? "" : " zoomed"}`} ref={zoom.areaRef} onWheel={imageUrl ? zoom.onWheel : undefined} onPointerDown={zoom.onPointerDown}>
            {order.length === 0 && (
              <div className="it-stage-note">
                <p>{t("combine.preview.emptyLine1")}</p>
                <p>{t("combine.preview.emptyLine2")}</p>
              </div>
            )}
            {order.length > 0 && !imageUrl && busy && <div className="it-stage-note">{t("combine.preview.generating")}</div>}
            {imageUrl && (
              <img
                className="it-stage-image"
                src={imageUrl}
                alt={t("combine.preview.alt")}
                draggable={false}
                onLoad={(e) => !preview && setNaturalSize({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
                style={shownW > 0 ? { width: shownW * zoom.factor, height: shownH * zoom.factor } : undefined}
              />
            )}
            {flash && <div className="it-stage-badge">{flash}</div>}
          </div>
        </div>
        <aside className="it-side">
          <section>
            <h3>{t("combine.direction.title")}</h3>
            <div className="it-seg">
              {(["vertical", "horizontal", "tile"] as const).map((d) => (
                <button type="button" key={d} className={settings.direction === d ? "active" : ""} onClick={() => patch({ direction: d })}>
                  {t(`combine.direction.${d}`)}
                </button>
              ))}
            </div>
          </section>
          <section>
            <h3>{t("combine.size.title")}</h3>
            {(["first", "original", "value"] as const).map((m) => (
              <label key={m} className="it-radio">
                <input type="radio" name="combine-size" checked={settings.sizeMatch === m} onChange={() => patch({ sizeMatch: m })} />
                {m === "value" ? t(sizeLabel) : t(`combine.size.${m}`)}
                {m === "value" && (
                  <input type="number" min={1} disabled={settings.sizeMatch !== "value"} value={settings.target}
                    onChange={(e) => patch({ target: entryAtLeast(e.target.value, 1) })} />
                )}
              </label>
            ))}
            {settings.direction === "tile" && (
              <label className="it-field">
                {t("combine.size.columns")}
                <input type="number" min={0} value={settings.tileCols} title={t("combine.size.columnsAuto")}
                  onChange={(e) => patch({ tileCols: entryAtLeast(e.target.value, 0) })} />
                <span className="it-muted">{t("combine.size.columnsAuto")}</span>
              </label>
            )}
          </section>
          <section>
            <RangeRow label={t("combine.gap.margin")} value={settings.margin} min={0} max={200} unit="px" onChange={(v) => patch({ margin: v })} />
            <RangeRow label={t("combine.gap.spacing")} value={settings.spacing} min={0} max={200} unit="px" onChange={(v) => setSettings(withGap(settings, "spacing", v))} />
            <RangeRow label={t("combine.gap.overlap")} value={settings.overlap} min={0} max={1000} unit="px" onChange={(v) => setSettings(withGap(settings, "overlap", v))} />
            {settings.overlap > 0 && (
              <div className="it-overlap">
                <div className="it-muted">{t("combine.overlap.orderTitle")}</div>
                <div className="it-seg">
                  {(["earlier", "later", "both"] as const).map((o, i) => (
                    <button type="button" key={o} className={settings.overlapTop === o ? "active" : ""} onClick={() => patch({ overlapTop: o })}>
                      {t(i < 2 ? overlapLabels[i] : "combine.overlap.both")}
                    </button>
                  ))}
                </div>
                <div className="it-muted">{t("combine.overlap.hint")}</div>
              </div>
            )}
            <RangeRow label={t("combine.gap.roundness")} value={settings.roundness} min={0} max={50} unit="%" onChange={(v) => patch({ roundness: v })} />
          </section>
          <section>
            <h3>{t("combine.bg.title")}</h3>
            <div className="it-row">
              {SWATCHES.map((c) => (
                <button type="button" key={c} className={`it-swatch${settings.bg === c ? " active" : ""}`} title={c === "transparent" ? t("combine.bg.transparent") : c}
                  style={c === "transparent" ? undefined : { background: c }} onClick={() => patch({ bg: c })}>
                  {c === "transparent" ? "∅" : ""}
                </button>
              ))}
              <label className="it-swatch-custom" title={t("combine.bg.custom")}>
                <input type="color" aria-label={t("combine.bg.custom")} value={settings.bg.startsWith("#") ? settings.bg : "#000000"}
                  onChange={(e) => patch({ bg: e.target.value })} />
              </label>
            </div>
            {settings.bg !== "transparent" && (
              <RangeRow label={t("combine.bg.opacity")} value={settings.bgOpacity} min={0} max={100} unit="%" reset={100} onChange={(v) => patch({ bgOpacity: v })} />
            )}
          </section>
          <section>
            <h3>{t("combine.output.title")}</h3>
            <div className="it-path" title={settings.destDir}>{settings.destDir || t("combine.output.defaultDir")}</div>
            <div className="it-row">
              <button type="button" onClick={() => void chooseDir()}>{t("combine.output.chooseDir")}</button>
              {settings.destDir !== "" && <button type="button" onClick={() => patch({ destDir: "" })}>{t("common.reset")}</button>}
            </div>
            <label className="it-field">
              {t("combine.output.format")}
              <select value={settings.format} onChange={(e) => patch({ format: e.target.value as CombineSettings["format"] })}>
                <option value="keep">{t("combine.output.formatKeep")}</option>
                <option value="png">PNG</option>
                <option value="jpeg">JPEG</option>
                <option value="webp">WebP</option>
              </select>
            </label>
            {settings.format !== "png" && (
              <RangeRow label={t("combine.output.quality")} value={settings.jpegQuality} min={10} max={100} unit="" reset={90} onChange={(v) => patch({ jpegQuality: v })} />
            )}
          </section>
        </aside>
      </div>
    </div>
  );
}

function RangeRow(props: { label: string; value: number; min: number; max: number; unit: string; reset?: number; onChange(v: number): void }) {
  return (
    <label className="it-slider">
      <span className="it-slider-label">{props.label}</span>
      <input type="range" min={props.min} max={props.max} step={1} value={props.value} aria-label={props.label}
        onChange={(e) => props.onChange(Number(e.target.value))} onDoubleClick={() => props.onChange(props.reset ?? props.min)} />
      <span className="it-slider-value">{props.value}{props.unit}</span>
    </label>
  );
}

/** Enter saves unless the focus is in a text field or on a control of its own;
 * a strip image is no such control, Space still picks it. */
function enterSaves(focused: Element | null): boolean {
  if (isTypingField(focused)) return false;
  return !(focused instanceof HTMLButtonElement) || focused.classList.contains("it-strip-item");
}

function StripItem(props: { file: FolderFileEntry; width: number; height: number; place: number; used: number; thumb: number; onClick(): void }) {
  const t = useT();
  const url = useThumbnail(props.file.path, props.thumb, `${props.file.modified_unix_ms}:${props.file.size_bytes}`);
  return (
    <button type="button" className={`it-strip-item${props.place >= 0 ? " selected" : ""}`} style={{ width: props.width, height: props.height }}
      title={props.file.path} data-path={props.file.path} onClick={props.onClick}>
      {url && <img src={url} alt="" draggable={false} />}
      {props.place >= 0 && <span className="it-place">{props.place + 1}</span>}
      {props.used > 0 && (
        <span className="it-badge it-used" title={t("combine.used.badgeTitle")}>
          {props.used === 1 ? t("combine.used.badge") : t("combine.used.badgeCount", { count: props.used })}
        </span>
      )}
    </button>
  );
}

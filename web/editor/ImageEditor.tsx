// The image editor the main window shows in place of a view: one image, its
// tools (heal, adjust, crop, rotate) over a zoomable view, the macros, and
// saving by where the image came from. The window only routes: the session
// owns the image and its edits, each tool its own settings.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useEditorMacros } from "../imagetools/EditorMacros";
import { rememberLastAdjust } from "../imagetools/adjust";
import type { MacroEditorHost } from "../imagetools/macroActions";
import { isTypingField, type Area } from "../imagetools/macros";
import { useZoom, ZoomBar } from "../imagetools/useZoom";
import { askOnce } from "../shell/askOnce";
import { invoke } from "../shell/bridge";
import { fileNameOf } from "../shell/filePaths";
import { useT } from "../shell/i18n";
import { shortcutMatches } from "../shell/inappShortcuts";
import { showError } from "../shell/messageBox";
import { readEditorDefaults, writeEditorDefaults } from "../shell/prefs";
import type { ImageEditorProps } from "../shell/viewProps";
import { AdjustPanel } from "./AdjustPanel";
import { cropOpts, wholePicture } from "./crop";
import { CropPanel } from "./CropPanel";
import { EditorStage, type StageTool } from "./EditorStage";
import { healFeather, healRect, pointsIn, strokeBox, type HealMode, type Point, type Rect } from "./heal";
import { HealPanel, type HealSettings } from "./HealPanel";
import type { Picture, Step } from "./history";
import { HomePanel, type QuickTool } from "./HomePanel";
import { cutPng, maskPng, putBackPng } from "./raster";
import { normalAngle, RotatePanel, type RotateBackground, type RotateSettings } from "./RotatePanel";
import { saveKinds } from "./saving";
import { EditorToolbar, TOOLS, type Tool } from "./EditorToolbar";
import { place } from "./stepping";
import { TextPrompt } from "./TextPrompt";
import { useEditorSession } from "./useEditorSession";
import "../imagetools/imagetools.css";
import "./editor.css";

// Fitting shrinks a large picture but never blows a small one up.
const ZOOM_LIMITS = { min: 0.05, max: 16, fitMax: 1 };
export const STATUS_MS = 1500;
const NO_CROP = { enabled: false, left: 0, top: 0, right: 0, bottom: 0 };

/** A canvas colour of a macro as the rotation's corner choice. */
function backgroundOf(colour: string): RotateBackground {
  const c = colour.trim().toLowerCase();
  if (c === "white" || c === "#fff" || c === "#ffffff") return "white";
  if (c === "black" || c === "#000" || c === "#000000") return "black";
  return "transparent";
}

function readHeal(): HealSettings {
  const d = readEditorDefaults();
  const brush = typeof d.healBrush === "number" && d.healBrush >= 4 && d.healBrush <= 200 ? d.healBrush : 28;
  return { mode: d.healMode === "remove" ? "remove" : "repair", brush, feather: 0 };
}

/** The tools of the Home panel's quick row that this editor has, in the user's order. */
function quickTools(pick: (tool: Tool, mode?: HealMode) => void, t: ReturnType<typeof useT>): QuickTool[] {
  const list = readEditorDefaults().homeQuick;
  const wanted = Array.isArray(list) ? list.filter((q): q is string => typeof q === "string") : [];
  const known: Record<string, QuickTool> = {
    crop: { key: "crop", label: t("editor.toolbar.crop"), title: t("editor.toolbar.cropTitle"), onPick: () => pick("crop") },
    adjust: { key: "adjust", label: t("editor.toolbar.adjust"), title: t("editor.toolbar.adjustTitle"), onPick: () => pick("adjust") },
    "heal:repair": { key: "heal:repair", label: t("editor.heal.repair"), title: t("editor.heal.repairTitle"), onPick: () => pick("heal", "repair") },
    "heal:remove": { key: "heal:remove", label: t("editor.heal.remove"), title: t("editor.heal.removeTitle"), onPick: () => pick("heal", "remove") },
    rotate: { key: "rotate", label: t("editor.toolbar.rotate"), title: t("editor.toolbar.rotateTitle"), onPick: () => pick("rotate") },
  };
  const chosen = wanted.map((q) => known[q]).filter((q): q is QuickTool => q !== undefined);
  return chosen.some((q) => q.key === "rotate") ? chosen : [...chosen, known.rotate];
}

export function ImageEditor(props: ImageEditorProps) {
  const t = useT();
  const session = useEditorSession(props, t);
  const { step } = session;
  const picture: Picture = step?.picture ?? { url: "", width: 1, height: 1 };
  const zoom = useZoom(picture.width, picture.height, ZOOM_LIMITS, session.phase === "ready");
  const [tool, setToolState] = useState<Tool>("home");
  const [heal, setHealState] = useState<HealSettings>(readHeal);
  const [rotate, setRotate] = useState<RotateSettings>({ angle: 0, background: "transparent", keepSize: false });
  const [crop, setCrop] = useState<Rect>(() => wholePicture(1, 1));
  const [preview, setPreview] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [ask, setAsk] = useState<{ title: string; initial: string; answer(text: string | null): void } | null>(null);
  const visibleArea = useRef<() => Area>(() => ({ x: 0, y: 0, w: picture.width, h: picture.height }));

  // What the macros' host and the keys read between renders.
  const latest = useRef({ session, step, tool, rotate, zoom });
  latest.current = { session, step, tool, rotate, zoom };

  const setTool = useCallback((next: Tool) => {
    setToolState(next);
    setPreview(null);
    if (next === "crop") {
      const s = latest.current.step;
      if (s) setCrop(wholePicture(s.picture.width, s.picture.height));
    }
  }, []);

  const showStatus = useCallback((text: string) => setStatus(text), []);
  useEffect(() => {
    if (status === null) return;
    const timer = setTimeout(() => setStatus(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const setHeal = (next: HealSettings) => {
    setHealState(next);
    writeEditorDefaults({ ...readEditorDefaults(), healMode: next.mode, healBrush: next.brush });
  };

  const turnBy = useCallback(
    (degrees: number, settings: RotateSettings) =>
      latest.current.session.run("rotate", t("editor.msg.working"), "editor.msg.rotateFailed", async (s: Step) => {
        const turned = await invoke("crop_rotate_image", {
          base64Png: s.picture.url,
          crop: NO_CROP,
          rotate: degrees,
          rotateBg: settings.background,
          keepSize: settings.keepSize,
        });
        return { picture: turned, angle: normalAngle(s.angle + degrees) };
      }),
    [t],
  );

  const cropTo = (rect: Rect) =>
    session
      .run("crop", t("editor.msg.working"), "editor.msg.cropFailed", async (s: Step) => {
        const cut = await invoke("crop_rotate_image", {
          base64Png: s.picture.url,
          crop: cropOpts(rect, s.picture.width, s.picture.height),
          rotate: 0,
          rotateBg: "transparent",
        });
        return { picture: cut };
      })
      .then(() => setTool("home"));

  const healStroke = (points: Point[]) => {
    const radius = heal.brush / 2;
    session.run("heal", t("editor.heal.busy"), "editor.msg.healFailed", async (s: Step) => {
      const rect = healRect(strokeBox(points, radius), s.picture.width, s.picture.height);
      if (!rect) return null;
      const [cut, mask] = [await cutPng(s.picture.url, rect), maskPng(rect, pointsIn(points, rect), radius)];
      const healed = await invoke("heal_image", { base64Png: cut, maskPng: mask, mode: heal.mode, feather: healFeather(heal.feather) });
      return { picture: { ...s.picture, url: await putBackPng(s.picture.url, s.picture.width, s.picture.height, rect, healed) } };
    });
  };

  const applyAdjust = (values: Parameters<typeof rememberLastAdjust>[0]) =>
    session.run("adjust", t("editor.msg.working"), "editor.msg.adjustFailed", async (s: Step) => {
      const url = await invoke("adjust_image", { base64Png: s.picture.url, params: values });
      rememberLastAdjust(values);
      return { picture: { ...s.picture, url } };
    });

  const host = useMemo<MacroEditorHost>(
    () => ({
      annotations: () => latest.current.step?.annotations ?? [],
      setAnnotations: (list) => latest.current.session.apply({ annotations: list }),
      canvas: () => ({
        angle: latest.current.step?.angle ?? 0,
        bg: latest.current.rotate.background,
        keepSize: latest.current.rotate.keepSize,
      }),
      setCanvas: (change) => {
        const settings = {
          ...latest.current.rotate,
          ...(change.bg !== undefined ? { background: backgroundOf(change.bg) } : {}),
          ...(change.keepSize !== undefined ? { keepSize: change.keepSize } : {}),
        };
        setRotate(settings);
        const from = latest.current.step?.angle ?? 0;
        if (change.angle !== undefined && normalAngle(change.angle - from) !== 0)
          void turnBy(normalAngle(change.angle - from), settings);
      },
      zoom: () => latest.current.zoom.factor,
      visibleArea: () => visibleArea.current(),
      select: () => {},
      clearAreaSelections: () => {},
      adjustPanelOpen: () => latest.current.tool === "adjust",
      setTool: (next) => setTool(next === "select" ? "home" : (TOOLS.find((x) => x.tool === next)?.tool ?? "home")),
      prompt: (title, initial) => new Promise((answer) => setAsk({ title, initial, answer })),
      confirm: (message, okLabel, cancelLabel, destructive) => askOnce(message, { okLabel, cancelLabel, destructive }),
      status: showStatus,
      messageBox: (message) => void showError(message),
    }),
    [setTool, showStatus, turnBy],
  );
  const macros = useEditorMacros(host, () => {});

  // The editor's keys, outside text fields and while no dialog is open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isTypingField(document.activeElement)) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"]')) return;
      const { session: s, tool: current } = latest.current;
      const act = (run: () => void) => {
        e.preventDefault();
        run();
      };
      if (shortcutMatches(e, "editor.close")) act(() => (current !== "home" ? setTool("home") : void s.close()));
      else if (s.phase !== "ready") return;
      else if (shortcutMatches(e, "editor.undo")) act(s.undo);
      else if (shortcutMatches(e, "editor.redo")) act(s.redo);
      else if (shortcutMatches(e, "editor.save")) act(() => void s.save("primary"));
      else if (shortcutMatches(e, "editor.saveCopy") && saveKinds(props).includes("copy")) act(() => void s.save("copy"));
      else if (shortcutMatches(e, "editor.prev")) act(() => void s.stepTo(-1));
      else if (shortcutMatches(e, "editor.next")) act(() => void s.stepTo(1));
      else if (shortcutMatches(e, "editor.delete")) act(() => void s.remove());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [props, setTool]);

  // Images dropped on the editor: with the move modifier the first replaces
  // this one; placing an image on the picture is not among the tools.
  useEffect(() => {
    const paths = (e: Event) => ((e as CustomEvent<unknown>).detail as string[] | undefined)?.filter((p) => typeof p === "string") ?? [];
    const onReplace = (e: Event) => void latest.current.session.replaceWith(paths(e));
    const onDrop = () => showStatus(t("editor.msg.dropToReplace"));
    window.addEventListener("ov-editor-replace", onReplace);
    window.addEventListener("ov-editor-drop", onDrop);
    return () => {
      window.removeEventListener("ov-editor-replace", onReplace);
      window.removeEventListener("ov-editor-drop", onDrop);
    };
  }, [showStatus, t]);

  const [titleSlot, setTitleSlot] = useState<HTMLElement | null>(null);
  useEffect(() => setTitleSlot(document.getElementById("titlebar-center")), []);

  const at = place(props.siblings, props.path);
  const busy = session.busy !== null || session.saving;
  const stageTool: StageTool =
    tool === "heal"
      ? { kind: "heal", radius: heal.brush / 2, busy, onStroke: healStroke }
      : tool === "crop"
        ? { kind: "crop", rect: crop, onChange: setCrop }
        : { kind: "view" };

  const titleInfo =
    titleSlot &&
    createPortal(
      <div className="titlebar-editor-info" data-testid="editor-title">
        <span className="name">{fileNameOf(props.path)}</span>
        {step && <span className="size">{t("editor.home.dimensions", { width: picture.width, height: picture.height })}</span>}
      </div>,
      titleSlot,
    );

  return (
    <div className="ed-root">
      {titleInfo}
      <EditorToolbar
        session={session}
        origin={props}
        place={at}
        tool={tool}
        onTool={setTool}
        macros={macros}
        hasAnnotations={(step?.annotations.length ?? 0) > 0}
      />
      <div className="ed-body">
        <div className="ed-main">
          {session.phase === "ready" && step && <ZoomBar zoom={zoom} />}
          {session.phase === "loading" && <div className="ed-note">{t("common.loading")}</div>}
          {session.phase === "error" && (
            <div className="ed-note ed-error" role="alert">
              {t("editor.msg.loadFailed", { err: session.error ?? "" })}
            </div>
          )}
          {session.phase === "ready" && step && (
            <EditorStage
              picture={picture}
              shownUrl={preview ?? picture.url}
              previewAngle={tool === "rotate" ? rotate.angle : 0}
              zoom={zoom}
              tool={stageTool}
              visibleArea={visibleArea}
            />
          )}
          <div className="ed-status" role="status">
            {session.busy ?? status}
            {session.deletion && (
              <span className="ed-undo">
                {t("editor.msg.deleted", { name: session.deletion.name })}
                <button type="button" className="it-link" onClick={() => void session.undoDeletion()}>
                  {t("common.undo")}
                </button>
              </span>
            )}
          </div>
        </div>
        {session.phase === "ready" && step && (
          <aside className="ed-panel" aria-label={t(TOOLS.find((x) => x.tool === tool)!.label)}>
            {tool === "home" && (
              <HomePanel
                path={props.path}
                picture={picture}
                quick={quickTools((next, mode) => {
                  if (mode) setHeal({ ...heal, mode });
                  setTool(next);
                }, t)}
                hasOriginal={session.hasOriginal}
                busy={busy}
                onRevert={() => void session.revertToOriginal()}
                macros={macros}
              />
            )}
            {tool === "heal" && <HealPanel value={heal} onChange={setHeal} busy={session.busy !== null} />}
            {tool === "adjust" && (
              <AdjustPanel picture={picture} busy={busy} onPreview={setPreview} onApply={(v) => void applyAdjust(v)} onCancel={() => setTool("home")} />
            )}
            {tool === "crop" && (
              <CropPanel
                rect={crop}
                width={picture.width}
                height={picture.height}
                busy={busy}
                onChange={setCrop}
                onApply={() => void cropTo(crop)}
                onCancel={() => setTool("home")}
              />
            )}
            {tool === "rotate" && (
              <RotatePanel
                value={rotate}
                busy={busy}
                onChange={setRotate}
                onTurn={(d) => void turnBy(d, rotate)}
                onApply={() => void turnBy(rotate.angle, rotate).then(() => setRotate((r) => ({ ...r, angle: 0 })))}
                onCancel={() => {
                  setRotate((r) => ({ ...r, angle: 0 }));
                  setTool("home");
                }}
              />
            )}
          </aside>
        )}
      </div>
      {ask && (
        <TextPrompt
          title={ask.title}
          initial={ask.initial}
          onAnswer={(text) => {
            ask.answer(text);
            setAsk(null);
          }}
        />
      )}
    </div>
  );
}

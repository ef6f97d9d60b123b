// The overlay's session state and behaviour, outside React: pointer moves
// only write fields here and ask for a frame, so a drag over a 4K image does
// no rendering work but one canvas paint per frame. The React panels re-read
// the state when `version` changes, which happens only for what they show.
import type { TypedInvoke } from "../shell/commands";
import {
  clampEdgesAt,
  clampLevel,
  clampPoint,
  clipRect,
  commitRect,
  cornerFromCursor,
  dragBox,
  dragCorner,
  fitToContent,
  fixedFrame,
  geometryRight,
  isClick,
  largestRightEdge,
  monitorAt,
  monitorHolding,
  pagePhysical,
  pageScale,
  rectKey,
  rectToPhysical,
  toPhysical,
  windowAt,
  withDraggedEdge,
  withTypedWidth,
  type Corner,
  type Edges,
  type Point,
  type Rect,
  type Size,
  type WindowRect,
} from "./geometry";
import type { FrozenPixels } from "./frozenImage";
import { commitMode, modifierHeld, parseSession, payloadPoint, route, type Input, type SessionData } from "./session";

export type Hover = { kind: "window"; rect: WindowRect } | { kind: "element"; rect: Rect } | { kind: "full" } | null;
export type ResultMode = "ocr" | "translate" | "error";
export type ScrollRect = Rect & { corner: Corner };
export type Modifiers = { shiftKey: boolean; ctrlKey: boolean; altKey: boolean };

export interface OverlayEnv {
  invoke: TypedInvoke;
  /** The page's inner size in page pixels. */
  page(): Size;
  dpr(): number;
  now(): number;
  setTimer(run: () => void, ms: number): number;
  clearTimer(id: number): void;
  frame(run: () => void): void;
  loadImage(answer: string): Promise<FrozenPixels>;
  /** The text the user selected in the page. */
  selectedText(): string;
  translate(key: "capture.overlay.noTextFound"): string;
  log(message: string, error?: unknown): void;
  /** The page's visibility as the engine sees it ("visible", "hidden"), for the diagnostics. */
  visibility?(): string;
}

const emptySession: SessionData = parseSession({ locatorRing: false, locatorPulse: false, loupe: false, elementFocus: false });

/**
 * How long a session's first frame waits for the pointer once its image is
 * there. The window comes on glass with that frame, and one without the
 * pointer lacks the frame, the guides and the loupe, which then follow in
 * a second screen-sized paint. The back end tells the page where the
 * pointer is right after the session's event, so the wait ends at once
 * unless the pointer is on no monitor of the session.
 */
export const POINTER_WAIT_MS = 150;

export class OverlayController {
  // Session
  live = false;
  data: SessionData = emptySession;
  gateOpen = true;
  // Pointer and locator
  pointer: Point | null = null;
  pointerSeen = false;
  moving = false;
  movingSinceMs = 0;
  stillSinceMs = 0;
  pulse: { at: Point; startMs: number } | null = null;
  pulseFired = false;
  // Drag and targets
  dragging = false;
  dragStart: Point = { x: 0, y: 0 };
  dragEnd: Point = { x: 0, y: 0 };
  hover: Hover = null;
  elements: Rect[] = [];
  level = 0;
  elementKey = "";
  clampArmed = false;
  clampEdges: Edges | null = null;
  clampShown = false;
  // Commit and panels
  busy = false;
  working: "ocr" | "translate" | null = null;
  result: { text: string; mode: ResultMode } | null = null;
  resultOffset: Point = { x: 0, y: 0 };
  copied = false;
  scrollRect: ScrollRect | null = null;
  widthText = "";
  widthFocused = false;
  image: FrozenPixels | null = null;
  /** Moves on whenever the frozen screen must be painted again (a new image, a repeat of the session's event). */
  imagePaints = 0;
  // Kept for the life of the page.
  videoSize: Size | null = null;
  videoMenuOpen = false;
  fullKeyHeld = false;

  /** Bumped whenever something the panels show changes. */
  version = 0;
  private listeners = new Set<() => void>();
  private drawPending = false;
  private timers = { element: 0, still: 0, pulse: 0, late: 0, copied: 0, pointerWait: 0 };
  private pointerWaitOver = false;
  /** The pointer the back end told while the page was not yet at the session's size, in physical pixels. */
  private toldPointer: Point | null = null;
  private elementSeq = 0;
  private sessionSeq = 0;
  // The live session's event payload as it came, and the frozen image's
  // address (`get_frozen_image`'s answer names the image by its own number):
  // together they tell a repeat of the event from a new session.
  private sessionPayload = "";
  private imageAnswer: string | null = null;
  private imageLoading = false;
  private textInFlight = false;
  private lastDpr: number;

  constructor(
    private env: OverlayEnv,
    private paint: () => boolean = () => false,
  ) {
    this.lastDpr = env.dpr();
  }

  // ---- plumbing ------------------------------------------------------------

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getVersion = () => this.version;

  setPainter(paint: () => boolean): void {
    this.paint = paint;
    this.requestDraw();
  }

  private changed(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
    this.requestDraw();
  }

  /** Paints on the next frame; the painter asks for more frames while something animates. */
  requestDraw(): void {
    if (this.drawPending) return;
    this.drawPending = true;
    this.env.frame(() => {
      this.drawPending = false;
      // A window still without its size paints nothing that lasts; it keeps
      // asking for frames rather than trusting a resize event to come once
      // the window is mapped at its real size.
      const page = this.env.page();
      if (this.paint() || page.w <= 0 || page.h <= 0) this.requestDraw();
    });
  }

  private ignore(promise: Promise<unknown>): void {
    promise.catch(() => {});
  }

  private clip(edges: Edges | null): void {
    this.ignore(this.env.invoke("set_region_cursor_clip", { rect: edges ? clipRect(edges, this.scale) : null }));
  }

  get scale(): number {
    return pageScale(this.data.monitors, this.env.page().w, this.env.dpr());
  }

  get mode() {
    return commitMode(this.data);
  }

  private diag(prefix: string): string {
    const page = this.env.page();
    return `${prefix}dpr=${this.env.dpr()} inner=${page.w}x${page.h} geomW=${largestRightEdge(this.data.monitors)} scale=${this.scale.toFixed(4)}`;
  }

  private physicalPage(): Rect {
    return pagePhysical(this.env.page(), this.scale);
  }

  // Stops every pending timer: the page is going away.
  dispose(): void {
    for (const id of Object.values(this.timers)) this.env.clearTimer(id);
  }

  // ---- session ---------------------------------------------------------------

  sessionStarted(payload: unknown): void {
    const text = JSON.stringify(payload ?? null);
    // The back end tells a page that reported ready late once more; that
    // repeat must not throw away the drag, or the image, of the session.
    if (this.live && text === this.sessionPayload) {
      this.sessionRepeated(payload);
      return;
    }
    this.begin(payload, text);
  }

  private sessionRepeated(payload: unknown): void {
    const seq = this.sessionSeq;
    if (!this.wantsImage()) {
      this.changed();
      return;
    }
    this.env
      .invoke("get_frozen_image")
      .then((answer) => {
        if (seq !== this.sessionSeq) return;
        if (this.imageAnswer !== null && answer !== this.imageAnswer) {
          // Another image: a new session whose event looks like the old one's.
          this.begin(payload, this.sessionPayload);
          return;
        }
        if (!this.image && !this.imageLoading) this.loadImage(seq, answer);
        this.imagePaints++;
        this.changed();
      })
      .catch((error) => this.env.log("frozen image not loaded", error));
  }

  /**
   * Whether the session's first frame is held back: its image is there and
   * the pointer's place is not, for at most `POINTER_WAIT_MS`.
   */
  get firstFrameHeld(): boolean {
    return this.live && this.image !== null && this.pointer === null && !this.pointerWaitOver;
  }

  private wantsImage(): boolean {
    return this.data.loupe || this.data.freeze;
  }

  private loadImage(seq: number, answer: string): void {
    this.imageAnswer = answer;
    this.imageLoading = true;
    this.env
      .loadImage(answer)
      .then((image) => {
        if (seq !== this.sessionSeq) {
          image.release?.();
          return;
        }
        this.image = image;
        this.imagePaints++;
        if (!this.pointer)
          this.timers.pointerWait = this.env.setTimer(() => {
            this.pointerWaitOver = true;
            this.requestDraw();
          }, POINTER_WAIT_MS);
        this.changed();
      })
      .catch((error) => this.env.log("frozen image not loaded", error))
      .finally(() => {
        if (seq === this.sessionSeq) this.imageLoading = false;
      });
  }

  private begin(payload: unknown, text: string): void {
    for (const id of Object.values(this.timers)) this.env.clearTimer(id);
    const seq = ++this.sessionSeq;
    this.sessionPayload = text;
    this.imageAnswer = null;
    this.imageLoading = false;
    this.data = parseSession(payload);
    this.live = true;
    this.pointer = null;
    this.pointerSeen = false;
    this.moving = false;
    this.pulse = null;
    this.pulseFired = false;
    this.pointerWaitOver = false;
    this.toldPointer = null;
    this.dragging = false;
    this.hover = null;
    this.elements = [];
    this.level = 0;
    this.elementKey = "";
    this.clampArmed = false;
    this.clampEdges = null;
    this.clampShown = false;
    this.busy = false;
    this.working = null;
    this.textInFlight = false;
    this.result = null;
    this.copied = false;
    this.scrollRect = null;
    this.widthText = "";
    this.widthFocused = false;
    this.image?.release?.();
    this.image = null;
    this.imagePaints++;
    this.clip(null);
    // The page paints the frozen screen itself, and the loupe magnifies it.
    if (this.wantsImage()) {
      this.imageLoading = true;
      this.env
        .invoke("get_frozen_image")
        .then((answer) => {
          if (seq === this.sessionSeq) this.loadImage(seq, answer);
        })
        .catch((error) => {
          if (seq === this.sessionSeq) this.imageLoading = false;
          this.env.log("frozen image not loaded", error);
        });
    }
    this.runGate();
    this.ignore(this.env.invoke("overlay_geom_diag", { msg: this.diag("session ") }));
    this.timers.late = this.env.setTimer(() => {
      const state = ` image=${this.image ? "loaded" : "none"} gate=${this.gateOpen ? "open" : "closed"} drawPending=${this.drawPending} vis=${this.env.visibility?.() ?? "?"}`;
      this.ignore(this.env.invoke("overlay_geom_diag", { msg: this.diag("late(300ms) ") + state }));
    }, 300);
    this.changed();
  }

  private runGate(): void {
    const page = () => this.env.page();
    const right = () => geometryRight(this.data.monitors, page().w, this.env.dpr());
    if (right()) {
      this.gateOpen = true;
      return;
    }
    this.gateOpen = false;
    const seq = this.sessionSeq;
    const started = this.env.now();
    let lastNudge = started;
    this.ignore(this.env.invoke("overlay_renudge"));
    const test = () => {
      if (seq !== this.sessionSeq || this.gateOpen) return;
      const now = this.env.now();
      if (right()) {
        this.gateOpen = true;
      } else if (now - started >= 1500) {
        const p = page();
        const expect = largestRightEdge(this.data.monitors);
        this.ignore(this.env.invoke("overlay_geom_diag", { msg: `L201 gate TIMEOUT inner=${p.w}x${p.h} expect=${expect}` }));
        this.gateOpen = true;
      } else {
        if (now - lastNudge >= 200) {
          lastNudge = now;
          this.ignore(this.env.invoke("overlay_renudge"));
        }
        this.env.frame(test);
        return;
      }
      // Only a page of the session's size turns physical pixels into its own.
      const told = this.toldPointer;
      this.toldPointer = null;
      if (told) this.pointerAt(told);
      this.changed();
    };
    this.env.frame(test);
  }

  sessionEnded(): void {
    this.live = false;
    // The window is reused: the next session must not show this screen while its own loads.
    this.image?.release?.();
    this.image = null;
    this.imagePaints++;
    this.sessionPayload = "";
    this.imageAnswer = null;
    this.imageLoading = false;
    this.sessionSeq++;
    this.fullKeyHeld = false;
    this.dragging = false;
    this.clampArmed = false;
    this.clampEdges = null;
    this.clampShown = false;
    this.clip(null);
    this.changed();
  }

  resized(): void {
    const dpr = this.env.dpr();
    if (dpr !== this.lastDpr) {
      const old = this.lastDpr;
      this.lastDpr = dpr;
      const page = this.env.page();
      this.ignore(
        this.env.invoke("overlay_geom_diag", {
          msg: `dpr-change ${old} -> ${dpr} inner=${page.w}x${page.h} geomW=${largestRightEdge(this.data.monitors)} scale=${this.scale.toFixed(4)} (L666)`,
        }),
      );
    }
    this.changed();
  }

  // ---- targets ---------------------------------------------------------------

  windowAt(p: Point): WindowRect | null {
    return windowAt(this.data.windows, p, this.scale, this.env.page());
  }

  /** The monitor under a physical point (the nearest one), else the whole page. */
  monitorUnder(q: Point): Rect {
    return monitorAt(this.data.monitors, q) ?? this.physicalPage();
  }

  private levelTarget(): Hover {
    if (this.level > 0 && this.elements[this.level]) return { kind: "element", rect: this.elements[this.level]! };
    const w = this.pointer ? this.windowAt(this.pointer) : null;
    return w ? { kind: "window", rect: w } : { kind: "full" };
  }

  setLevel(level: number): void {
    this.level = clampLevel(level, this.elements.length);
    this.hover = this.levelTarget();
    this.changed();
  }

  private routeState() {
    return {
      live: this.live,
      busy: this.busy,
      resultShown: this.result !== null,
      dragging: this.dragging,
      dragBig: !isClick(dragBox(this.dragStart, this.dragEnd)),
      scrollAdjusting: this.scrollRect !== null,
      video: this.data.video,
      elementCount: this.elements.length,
    };
  }

  /** Routes a key or a back-end key event; `point` is the event's physical point. */
  input(input: Input, extra: { point?: unknown; modifiers?: Modifiers } = {}): void {
    const routed = route(this.routeState(), input);
    switch (routed.action) {
      case "cancel":
        this.ignore(this.env.invoke("cancel_region_capture", { reason: routed.reason }));
        return;
      case "clamp":
        if (this.pointerSeen && extra.modifiers) this.updateClamp(extra.modifiers);
        return;
      case "level":
        this.setLevel(this.level + routed.delta);
        return;
      case "confirm-scroll":
        this.confirmScroll();
        return;
      case "confirm-drag": {
        this.endDrag();
        this.busy = true;
        this.hover = null;
        this.changed();
        this.commit(rectToPhysical(dragBox(this.dragStart, this.dragEnd), this.scale));
        return;
      }
      case "confirm-target":
        this.confirmTarget(payloadPoint(extra.point));
        return;
      case "fullscreen":
        this.fullScreen(payloadPoint(extra.point));
        return;
      case "none":
        return;
    }
  }

  private confirmTarget(point: Point | null): void {
    this.busy = true;
    const target = this.levelTarget();
    this.hover = null;
    this.changed();
    if (this.level > 0 && target?.kind === "element") return this.commit(target.rect);
    if (target?.kind === "window") return this.commit(target.rect, undefined, target.rect.hwnd);
    const q = point ?? (this.pointer ? toPhysical(this.pointer, this.scale) : { x: 0, y: 0 });
    this.commit(this.monitorUnder(q));
  }

  private fullScreen(point: Point | null): void {
    const q = point ?? (this.pointer ? toPhysical(this.pointer, this.scale) : null);
    const monitor = (q && monitorHolding(this.data.monitors, q)) ?? this.data.monitors[0] ?? this.physicalPage();
    if (this.dragging) this.endDrag();
    this.busy = true;
    this.hover = null;
    this.changed();
    this.commit(monitor);
  }

  // ---- clamp -----------------------------------------------------------------

  private updateClamp(m: Modifiers): void {
    if (this.dragging || !this.pointer) return;
    const held = modifierHeld(this.data.clampModifier, m);
    if (held && !this.clampArmed) {
      const edges = clampEdgesAt(this.data.windows, this.data.monitors, this.pointer, this.scale, this.env.page());
      if (!edges) return;
      this.clampArmed = true;
      this.clampEdges = edges;
      this.clampShown = true;
      this.clip(edges);
      this.requestDraw();
    } else if (!held && this.clampArmed) {
      this.clampArmed = false;
      this.clampEdges = null;
      this.clampShown = false;
      this.clip(null);
      this.requestDraw();
    }
  }

  // ---- pointer ---------------------------------------------------------------

  pointerMove(p: Point, m: Modifiers): void {
    if (this.result) return;
    this.pointer = p;
    const now = this.env.now();
    if (!this.moving) this.movingSinceMs = now;
    this.moving = true;
    this.env.clearTimer(this.timers.still);
    this.timers.still = this.env.setTimer(() => {
      this.moving = false;
      this.stillSinceMs = this.env.now();
      this.requestDraw();
    }, 200);
    this.pointerSeen = true;
    if (this.data.locatorPulse && !this.pulseFired) {
      this.pulseFired = true;
      this.timers.pulse = this.env.setTimer(() => {
        if (this.pointer) this.pulse = { at: this.pointer, startMs: this.env.now() };
        this.requestDraw();
      }, 120);
    }
    if (this.dragging) {
      const held = modifierHeld(this.data.clampModifier, m) && this.clampEdges !== null;
      this.dragEnd = held ? clampPoint(p, this.clampEdges!) : p;
      if (held !== this.clampShown) {
        this.clampShown = held;
        this.clip(held ? this.clampEdges : null);
      }
      this.requestDraw();
      return;
    }
    if (!this.gateOpen) {
      this.hover = null;
      this.requestDraw();
      return;
    }
    this.updateClamp(m);
    if (this.videoSize) this.hover = null;
    else if (this.level === 0) this.hover = this.levelTarget();
    this.requestElements();
    this.requestDraw();
  }

  /**
   * The pointer's place as the back end read it at the session's start, in
   * physical pixels from the session's origin: taken as the first move,
   * unless a real one came first; on a page not yet at the session's size,
   * once it is.
   */
  pointerAt(physical: unknown): void {
    const at = physical as { x?: unknown; y?: unknown } | null;
    if (!this.live || this.pointer || typeof at?.x !== "number" || typeof at.y !== "number") return;
    if (!this.gateOpen) {
      this.toldPointer = { x: at.x, y: at.y };
      return;
    }
    const scale = this.scale;
    this.pointerMove({ x: at.x / scale, y: at.y / scale }, { shiftKey: false, ctrlKey: false, altKey: false });
  }

  private requestElements(): void {
    if (!this.data.elementFocus || !this.pointer) return;
    this.env.clearTimer(this.timers.element);
    this.timers.element = this.env.setTimer(() => {
      if (!this.pointer) return;
      const seq = ++this.elementSeq;
      const q = toPhysical(this.pointer, this.scale);
      this.env
        .invoke("element_rects_at", { x: Math.round(q.x), y: Math.round(q.y) })
        .then((list) => {
          if (seq !== this.elementSeq || this.dragging || this.result) return;
          const rects = list.map(([x, y, w, h]) => ({ x, y, w, h }));
          this.elements = rects;
          if (rects.length === 0) return;
          const key = rectKey(rects[0]!);
          if (key !== this.elementKey) {
            this.elementKey = key;
            this.level = 0;
          }
          this.setLevel(this.level);
        })
        .catch(() => {});
    }, 70);
  }

  pointerDown(p: Point, button: number): void {
    if (button === 2) {
      this.ignore(this.env.invoke("cancel_region_capture", { reason: "right-click" }));
      return;
    }
    if (!this.gateOpen) return;
    if (this.result) {
      this.ignore(this.env.invoke("cancel_region_capture", { reason: "toast-dismiss-click" }));
      return;
    }
    if (button !== 0) return;
    this.scrollRect = null;
    this.pointer = p;
    this.dragging = true;
    this.dragStart = p;
    this.dragEnd = p;
    if (!this.clampArmed)
      this.clampEdges = clampEdgesAt(this.data.windows, this.data.monitors, p, this.scale, this.env.page());
    this.clampArmed = false;
    this.changed();
  }

  private endDrag(): void {
    this.dragging = false;
    if (this.clampShown) this.clip(null);
    this.clampShown = false;
    this.clampArmed = false;
  }

  pointerUp(p: Point): void {
    if (!this.live || !this.gateOpen || !this.dragging) return;
    this.endDrag();
    const box = dragBox(this.dragStart, this.dragEnd);
    const scale = this.scale;
    if (this.data.scroll && !isClick(box)) {
      this.scrollRect = { ...box, corner: dragCorner(this.dragStart, this.dragEnd) };
      this.widthText = String(Math.round(box.w * scale));
      this.changed();
      return;
    }
    this.busy = true;
    this.hover = null;
    this.changed();
    if (!isClick(box)) return this.commit(rectToPhysical(box, scale));
    const q = toPhysical(p, scale);
    if (this.data.video && this.videoSize) {
      const area = monitorHolding(this.data.monitors, q) ?? this.physicalPage();
      return this.commit(fixedFrame(this.videoSize, q, area));
    }
    if (this.data.scroll && this.level === 0) {
      this.env
        .invoke("browser_content_rect_at", { x: Math.round(q.x), y: Math.round(q.y) })
        .catch(() => [] as number[])
        .then((content) => {
          if (content.length === 4 && content.every((v) => typeof v === "number")) {
            const [x, y, w, h] = content as [number, number, number, number];
            this.commit({ x, y, w, h });
          } else this.commitClickTarget(p, q);
        });
      return;
    }
    this.commitClickTarget(p, q);
  }

  private commitClickTarget(p: Point, q: Point): void {
    if (this.level > 0 && this.elements[this.level]) return this.commit(this.elements[this.level]!);
    const w = this.windowAt(p);
    if (w) return this.commit(w, undefined, w.hwnd);
    this.commit(this.monitorUnder(q));
  }

  wheel(deltaY: number): void {
    this.input({ kind: "wheel", deltaY });
  }

  // ---- commit ----------------------------------------------------------------

  commit(r: Rect, corner?: Corner, hwnd?: number): void {
    if (!this.live) return;
    const c = commitRect(r, this.env.page(), this.scale);
    const args = { x: c.x, y: c.y, width: c.w, height: c.h };
    switch (this.mode) {
      case "video":
        this.env
          .invoke("video_start_region", { ...args, followHwnd: hwnd ?? null })
          .catch((error) => this.failed("Video start failed:", "video-start-failed: ", error));
        return;
      case "translate":
      case "ocr":
        this.textRequest(this.mode, args);
        return;
      case "scroll":
        this.env
          .invoke("scroll_capture", { ...args, corner: corner ?? cornerFromCursor(c, this.pointer, this.scale) })
          .catch((error) => this.failed("Scroll capture failed:", "scroll-start-failed: ", error));
        return;
      case "plain":
        // Two frames, so the busy page has cleared its drawings before the grab.
        this.env.frame(() =>
          this.env.frame(() => {
            this.env.invoke("save_region", args).catch((error) => this.failed("Save failed:", "save-failed: ", error));
          }),
        );
        return;
    }
  }

  private failed(consoleText: string, reason: string, error: unknown): void {
    this.env.log(consoleText, error);
    this.ignore(this.env.invoke("cancel_region_capture", { reason: reason + String(error) }));
  }

  private textRequest(mode: "ocr" | "translate", args: { x: number; y: number; width: number; height: number }): void {
    if (this.textInFlight) return;
    this.textInFlight = true;
    this.working = mode;
    this.busy = true;
    this.changed();
    const request: Promise<{ original: string; shown: string }> =
      mode === "translate"
        ? this.env.invoke("translate_region", args).then((r) => ({ original: r.original, shown: r.translated }))
        : this.env.invoke("ocr_region", args).then((text) => ({ original: text, shown: text }));
    request
      .then(({ original, shown }) => {
        if (original.trim() === "") this.showResult(this.env.translate("capture.overlay.noTextFound"), "error");
        else this.showResult(shown, mode);
      })
      .catch((error) => {
        const text = String(error);
        if (!text.startsWith("[stale-confirm]")) this.showResult(text, "error");
      })
      .finally(() => {
        this.textInFlight = false;
        this.working = null;
        this.changed();
      });
  }

  private showResult(text: string, mode: ResultMode): void {
    this.busy = true;
    this.hover = null;
    this.copied = false;
    this.resultOffset = { x: 0, y: 0 };
    this.result = { text, mode };
    this.changed();
    this.env.invoke("enter_result_phase").catch((error) => this.env.log("enter_result_phase failed", error));
  }

  // ---- result panel ----------------------------------------------------------

  copyResult(): void {
    if (!this.result) return;
    const selected = this.env.selectedText();
    const text = selected.trim() !== "" ? selected : this.result.text;
    this.env
      .invoke("set_clipboard_text", { text, feedback: true })
      .then(() => {
        this.copied = true;
        this.env.clearTimer(this.timers.copied);
        this.timers.copied = this.env.setTimer(() => {
          this.copied = false;
          this.changed();
        }, 1600);
        this.changed();
      })
      .catch((error) => this.env.log("copy failed", error));
  }

  closeResult(): void {
    this.ignore(this.env.invoke("cancel_region_capture", { reason: "toast-close-button" }));
  }

  moveResult(offset: Point): void {
    this.resultOffset = offset;
    this.changed();
  }

  // ---- scroll width editor ---------------------------------------------------

  private setScrollRect(next: ScrollRect): void {
    this.scrollRect = next;
    if (!this.widthFocused) this.widthText = String(Math.round(next.w * this.scale));
    this.changed();
  }

  dragScrollEdge(side: "left" | "right", pointerX: number): void {
    if (this.scrollRect) this.setScrollRect(withDraggedEdge(this.scrollRect, side, pointerX, this.env.page().w));
  }

  typeScrollWidth(text: string): void {
    this.widthText = text;
    const next = this.scrollRect && withTypedWidth(this.scrollRect, text, this.scale, this.env.page().w);
    if (next) this.scrollRect = next;
    this.changed();
  }

  focusScrollWidth(focused: boolean): void {
    this.widthFocused = focused;
    if (!focused && this.scrollRect) this.widthText = String(Math.round(this.scrollRect.w * this.scale));
    this.changed();
  }

  confirmScroll(): void {
    const r = this.scrollRect;
    if (!r) return;
    this.scrollRect = null;
    this.busy = true;
    this.hover = null;
    this.changed();
    const scale = this.scale;
    const phys = {
      x: Math.round(r.x * scale),
      y: Math.round(r.y * scale),
      w: Math.round(r.w * scale),
      h: Math.round(r.h * scale),
    };
    this.env
      .invoke("browser_content_rect_at", { x: Math.round(phys.x + phys.w / 2), y: Math.round(phys.y + phys.h / 2) })
      .catch(() => [] as number[])
      .then((content) => this.commit(fitToContent(phys, content), r.corner));
  }

  // ---- video size ------------------------------------------------------------

  toggleVideoMenu(): void {
    this.videoMenuOpen = !this.videoMenuOpen;
    this.changed();
  }

  chooseVideoSize(size: Size | null): void {
    this.videoSize = size;
    this.videoMenuOpen = false;
    this.changed();
  }

  setFullKeyHeld(held: unknown): void {
    this.fullKeyHeld = held === true;
    this.changed();
  }

  /** The fixed recording frame under the pointer (physical), when a size is chosen. */
  videoFrame(): Rect | null {
    if (!this.data.video || !this.videoSize || !this.pointer) return null;
    const q = toPhysical(this.pointer, this.scale);
    return fixedFrame(this.videoSize, q, monitorHolding(this.data.monitors, q) ?? this.physicalPage());
  }
}

// The overlay's session state and behaviour, outside React: pointer moves
// only write fields here and ask for a frame, so a drag over a 4K image does
// no rendering work but one canvas paint per frame. The React panels re-read
// the state when `version` changes, which happens only for what they show.
//
// The window routes: each mode or tool (the frozen screen, the pointer's
// locator, the click targets, the clamp, the drag, the text results, the
// scroll width editor, the video size, the geometry gate, and where a chosen
// region goes) owns its state and behaviour in a part of its own, reached by
// its name here.
import { EdgeClamp } from "./clamp";
import type { Modifiers, OverlayContext, OverlayEnv } from "./context";
import { RegionDrag } from "./drag";
import { GeometryGate } from "./gate";
import {
  dragCorner,
  fixedFrame,
  isClick,
  largestRightEdge,
  monitorAt,
  monitorHolding,
  pagePhysical,
  pageScale,
  rectToPhysical,
  toPhysical,
  type Corner,
  type Point,
  type Rect,
} from "./geometry";
import { PointerLocator } from "./locator";
import { RegionCommit } from "./regionCommit";
import { ScrollWidthEditor } from "./scrollWidth";
import { parseSession, payloadPoint, route, type Input, type SessionData } from "./session";
import { SessionImage } from "./sessionImage";
import { ClickTargets } from "./targets";
import { TextResult } from "./textResult";
import { VideoSize } from "./videoSize";

export type { OverlayEnv } from "./context";
export { POINTER_WAIT_MS } from "./sessionImage";

const emptySession: SessionData = parseSession({ locatorRing: false, locatorPulse: false, loupe: false, elementFocus: false });

export class OverlayController implements OverlayContext {
  live = false;
  data: SessionData = emptySession;
  busy = false;
  sessionSeq = 0;

  readonly screen = new SessionImage(this);
  readonly locator = new PointerLocator(this);
  readonly targets = new ClickTargets(this);
  readonly clamp = new EdgeClamp(this);
  readonly drag = new RegionDrag();
  readonly text = new TextResult(this);
  private readonly region = new RegionCommit(this, this.text);
  readonly scroll = new ScrollWidthEditor(this, (r, corner) => this.commit(r, corner));
  // Kept for the life of the page.
  readonly videoSize = new VideoSize(this);
  readonly gate = new GeometryGate(this, (physical) => this.pointerAt(physical));

  /** Bumped whenever something the panels show changes. */
  version = 0;
  private listeners = new Set<() => void>();
  private drawPending = false;
  private lateTimer = 0;
  // The live session's event payload as it came: with the frozen image's
  // answer it tells a repeat of the event from a new session.
  private sessionPayload = "";
  private lastDpr: number;

  constructor(
    readonly env: OverlayEnv,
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

  changed(): void {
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

  ignore(promise: Promise<unknown>): void {
    promise.catch(() => {});
  }

  occupy(): void {
    this.busy = true;
    this.targets.hover = null;
  }

  get pointer(): Point | null {
    return this.locator.pointer;
  }

  get scale(): number {
    return pageScale(this.data.monitors, this.env.page().w, this.env.dpr());
  }

  private diag(prefix: string): string {
    const page = this.env.page();
    return `${prefix}dpr=${this.env.dpr()} inner=${page.w}x${page.h} geomW=${largestRightEdge(this.data.monitors)} scale=${this.scale.toFixed(4)}`;
  }

  private physicalPage(): Rect {
    return pagePhysical(this.env.page(), this.scale);
  }

  private stopTimers(): void {
    this.env.clearTimer(this.lateTimer);
    this.screen.stop();
    this.locator.stop();
    this.targets.stop();
    this.text.stop();
  }

  // Stops every pending timer: the page is going away.
  dispose(): void {
    this.stopTimers();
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
    if (!this.screen.wanted()) {
      this.changed();
      return;
    }
    // Another image: a new session whose event looks like the old one's.
    this.screen.repeat(this.sessionSeq, () => this.begin(payload, this.sessionPayload));
  }

  /**
   * Whether the session's first frame is held back: its image is there and
   * the pointer's place is not, for at most `POINTER_WAIT_MS`.
   */
  get firstFrameHeld(): boolean {
    return this.live && this.screen.waitsForPointer();
  }

  private begin(payload: unknown, text: string): void {
    this.stopTimers();
    const seq = ++this.sessionSeq;
    this.sessionPayload = text;
    this.screen.forget();
    this.data = parseSession(payload);
    this.live = true;
    this.locator.reset();
    this.screen.reset();
    this.gate.reset();
    this.drag.active = false;
    this.targets.reset();
    this.clamp.reset();
    this.busy = false;
    this.text.reset();
    this.scroll.reset();
    this.screen.drop();
    this.clamp.clip(null);
    if (this.screen.wanted()) this.screen.fetch(seq);
    this.gate.run();
    this.ignore(this.env.invoke("overlay_geom_diag", { msg: this.diag("session ") }));
    this.lateTimer = this.env.setTimer(() => {
      const state = ` image=${this.screen.image ? "loaded" : "none"} gate=${this.gate.open ? "open" : "closed"} drawPending=${this.drawPending} vis=${this.env.visibility?.() ?? "?"}`;
      this.ignore(this.env.invoke("overlay_geom_diag", { msg: this.diag("late(300ms) ") + state }));
    }, 300);
    this.changed();
  }

  sessionEnded(): void {
    this.live = false;
    // The window is reused: the next session must not show this screen while its own loads.
    this.screen.drop();
    this.sessionPayload = "";
    this.screen.forget();
    this.sessionSeq++;
    this.videoSize.fullKeyHeld = false;
    this.drag.active = false;
    this.clamp.reset();
    this.clamp.clip(null);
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

  // ---- routing ---------------------------------------------------------------

  /** The monitor under a physical point (the nearest one), else the whole page. */
  monitorUnder(q: Point): Rect {
    return monitorAt(this.data.monitors, q) ?? this.physicalPage();
  }

  private routeState() {
    return {
      live: this.live,
      busy: this.busy,
      resultShown: this.text.result !== null,
      dragging: this.drag.active,
      dragBig: this.drag.big(),
      scrollAdjusting: this.scroll.rect !== null,
      video: this.data.video,
      elementCount: this.targets.elements.length,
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
        if (this.locator.seen && extra.modifiers) this.clamp.update(extra.modifiers, this.pointer, this.drag.active);
        return;
      case "level":
        this.targets.setLevel(this.targets.level + routed.delta);
        return;
      case "confirm-scroll":
        this.scroll.confirm();
        return;
      case "confirm-drag": {
        this.endDrag();
        this.occupy();
        this.changed();
        this.commit(rectToPhysical(this.drag.box(), this.scale));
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
    const target = this.targets.levelTarget();
    this.targets.hover = null;
    this.changed();
    if (this.targets.level > 0 && target?.kind === "element") return this.commit(target.rect);
    if (target?.kind === "window") return this.commit(target.rect, undefined, target.rect.hwnd);
    const q = point ?? (this.pointer ? toPhysical(this.pointer, this.scale) : { x: 0, y: 0 });
    this.commit(this.monitorUnder(q));
  }

  private fullScreen(point: Point | null): void {
    const q = point ?? (this.pointer ? toPhysical(this.pointer, this.scale) : null);
    const monitor = (q && monitorHolding(this.data.monitors, q)) ?? this.data.monitors[0] ?? this.physicalPage();
    if (this.drag.active) this.endDrag();
    this.occupy();
    this.changed();
    this.commit(monitor);
  }

  pointerMove(p: Point, m: Modifiers): void {
    if (this.text.result) return;
    this.locator.moved(p);
    if (this.drag.active) {
      this.drag.end = this.clamp.dragTo(p, m);
      this.requestDraw();
      return;
    }
    if (!this.gate.open) {
      this.targets.hover = null;
      this.requestDraw();
      return;
    }
    this.clamp.update(m, this.pointer, this.drag.active);
    if (this.videoSize.size) this.targets.hover = null;
    else if (this.targets.level === 0) this.targets.hover = this.targets.levelTarget();
    this.targets.requestElements(() => this.drag.active || this.text.result !== null);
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
    if (!this.gate.open) {
      this.gate.hold({ x: at.x, y: at.y });
      return;
    }
    const scale = this.scale;
    this.pointerMove({ x: at.x / scale, y: at.y / scale }, { shiftKey: false, ctrlKey: false, altKey: false });
  }

  pointerDown(p: Point, button: number): void {
    if (button === 2) {
      this.ignore(this.env.invoke("cancel_region_capture", { reason: "right-click" }));
      return;
    }
    if (!this.gate.open) return;
    if (this.text.result) {
      this.ignore(this.env.invoke("cancel_region_capture", { reason: "toast-dismiss-click" }));
      return;
    }
    if (button !== 0) return;
    this.scroll.rect = null;
    this.locator.pointer = p;
    this.drag.begin(p);
    this.clamp.pressAt(p);
    this.changed();
  }

  private endDrag(): void {
    this.drag.active = false;
    this.clamp.dragEnded();
  }

  pointerUp(p: Point): void {
    if (!this.live || !this.gate.open || !this.drag.active) return;
    this.endDrag();
    const box = this.drag.box();
    const scale = this.scale;
    if (this.data.scroll && !isClick(box)) {
      this.scroll.open({ ...box, corner: dragCorner(this.drag.start, this.drag.end) });
      return;
    }
    this.occupy();
    this.changed();
    if (!isClick(box)) return this.commit(rectToPhysical(box, scale));
    const q = toPhysical(p, scale);
    const videoSize = this.videoSize.size;
    if (this.data.video && videoSize) {
      const area = monitorHolding(this.data.monitors, q) ?? this.physicalPage();
      return this.commit(fixedFrame(videoSize, q, area));
    }
    if (this.data.scroll && this.targets.level === 0) {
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
    const { level, elements } = this.targets;
    if (level > 0 && elements[level]) return this.commit(elements[level]!);
    const w = this.targets.windowAt(p);
    if (w) return this.commit(w, undefined, w.hwnd);
    this.commit(this.monitorUnder(q));
  }

  wheel(deltaY: number): void {
    this.input({ kind: "wheel", deltaY });
  }

  /** Hands the chosen region (physical pixels) to the session's mode. */
  commit(r: Rect, corner?: Corner, hwnd?: number): void {
    this.region.commit(r, corner, hwnd);
  }
}

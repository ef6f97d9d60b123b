// What the overlay's parts share: the page's environment, and the window
// that routes input to them, as each part sees it.
import type { TypedInvoke } from "../shell/commands";
import type { FrozenPixels } from "./frozenImage";
import type { Point, Size } from "./geometry";
import type { SessionData } from "./session";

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

/** The window as its parts reach it. */
export interface OverlayContext {
  readonly env: OverlayEnv;
  readonly live: boolean;
  readonly data: SessionData;
  /** Physical pixels per page pixel for the live session's monitors. */
  readonly scale: number;
  /** Counts the sessions: an answer that comes for an older one is dropped. */
  readonly sessionSeq: number;
  /** The pointer in page pixels, once it moved in this session. */
  readonly pointer: Point | null;
  /** Set while a capture or a request is under way: the page takes no new one. */
  busy: boolean;
  /** A capture is under way: busy, with no target under the pointer drawn. */
  occupy(): void;
  /** Something the panels show changed: they re-read, and a frame is painted. */
  changed(): void;
  requestDraw(): void;
  ignore(promise: Promise<unknown>): void;
}

// Two scroll aids of the settings view: the keeper holds the control the user
// just touched at its place on the screen when the layout under it changes,
// and the jump log reports scroll jumps the user did not make.
import { invoke } from "../shell/bridge";
import { scrollContainerOf } from "./navigation";

const ANCHOR_MAX_AGE_MS = 1500;
const JUMP_MIN_PX = 8;
const INPUT_GRACE_MS = 600;
const GRACE_EXTENSION_MS = 200;
const KEEPER_OWN_MS = 50;
const KEEPER_OWN_PX = 2;
const LOG_INTERVAL_MS = 1000;
const HISTORY_MS = 2000;
const RESIZE_ENTRIES = 6;
const TITLE_CHARS = 24;

export type KeepScroll = { scrollTop: number; spacer: number };

/** Where to scroll so a control that moved by `delta` stays put, and the bottom space that needs. */
export function computeKeepScroll(delta: number, scrollTop: number, maxScroll: number, spacer: number): KeepScroll {
  if (Math.abs(delta) < 1) return { scrollTop, spacer };
  const target = scrollTop + delta;
  if (target < 0) return { scrollTop: 0, spacer };
  if (target <= maxScroll) return { scrollTop: target, spacer };
  return { scrollTop: target, spacer: spacer + Math.ceil(target - maxScroll) };
}

/** True when the added bottom space lies wholly below what is visible. */
export function spacerNoLongerNeeded(scrollTop: number, clientHeight: number, scrollHeight: number, spacer: number) {
  return spacer > 0 && scrollTop + clientHeight <= scrollHeight - spacer;
}

type KeepAdjustment = { at: number; from: number; to: number };

// Page-wide: the log reads what the keeper did last, within its age limits.
let lastKeepAdjustment: KeepAdjustment | null = null;

export type Clock = () => number;
const monotonic: Clock = () => performance.now();

type Scroller = { top(): number; setTop(top: number): void; height(): number; client(): number; target: EventTarget };

function scrollerOf(container: HTMLElement | null): Scroller {
  if (container) {
    return {
      top: () => container.scrollTop,
      setTop: (top) => {
        container.scrollTop = top;
      },
      height: () => container.scrollHeight,
      client: () => container.clientHeight,
      target: container,
    };
  }
  const doc = document.scrollingElement ?? document.documentElement;
  return {
    top: () => doc.scrollTop,
    setTop: (top) => {
      doc.scrollTop = top;
    },
    height: () => doc.scrollHeight,
    client: () => doc.clientHeight,
    target: window,
  };
}

/** Keeps the touched control in place; answers the stop action. */
export function keepControlInPlace(content: HTMLElement, clock: Clock = monotonic): () => void {
  if (typeof ResizeObserver === "undefined") return () => {};
  const scroller = scrollerOf(scrollContainerOf(content));
  const basePaddingText = content.style.paddingBottom;
  const basePadding = parseFloat(getComputedStyle(content).paddingBottom) || 0;
  let anchor: { element: Element; top: number; at: number } | null = null;
  let spacer = 0;

  const setSpacer = (next: number) => {
    spacer = Math.max(0, next);
    content.style.paddingBottom = spacer === 0 ? basePaddingText : `${basePadding + spacer}px`;
  };
  const touch = (event: Event) => {
    const target = event.target;
    if (target instanceof Element && content.contains(target)) {
      anchor = { element: target, top: target.getBoundingClientRect().top, at: clock() };
    }
  };
  const types = ["pointerdown", "keydown", "change", "input"] as const;
  for (const type of types) content.addEventListener(type, touch, true);

  const observer = new ResizeObserver(() => {
    if (!anchor || clock() - anchor.at > ANCHOR_MAX_AGE_MS || !anchor.element.isConnected) return;
    const delta = anchor.element.getBoundingClientRect().top - anchor.top;
    const current = scroller.top();
    const next = computeKeepScroll(delta, current, scroller.height() - scroller.client(), spacer);
    if (next.spacer !== spacer) setSpacer(next.spacer);
    if (next.scrollTop !== current) {
      lastKeepAdjustment = { at: clock(), from: current, to: next.scrollTop };
      scroller.setTop(next.scrollTop);
    }
  });
  observer.observe(content);

  const onScroll = () => {
    if (spacerNoLongerNeeded(scroller.top(), scroller.client(), scroller.height(), spacer)) setSpacer(0);
  };
  scroller.target.addEventListener("scroll", onScroll, { passive: true });

  return () => {
    for (const type of types) content.removeEventListener(type, touch, true);
    observer.disconnect();
    scroller.target.removeEventListener("scroll", onScroll);
    content.style.paddingBottom = basePaddingText;
  };
}

type ResizeEntry = { at: number; title: string; dh: number };
type FocusEntry = { at: number; kind: string };

const signed = (n: number) => (n > 0 ? `+${n}` : `${n}`);
const age = (now: number, at: number) => `${Math.round(now - at)}ms`;

export type JumpLine = {
  delta: number;
  from: number;
  to: number;
  heightFrom: number;
  heightTo: number;
  client: number;
  now: number;
  lastInput: number | null;
  keep: KeepAdjustment | null;
  resizes: ResizeEntry[];
  focuses: FocusEntry[];
  visibility: string;
  hasFocus: boolean;
  skipped: number;
};

/** The diagnostic line of one scroll jump. */
export function formatJumpLine(l: JumpLine): string {
  const recent = <T extends { at: number }>(list: T[]) => list.filter((e) => l.now - e.at <= HISTORY_MS);
  const keep =
    l.keep && l.now - l.keep.at <= HISTORY_MS
      ? `${Math.round(l.keep.from)}->${Math.round(l.keep.to)}@-${age(l.now, l.keep.at)}`
      : "none";
  const resizes = recent(l.resizes)
    .slice(-RESIZE_ENTRIES)
    .map((e) => `${e.title.slice(0, TITLE_CHARS)}:${signed(Math.round(e.dh))}@-${age(l.now, e.at)}`)
    .join(", ");
  const focuses = recent(l.focuses)
    .map((e) => `${e.kind}@-${age(l.now, e.at)}`)
    .join(", ");
  return (
    `[settings-scroll] jump d=${signed(Math.round(l.delta))} top ${Math.round(l.from)}->${Math.round(l.to)}` +
    ` sh ${Math.round(l.heightFrom)}->${Math.round(l.heightTo)} ch ${Math.round(l.client)}` +
    ` input_ago=${l.lastInput === null ? "never" : age(l.now, l.lastInput)} keep=${keep}` +
    ` resize=[${resizes}] focus=[${focuses}] vis=${l.visibility} hasFocus=${l.hasFocus ? 1 : 0} skipped=${l.skipped}`
  );
}

const elementTitle = (element: Element, content: Element) => {
  if (element === content) return "(root)";
  const heading = element.querySelector(":scope > h2")?.textContent?.trim();
  return (heading || element.className).replace(/\s+/g, " ").trim();
};

/** Writes a line through `log_diag` whenever the view jumps without the user scrolling. */
export function logScrollJumps(
  content: HTMLElement,
  clock: Clock = monotonic,
  send: (line: string) => void = (message) => void invoke("log_diag", { message }).catch(() => {}),
): () => void {
  if (typeof ResizeObserver === "undefined") return () => {};
  const scroller = scrollerOf(scrollContainerOf(content));
  let lastTop = scroller.top();
  let lastHeight = scroller.height();
  let lastInput: number | null = null;
  let graceUntil = 0;
  let lastLogAt = -Infinity;
  let skipped = 0;
  let resizes: ResizeEntry[] = [];
  let focuses: FocusEntry[] = [];
  const heights = new Map<Element, number>();
  const prune = <T extends { at: number }>(list: T[], now: number) => list.filter((e) => now - e.at <= HISTORY_MS);

  const onInput = () => {
    lastInput = clock();
  };
  const inputTypes = ["wheel", "keydown", "pointerdown", "touchstart"] as const;
  for (const type of inputTypes) window.addEventListener(type, onInput, { capture: true, passive: true });

  const resizeObserver = new ResizeObserver((entries) => {
    const now = clock();
    for (const entry of entries) {
      const height = entry.target.getBoundingClientRect().height;
      const before = heights.get(entry.target);
      heights.set(entry.target, height);
      if (before !== undefined && Math.abs(height - before) >= 1) {
        resizes.push({ at: now, title: elementTitle(entry.target, content), dh: height - before });
      }
    }
    resizes = prune(resizes, now);
  });
  resizeObserver.observe(content);
  content.querySelectorAll("section.card").forEach((card) => resizeObserver.observe(card));
  const cardWatcher = new MutationObserver((mutations) => {
    for (const m of mutations) {
      m.addedNodes.forEach((node) => {
        if (node instanceof Element) {
          if (node.matches("section.card")) resizeObserver.observe(node);
          node.querySelectorAll("section.card").forEach((card) => resizeObserver.observe(card));
        }
      });
    }
  });
  cardWatcher.observe(content, { childList: true, subtree: true });

  const addFocus = (kind: string) => {
    const now = clock();
    focuses = prune([...focuses, { at: now, kind }], now);
  };
  const onFocus = () => addFocus("focus");
  const onBlur = () => addFocus("blur");
  const onVisibility = () => addFocus(`vis:${document.visibilityState}`);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  document.addEventListener("visibilitychange", onVisibility);

  const onScroll = () => {
    const now = clock();
    const top = scroller.top();
    const height = scroller.height();
    const byUser = (lastInput !== null && now - lastInput <= INPUT_GRACE_MS) || now <= graceUntil;
    if (byUser) graceUntil = now + GRACE_EXTENSION_MS;
    const keep = lastKeepAdjustment;
    const keeperOwn = keep !== null && now - keep.at < KEEPER_OWN_MS && Math.abs(keep.to - top) < KEEPER_OWN_PX;
    if (Math.abs(top - lastTop) >= JUMP_MIN_PX && (keeperOwn || !byUser)) {
      if (now - lastLogAt < LOG_INTERVAL_MS) {
        skipped += 1;
      } else {
        send(
          formatJumpLine({
            delta: top - lastTop,
            from: lastTop,
            to: top,
            heightFrom: lastHeight,
            heightTo: height,
            client: scroller.client(),
            now,
            lastInput,
            keep,
            resizes,
            focuses,
            visibility: document.visibilityState,
            hasFocus: document.hasFocus(),
            skipped,
          }),
        );
        lastLogAt = now;
        skipped = 0;
      }
    }
    lastTop = top;
    lastHeight = height;
  };
  scroller.target.addEventListener("scroll", onScroll, { passive: true });

  return () => {
    for (const type of inputTypes) window.removeEventListener(type, onInput, { capture: true });
    resizeObserver.disconnect();
    cardWatcher.disconnect();
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
    document.removeEventListener("visibilitychange", onVisibility);
    scroller.target.removeEventListener("scroll", onScroll);
  };
}

/** For tests: what the keeper did last. */
export function setLastKeepAdjustment(value: KeepAdjustment | null): void {
  lastKeepAdjustment = value;
}

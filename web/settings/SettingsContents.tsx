// The contents list beside the settings column: the visible cards' titles,
// the entry of the card at the top highlighted, a click scrolling to a card
// and flashing it once it has arrived.
import { useEffect, useRef, useState, type KeyboardEvent, type MutableRefObject, type RefObject } from "react";
import { useT } from "../shell/i18n";
import { activeEntryIndex, cardTitle, scrollContainerOf, visibleCards, type TabId } from "./navigation";

const FLASH_MS = 1300;
const SETTLE_FRAMES = 6;
const JUMP_LIMIT_MS = 2000;
const MANUAL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

export function SettingsContents({
  content,
  refresh,
  tab,
}: {
  content: RefObject<HTMLDivElement | null>;
  refresh: MutableRefObject<(() => void) | null>;
  tab: TabId;
}) {
  const t = useT();
  const [titles, setTitles] = useState<string[]>([]);
  const [active, setActive] = useState(0);
  const jumpTarget = useRef<number | null>(null);
  const listRef = useRef<HTMLElement>(null);
  const entries = useRef<(HTMLButtonElement | null)[]>([]);

  const computeActive = () => {
    const root = content.current;
    if (!root || jumpTarget.current !== null) return;
    const container = scrollContainerOf(root);
    const cards = visibleCards(root);
    const top = container ? container.getBoundingClientRect().top : 0;
    const scroll = container
      ? { top: container.scrollTop, height: container.scrollHeight, client: container.clientHeight }
      : { top: window.scrollY, height: document.documentElement.scrollHeight, client: window.innerHeight };
    setActive(
      activeEntryIndex(
        cards.map((c) => c.getBoundingClientRect().top),
        top,
        scroll,
      ),
    );
  };

  refresh.current = () => {
    const root = content.current;
    if (!root) return;
    const next = visibleCards(root).map(cardTitle);
    setTitles((current) =>
      current.length === next.length && current.every((title, i) => title === next[i]) ? current : next,
    );
  };

  useEffect(() => {
    jumpTarget.current = null;
    computeActive();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab]);

  useEffect(() => {
    const root = content.current;
    if (!root) return;
    const container = scrollContainerOf(root);
    const target: EventTarget = container ?? window;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        computeActive();
      });
    };
    const manual = () => {
      jumpTarget.current = null;
      computeActive();
    };
    const onPress = (event: Event) => {
      if (event.target === container) manual();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (MANUAL_KEYS.has(event.key) && !listRef.current?.contains(event.target as Node)) manual();
    };
    target.addEventListener("scroll", onScroll, { passive: true });
    target.addEventListener("wheel", manual, { passive: true });
    target.addEventListener("touchmove", manual, { passive: true });
    target.addEventListener("mousedown", onPress);
    window.addEventListener("keydown", onKey);
    computeActive();
    return () => {
      cancelAnimationFrame(frame);
      target.removeEventListener("scroll", onScroll);
      target.removeEventListener("wheel", manual);
      target.removeEventListener("touchmove", manual);
      target.removeEventListener("mousedown", onPress);
      window.removeEventListener("keydown", onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [content]);

  const jumpTo = (index: number) => {
    const root = content.current;
    const card = root ? visibleCards(root)[index] : undefined;
    if (!card) return;
    jumpTarget.current = index;
    setActive(index);
    card.classList.remove("toc-flash");
    card.scrollIntoView?.({ behavior: "smooth", block: "start" });
    const container = scrollContainerOf(card);
    const position = () => (container ? container.scrollTop : window.scrollY);
    const started = performance.now();
    let last = position();
    let still = 0;
    const step = () => {
      const now = position();
      still = Math.abs(now - last) < 0.5 ? still + 1 : 0;
      last = now;
      if (still >= SETTLE_FRAMES || performance.now() - started >= JUMP_LIMIT_MS) {
        card.classList.remove("toc-flash");
        void card.offsetWidth;
        card.classList.add("toc-flash");
        setTimeout(() => card.classList.remove("toc-flash"), FLASH_MS);
        return;
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  };

  const onEntryKey = (event: KeyboardEvent, index: number) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    event.stopPropagation();
    const next = (index + (event.key === "ArrowDown" ? 1 : -1) + titles.length) % titles.length;
    entries.current[next]?.focus();
  };

  return (
    <nav ref={listRef} className="settings-toc" aria-label={t("settings.toc.label")}>
      <div className="settings-toc-heading">{t("settings.toc.label")}</div>
      {titles.map((title, i) => (
        <button
          key={`${i}:${title}`}
          ref={(el) => {
            entries.current[i] = el;
          }}
          type="button"
          className={`settings-toc-entry ${i === active ? "active" : ""}`}
          title={title}
          onClick={() => jumpTo(i)}
          onKeyDown={(e) => onEntryKey(e, i)}
        >
          {title}
        </button>
      ))}
    </nav>
  );
}

// The settings view's tabs, its search over the drawn cards and the contents
// list's titles. Cards take part by their shape alone: a `section.card` with
// `data-tab`, `data-tab-label` and an `h2` title as its first child.
import type { TranslationKey } from "../shell/i18n";

export const TABS = [
  { id: "general", label: "settings.tab.general" },
  { id: "capture", label: "settings.tab.capture" },
  { id: "video", label: "settings.tab.video" },
  { id: "clipboard", label: "settings.tab.clipboard" },
  { id: "tools", label: "settings.tab.tools" },
] as const satisfies readonly { id: string; label: TranslationKey }[];

export type TabId = (typeof TABS)[number]["id"];

export const TAB_STORAGE_KEY = "ui.settingsTab";

export function isTabId(value: unknown): value is TabId {
  return TABS.some((tab) => tab.id === value);
}

export function readStoredTab(storage: Pick<Storage, "getItem">): TabId {
  try {
    const stored = storage.getItem(TAB_STORAGE_KEY);
    return isTabId(stored) ? stored : "general";
  } catch {
    return "general";
  }
}

export function storeTab(storage: Pick<Storage, "setItem">, tab: TabId): void {
  try {
    storage.setItem(TAB_STORAGE_KEY, tab);
  } catch {
    // Only the remembered tab is lost.
  }
}

/**
 * Folds the forms a user may type for the same text into one: full-width and
 * half-width (NFKC), letter case, and katakana onto hiragana.
 */
export function normalizeSearchText(text: string): string {
  const folded = text.normalize("NFKC").toLowerCase();
  let out = "";
  for (const ch of folded) {
    const code = ch.codePointAt(0)!;
    out += code >= 0x30a1 && code <= 0x30f6 ? String.fromCodePoint(code - 0x60) : ch;
  }
  return out;
}

export function settingsCards(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>("section.card")];
}

/** Hides the cards of other tabs; while searching every tab's cards stay in. */
export function applyTabFilter(root: ParentNode, tab: TabId, searching: boolean): void {
  for (const card of settingsCards(root)) {
    card.classList.toggle("t-hide", !searching && card.dataset.tab !== tab);
  }
}

// A row's text for the search: its whole text content, which includes every
// option of its drop-down lists and its hidden parts.
const rowText = (element: Element) => normalizeSearchText(element.textContent ?? "");

/**
 * Marks the cards and rows that match the query; answers the number of
 * matching cards, or null when the query is empty (every mark removed).
 */
export function applySearchFilter(root: ParentNode, query: string): number | null {
  const q = normalizeSearchText(query.trim());
  const cards = settingsCards(root);
  if (q === "") {
    for (const card of cards) {
      card.classList.remove("s-hide");
      for (const row of card.children) row.classList.remove("s-hide", "s-hit");
    }
    return null;
  }
  let matches = 0;
  for (const card of cards) {
    const title = card.querySelector(":scope > h2");
    const titleHit = title !== null && rowText(title).includes(q);
    title?.classList.remove("s-hide", "s-hit");
    let anyRow = false;
    for (const row of card.children) {
      if (row === title) continue;
      const hit = titleHit || rowText(row).includes(q);
      row.classList.toggle("s-hide", !hit);
      row.classList.toggle("s-hit", hit && !titleHit);
      anyRow ||= hit;
    }
    const matched = titleHit || anyRow;
    card.classList.toggle("s-hide", !matched);
    if (matched) matches += 1;
  }
  return matches;
}

/** The contents entry of a card: the heading's own text, leaving a badge inside it out. */
export function cardTitle(card: Element): string {
  const heading = card.querySelector(":scope > h2");
  if (!heading) return "";
  const own = [...heading.childNodes]
    .filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent ?? "")
    .join("")
    .trim();
  return own || (heading.textContent ?? "").trim();
}

export function visibleCards(root: ParentNode): HTMLElement[] {
  return settingsCards(root).filter((c) => !c.classList.contains("s-hide") && !c.classList.contains("t-hide"));
}

/**
 * The contents entry to highlight: the last visible card whose top lies at
 * most 96 px below the container's top, or the last card once the container
 * is scrolled to its bottom.
 */
export function activeEntryIndex(
  cardTops: number[],
  containerTop: number,
  scroll: { top: number; height: number; client: number },
): number {
  if (cardTops.length === 0) return 0;
  if (scroll.top + scroll.client >= scroll.height - 2) return cardTops.length - 1;
  let active = 0;
  cardTops.forEach((top, i) => {
    if (top - containerTop <= 96) active = i;
  });
  return active;
}

/** The nearest ancestor that scrolls vertically, or null for the page window. */
export function scrollContainerOf(element: Element | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

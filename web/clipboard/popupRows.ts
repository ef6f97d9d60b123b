// The clip popup's rows: the history (pinned entries first), the sequence
// paste's queue, the snippets in the popup's order (or, in the group view,
// the groups and then one group's items) and every vault item, each list
// narrowed by the filter box's text; 36 snippet rows a page, each keyed
// 1-9, 0, a-z.
import type { ClipItem, TemplateGroup } from "../shell/commands";
import { popupGroupOrder, popupItemOrder } from "../templates/vaultDialogs";

export const PAGE_ROWS = 36;
const LABEL_MAX = 240;

export interface PopupRow {
  id: string;
  label: string;
  sub?: string;
  tip?: string;
  titled?: boolean;
  secret?: boolean;
  vault?: boolean;
  group?: boolean;
  // A group row's kind, drawn as its icon.
  kind?: TemplateGroup["kind"];
  count?: number;
  pinned?: boolean;
  /** An image history entry's picture. */
  image?: string;
  /** A queued text of the sequence paste: shown, never pasted from here. */
  queued?: boolean;
}

export const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** At most 240 UTF-16 units, not splitting a surrogate pair, then "…". */
export function cutLabel(text: string): string {
  if (text.length <= LABEL_MAX) return text;
  const end = /[\uD800-\uDBFF]/.test(text[LABEL_MAX - 1]) ? LABEL_MAX - 1 : LABEL_MAX;
  return `${text.slice(0, end)}…`;
}

/** The filter box's text as rows are matched against it. */
export const filterKey = (filter: string) => filter.trim().toLowerCase();
const holds = (text: string | undefined, key: string) => (text ?? "").toLowerCase().includes(key);

const MASK = "••••••";

/** Whether the templates tab shows its groups first; a typed filter searches every item instead. */
export function groupViewApplies(groups: readonly TemplateGroup[], groupView: boolean, filter = ""): boolean {
  return groupView && filterKey(filter) === "" && groups.filter((g) => g.kind !== "vault").length >= 2;
}

export function historyRows(items: readonly ClipItem[], filter: string, imageLabel: string): PopupRow[] {
  const key = filterKey(filter);
  const matching = items.filter((item) => holds(item.text, key));
  return [...matching.filter((i) => i.pinned), ...matching.filter((i) => !i.pinned)].map((item) => {
    if (item.kind === "image" && item.image_path) return { id: item.id, label: imageLabel, pinned: item.pinned, image: item.image_path };
    const text = collapse(item.text);
    return { id: item.id, label: cutLabel(text), tip: text, pinned: item.pinned };
  });
}

export function queueRows(queued: readonly string[], filter: string): PopupRow[] {
  const key = filterKey(filter);
  return queued
    .map((text, index) => ({ id: `seq-${index + 1}`, label: cutLabel(collapse(text)), tip: text, queued: true }))
    .filter((row) => holds(row.label, key));
}

export function vaultRows(groups: readonly TemplateGroup[], filter = ""): PopupRow[] {
  const key = filterKey(filter);
  return groups
    .filter((g) => g.kind === "vault")
    .flatMap((g) =>
      g.items.map((item) => ({
        id: item.id,
        label: cutLabel(item.title.trim() ? collapse(item.title) : MASK),
        sub: g.name,
        secret: true,
        vault: true,
      })),
    )
    .filter((row) => holds(row.label, key) || holds(row.sub, key));
}

function itemRow(item: TemplateGroup["items"][number], sub?: string): PopupRow {
  if (item.secret) return { id: item.id, label: cutLabel(item.title.trim() ? collapse(item.title) : MASK), sub, secret: true };
  const titled = item.title.trim() !== "";
  return {
    id: item.id,
    label: cutLabel(titled ? collapse(item.title) : collapse(item.text)),
    sub,
    tip: collapse(item.text),
    titled,
  };
}

export function templateRows(groups: readonly TemplateGroup[], groupView: boolean, openGroup: string | null, filter = ""): PopupRow[] {
  if (groupViewApplies(groups, groupView, filter)) {
    const open = openGroup ? groups.find((g) => g.id === openGroup && g.kind !== "vault") : undefined;
    if (open) return open.items.map((item) => itemRow(item));
    return popupGroupOrder(groups).map((g) => ({
      id: g.id,
      label: g.name,
      kind: g.kind,
      group: true,
      count: g.items.length,
    }));
  }
  const key = filterKey(filter);
  // A secret's text is never searched: a match would tell what it holds.
  return popupItemOrder(groups)
    .filter(({ item, group }) => key === "" || holds(itemRow(item).label, key) || holds(group.name, key) || (!item.secret && holds(item.text, key)))
    .map(({ item, group }) => itemRow(item, group.name));
}

export const pageCount = (rows: number) => Math.max(1, Math.ceil(rows / PAGE_ROWS));

export function readGroupView(): boolean {
  try {
    return localStorage.getItem("ui.tplGroupView") !== "0";
  } catch {
    return true;
  }
}

export function writeGroupView(on: boolean): void {
  try {
    localStorage.setItem("ui.tplGroupView", on ? "1" : "0");
  } catch {
    // The choice holds for this page's life.
  }
}

// The clip popup's rows of the snippets and vault tabs: the popup's item
// order (or, in the group view, the groups and then one group's items), and
// every vault item; 36 rows a page, each keyed 1-9, 0, a-z.
import type { TemplateGroup } from "../shell/commands";
import { popupGroupOrder, popupItemOrder } from "../templates/vaultDialogs";

export const PAGE_ROWS = 36;
const LABEL_MAX = 240;

export interface TemplateRow {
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
}

export const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

/** At most 240 UTF-16 units, not splitting a surrogate pair, then "…". */
export function cutLabel(text: string): string {
  if (text.length <= LABEL_MAX) return text;
  const end = /[\uD800-\uDBFF]/.test(text[LABEL_MAX - 1]) ? LABEL_MAX - 1 : LABEL_MAX;
  return `${text.slice(0, end)}…`;
}

const MASK = "••••••";

/** Whether the templates tab shows its groups first. */
export function groupViewApplies(groups: readonly TemplateGroup[], groupView: boolean): boolean {
  return groupView && groups.filter((g) => g.kind !== "vault").length >= 2;
}

export function vaultRows(groups: readonly TemplateGroup[]): TemplateRow[] {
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
    );
}

function itemRow(item: TemplateGroup["items"][number], sub?: string): TemplateRow {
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

export function templateRows(groups: readonly TemplateGroup[], groupView: boolean, openGroup: string | null): TemplateRow[] {
  if (groupViewApplies(groups, groupView)) {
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
  return popupItemOrder(groups).map(({ item, group }) => itemRow(item, group.name));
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

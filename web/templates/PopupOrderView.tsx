// The popup's two orders, apart from the groups' own: the single list of the
// snippets tab (each item's rank) and the group view (each group's
// popup_rank). Vault boxes never appear. Moves redraw at once and send the
// whole order; a reset sends an empty one.
import { useEffect, useRef, useState } from "react";
import { dialogService, invoke } from "../shell/bridge";
import type { TemplateGroup } from "../shell/commands";
import { useT } from "../shell/i18n";
import { moveIndex, useRowDrag } from "./rowDrag";
import { popupGroupOrder, popupItemOrder } from "./vaultDialogs";
import { Icon } from "../shell/icons";

export const KEY_LABELS = "1234567890abcdefghijklmnopqrstuvwxyz";
const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

export type OrderTab = "items" | "groups";

/** The copy with every item's rank its place in `ids` (none when not listed). */
export function withItemOrder(groups: TemplateGroup[], ids: string[]): TemplateGroup[] {
  const at = new Map<string, number>();
  ids.forEach((id, i) => at.has(id) || at.set(id, i));
  return groups.map((g) => ({
    ...g,
    items: g.items.map((item) => {
      const { rank: _, ...rest } = item;
      return at.has(item.id) ? { ...rest, rank: at.get(item.id)! } : rest;
    }),
  }));
}

export function withGroupOrder(groups: TemplateGroup[], ids: string[]): TemplateGroup[] {
  const at = new Map<string, number>();
  ids.forEach((id, i) => at.has(id) || at.set(id, i));
  return groups.map((g) => {
    const { popup_rank: _, ...rest } = g;
    return at.has(g.id) ? { ...rest, popup_rank: at.get(g.id)! } : rest;
  });
}

export function PopupOrderView({
  groups,
  tab,
  onTab,
  onGroups,
}: {
  groups: TemplateGroup[];
  tab: OrderTab;
  onTab(tab: OrderTab): void;
  onGroups(groups: TemplateGroup[]): void;
}) {
  const t = useT();
  const [selected, setSelected] = useState<Record<OrderTab, string | null>>({ items: null, groups: null });
  const list = useRef<HTMLUListElement>(null);
  const items = popupItemOrder(groups);
  const ordered = popupGroupOrder(groups);
  const ids = tab === "items" ? items.map((e) => e.item.id) : ordered.map((g) => g.id);

  const apply = (next: string[]) => {
    if (tab === "items") {
      onGroups(withItemOrder(groups, next));
      invoke("templates_set_popup_order", { ids: next }).catch(() => {});
    } else {
      onGroups(withGroupOrder(groups, next));
      invoke("templates_set_group_popup_order", { ids: next }).catch(() => {});
    }
  };
  const move = (from: number, to: number) => {
    const next = moveIndex(ids, from, to);
    if (next) apply(next);
  };
  const drag = useRowDrag(list, move);

  const reset = async () => {
    const question = t(tab === "items" ? "templates.order.resetConfirm" : "templates.order.groupsResetConfirm");
    const ok = await dialogService
      .message(question, { title: t("templates.order.head"), kind: "warning", cancelLabel: t("common.cancel") })
      .catch(() => false);
    if (ok) apply([]);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      const target = e.target as HTMLElement | null;
      if (target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)) return;
      if (ids.length === 0) return;
      e.preventDefault();
      const at = selected[tab] ? ids.indexOf(selected[tab]!) : -1;
      const down = e.key === "ArrowDown";
      if (e.ctrlKey || e.metaKey) {
        if (at < 0) return;
        const to = down ? at + 2 : at - 1;
        if (to < 0 || to > ids.length) return;
        move(at, to);
        return;
      }
      const next = at < 0 ? (down ? 0 : ids.length - 1) : Math.max(0, Math.min(ids.length - 1, at + (down ? 1 : -1)));
      setSelected((s) => ({ ...s, [tab]: ids[next] }));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  useEffect(() => {
    list.current?.querySelector(".selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected, items.length]);

  const ranked = tab === "items" ? items.some((e) => e.item.rank != null) : ordered.some((g) => g.popup_rank != null);
  const row = (i: number) => {
    const id = ids[i];
    const pick = () => setSelected((s) => ({ ...s, [tab]: id }));
    return {
      className: `order-row${selected[tab] === id ? " selected" : ""}${drag.from === i ? " dragging" : ""}${
        drag.drop === i ? " drop-before" : ""
      }${drag.drop === ids.length && i === ids.length - 1 ? " drop-after" : ""}`,
      onClick: pick,
      handle: (
        <span className="drag-handle" title={t("templates.order.drag")} onMouseDown={(e) => drag.start(e, i)}>
          ⋮⋮
        </span>
      ),
      key: <span className="order-key">{KEY_LABELS[i % 36]}</span>,
      arrows: (
        <span className="order-arrows">
          <button type="button" disabled={i === 0} title={t("templates.action.moveUp")} onClick={(e) => (e.stopPropagation(), pick(), move(i, i - 1))}>
            ↑
          </button>
          <button
            type="button"
            disabled={i === ids.length - 1}
            title={t("templates.action.moveDown")}
            onClick={(e) => (e.stopPropagation(), pick(), move(i, i + 2))}
          >
            ↓
          </button>
        </span>
      ),
    };
  };

  return (
    <div className="order-view">
      <div className="order-tabs" role="tablist">
        {(["items", "groups"] as const).map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} className={tab === name ? "active" : ""} onClick={() => onTab(name)}>
            {t(name === "items" ? "templates.order.tabItems" : "templates.order.tabGroups")}
          </button>
        ))}
        {ranked && (
          <button
            type="button"
            className="order-reset"
            title={t(tab === "items" ? "templates.order.resetTitle" : "templates.order.groupsResetConfirm")}
            onClick={() => void reset()}
          >
            {t(tab === "items" ? "templates.order.reset" : "templates.order.groupsReset")}
          </button>
        )}
      </div>
      <p className="muted templates-note">{t(tab === "items" ? "templates.order.hint" : "templates.order.groupsHint")}</p>
      {ids.length === 0 ? (
        <p className="muted templates-empty">{t(tab === "items" ? "templates.order.empty" : "templates.order.groupsEmpty")}</p>
      ) : (
        <ul className="order-list" ref={list}>
          {tab === "items"
            ? items.map(({ item, group }, i) => {
                const r = row(i);
                const label = collapse(item.title) || (item.secret ? t("templates.item.secretMasked") : collapse(item.text));
                return [
                  i > 0 && i % 36 === 0 && (
                    <li key={`page-${i}`} className="order-page">
                      {t("templates.order.page", { page: i / 36 + 1 })}
                    </li>
                  ),
                  <li key={item.id} data-row className={r.className} onClick={r.onClick}>
                    {r.handle}
                    {r.key}
                    <span className="order-label">
                      {item.secret && <Icon name="lock" size={13} />}
                      {label}
                    </span>
                    <span className="order-group">{group.name}</span>
                    {r.arrows}
                  </li>,
                ];
              })
            : ordered.map((group, i) => {
                const r = row(i);
                return (
                  <li key={group.id} data-row className={r.className} onClick={r.onClick}>
                    {r.handle}
                    {r.key}
                    <span className="order-label">
                      <Icon name={group.kind === "prompt" ? "pencil" : "pageLines"} size={14} />
                      {group.name}
                    </span>
                    <span className="order-group">{group.items.length}</span>
                    {r.arrows}
                  </li>
                );
              })}
        </ul>
      )}
    </div>
  );
}

import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { invoke } from "../shell/bridge";
import type { PopupRow } from "./popupRows";
import type { Side } from "./usePanelFrame";

/** The tooltip's top beside its row, kept 4 px inside the page. */
export function tooltipTop(rowTop: number, tipHeight: number, pageHeight: number): number {
  let top = rowTop;
  if (top + tipHeight > pageHeight - 4) top = Math.max(4, pageHeight - 4 - tipHeight);
  return Math.max(4, top);
}

interface TooltipInput {
  list: RefObject<HTMLUListElement | null>;
  selectedRow: PopupRow | undefined;
  selected: number;
  tooltipOn: boolean;
  resizing: boolean;
  tab: string;
  panelW: number;
  measure: number;
  side: Side;
}

/**
 * The tooltip in the strip beside the panel: the selected row's full text
 * when its label is cut, and a titled snippet's text always. It is placed
 * once its height is known, and the back end then lets the window take
 * presses over it.
 */
export function useRowTooltip({ list, selectedRow, selected, tooltipOn, resizing, tab, panelW, measure, side }: TooltipInput) {
  const [tip, setTip] = useState<{ text: string; top: number | null } | null>(null);
  const tipBox = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!tooltipOn || resizing || !selectedRow) return setTip(null);
    const label = list.current?.querySelector<HTMLElement>("li.selected .clip-popup-text");
    const cut = label !== null && label !== undefined && label.scrollWidth > label.clientWidth + 1;
    const text = selectedRow.titled && selectedRow.tip ? selectedRow.tip : cut && !selectedRow.image ? (selectedRow.tip ?? selectedRow.label) : null;
    setTip(text ? { text, top: null } : null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedRow?.id, selectedRow?.tip, selectedRow?.label, selected, tooltipOn, resizing, tab, panelW, measure]);

  useLayoutEffect(() => {
    if (!tip || tip.top !== null) return;
    const row = list.current?.querySelector<HTMLElement>("li.selected");
    const box = tipBox.current;
    if (!row || !box) return;
    const top = tooltipTop(row.getBoundingClientRect().top, box.getBoundingClientRect().height, window.innerHeight);
    setTip({ text: tip.text, top });
  }, [tip, list]);

  useEffect(() => {
    const box = tipBox.current;
    if (!tip || tip.top === null || !box) {
      invoke("clip_popup_set_tip_rect", { rect: null }).catch(() => {});
      return;
    }
    const r = box.getBoundingClientRect();
    invoke("clip_popup_set_tip_rect", {
      rect: { x: r.left - 30, y: r.top - 30, w: r.width + 60, h: r.height + 60, r: 6 },
    }).catch(() => {});
  }, [tip, side, measure]);

  const tipStyle: CSSProperties = {
    top: tip?.top ?? 0,
    visibility: tip?.top == null ? "hidden" : "visible",
    ...(side === "right" ? { left: panelW + 8 } : { right: panelW + 8 }),
  };
  return { tip, tipBox, tipStyle };
}

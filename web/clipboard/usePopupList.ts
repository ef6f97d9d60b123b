import { useCallback, useEffect, useState } from "react";
import type { ClipItem, ClipSeqStatus, TemplateGroup } from "../shell/commands";
import type { Translate } from "../shell/i18n";
import { popupGroupOrder } from "../templates/vaultDialogs";
import {
  groupViewApplies,
  historyRows,
  PAGE_ROWS,
  pageCount,
  queueRows,
  readGroupView,
  templateRows,
  vaultRows,
  writeGroupView,
  type PopupRow,
} from "./popupRows";

export type Tab = "history" | "templates" | "vault";

/** The open group's place in the group view's order. */
function popupGroupIndex(groups: readonly TemplateGroup[], id: string | null): number {
  const at = popupGroupOrder(groups).findIndex((g) => g.id === id);
  return Math.max(0, at);
}

interface ListInput {
  items: ClipItem[];
  groups: TemplateGroup[];
  seq: ClipSeqStatus;
  showVault: boolean;
  t: Translate;
}

/**
 * What the panel lists and which row is selected: the tab, the filter box,
 * the snippets' page, the group view with its open group, and the rows all
 * that leaves. A shorter list pulls the selection back to its last row.
 */
export function usePopupList({ items, groups, seq, showVault, t }: ListInput) {
  const [tab, setTab] = useState<Tab>("history");
  const [page, setPage] = useState(0);
  const [groupView, setGroupView] = useState(readGroupView);
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const [filter, setFilter] = useState("");
  const [filterShown, setFilterShown] = useState(false);

  const tabs: Tab[] = showVault ? ["history", "templates", "vault"] : ["history", "templates"];
  useEffect(() => {
    if (!showVault) setTab((now) => (now === "vault" ? "history" : now));
  }, [showVault]);

  const hideFilter = useCallback(() => {
    setFilter("");
    setFilterShown(false);
  }, []);

  const queueShown = tab === "history" && seq.mode !== "off";
  const filtered = filter.trim() !== "";
  const allRows: PopupRow[] =
    tab === "vault"
      ? vaultRows(groups, filter)
      : tab === "templates"
        ? templateRows(groups, groupView, openGroup, filter)
        : queueShown
          ? queueRows(seq.items, filter)
          : historyRows(items, filter, t("clipboard.popup.imageItem"));
  const pages = tab === "templates" ? pageCount(allRows.length) : 1;
  const shownPage = Math.min(page, pages - 1);
  const rows = tab === "templates" ? allRows.slice(shownPage * PAGE_ROWS, (shownPage + 1) * PAGE_ROWS) : allRows;
  const groupList = tab === "templates" && groupViewApplies(groups, groupView, filter);
  const inGroup = groupList && openGroup !== null;
  useEffect(() => {
    if (openGroup && !groups.some((g) => g.id === openGroup)) setOpenGroup(null);
  }, [groups, openGroup]);
  useEffect(() => {
    if (rows.length > 0 && selected >= rows.length) setSelected(rows.length - 1);
  }, [rows.length, selected]);

  /** Back at the top of a tab's list: no filter, first page, no open group. */
  const showTab = useCallback(
    (next: Tab) => {
      setTab(next);
      hideFilter();
      setSelected(0);
      setPage(0);
      setOpenGroup(null);
    },
    [hideFilter],
  );
  const tabAfter = (step: number) => tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length];
  const enterGroup = (id: string) => {
    setOpenGroup(id);
    setSelected(0);
    setPage(0);
  };
  const backToGroups = useCallback(() => {
    const at = popupGroupIndex(groups, openGroup);
    setOpenGroup(null);
    setPage(Math.floor(at / PAGE_ROWS));
    setSelected(at % PAGE_ROWS);
  }, [groups, openGroup]);
  const toggleGroupView = () => {
    writeGroupView(!groupView);
    setGroupView(!groupView);
    setOpenGroup(null);
    setSelected(0);
    setPage(0);
  };
  const changeFilter = (text: string) => {
    setFilter(text);
    setPage(0);
    setSelected(0);
  };
  /** A move over every snippet row, the page following it. */
  const moveAcrossPages = (down: boolean) => {
    const all = allRows.length;
    if (all === 0) return;
    const at = shownPage * PAGE_ROWS + selected;
    const next = (at + (down ? 1 : all - 1)) % all;
    setPage(Math.floor(next / PAGE_ROWS));
    setSelected(next % PAGE_ROWS);
  };
  const turnPage = (forward: boolean) => setPage((shownPage + (forward ? 1 : pages - 1)) % pages);

  return {
    tab,
    tabs,
    tabAfter,
    showTab,
    selected,
    setSelected,
    filter,
    setFilter,
    filterShown,
    setFilterShown,
    hideFilter,
    changeFilter,
    groupView,
    toggleGroupView,
    openGroup,
    enterGroup,
    backToGroups,
    queueShown,
    filtered,
    allRows,
    rows,
    pages,
    shownPage,
    turnPage,
    moveAcrossPages,
    groupList,
    inGroup,
  };
}

export type PopupList = ReturnType<typeof usePopupList>;

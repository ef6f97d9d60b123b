// The clip popup's page: the history (pinned entries first, long texts cut
// by the back end), picked with the pointer or the keys. Enter, a key
// 1-9/0/a-z or a click pastes into the window the popup opened over; Ctrl
// only copies, Shift keeps the popup open. "/" opens a filter box over every
// list; a right click on a row offers paste, copy only, pin and removal.
// While the sequence paste runs the history tab shows its queue instead.
// The window is wider than the panel by a strip beside it that holds the
// tooltip with a cut row's full text. A popup shown without the keyboard
// focus gets its keys from the back end (clip-nav-key).
// The snippets tab lists the templates in the popup's order (or by group),
// 36 a page; the vault tab the vault's items. A secret one the vault holds
// back brings its dialog into the panel, and the paste goes again after it.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { invoke, listen } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { PopupHeader } from "./PopupHeader";
import { popupKeyHandler } from "./popupKeys";
import type { PopupRow } from "./popupRows";
import { PopupRowList } from "./PopupRowList";
import { RowMenu, useRowMenu } from "./RowMenu";
import { SecretDialogs, useSecretDialogs } from "./SecretDialogs";
import { nextSeqMode, seqAfter, seqTexts } from "./seqPaste";
import { usePanelFrame } from "./usePanelFrame";
import { usePopupData } from "./usePopupData";
import { usePopupLifetime } from "./usePopupLifetime";
import { usePopupList, type Tab } from "./usePopupList";
import { useRowTooltip } from "./useRowTooltip";
import "./clipPopup.css";

/**
 * The popup's window: it routes the back end's events, the keys and the
 * presses to the hooks beside it (the data, the list and its selection, the
 * panel's frame, the popup's lifetime, the row menu, the tooltip) and lays
 * out what they hold.
 */
export function ClipPopupPage() {
  const t = useT();
  const data = usePopupData();
  const { items, groups, seq, setSeq, reload } = data;
  const frame = usePanelFrame();
  const { side, panelW, radius, resizeMode, resizing } = frame;
  const life = usePopupLifetime(frame.resizeModeRef);
  const { close, armWatchdog, cancelWatchdog, blurGrace } = life;
  const list = usePopupList({ items, groups, seq, showVault: data.showVault, t });
  const { tab, rows, selected, setSelected, filter, filterShown, queueShown, filtered, allRows, pages, shownPage, groupList, inGroup, openGroup } = list;
  const keptGrace = useRef(0);
  // Shown without the keyboard focus, the popup takes it for what needs typing.
  const [noAct, setNoAct] = useState(false);
  const takeFocus = useCallback(() => {
    if (!noAct) return;
    setNoAct(false);
    invoke("clip_popup_take_focus").catch(() => {});
  }, [noAct]);
  const dialogs = useSecretDialogs(blurGrace, takeFocus);
  const { vaultAsks, pinAsked, vaultChanged, closeAll: closeDialogs } = dialogs;
  const panel = useRef<HTMLDivElement>(null);
  const rowList = useRef<HTMLUListElement>(null);
  const filterInput = useRef<HTMLInputElement>(null);
  const mouseMoved = useRef(false);
  const lastMouse = useRef<{ x: number; y: number } | null>(null);
  const rowMenu = useRowMenu(panel);
  const { menu, setMenu } = rowMenu;
  const { showTab: listShowTab } = list;
  const { applyGeom, applySettings, setSide, setResizeMode } = frame;

  useEffect(() => {
    reload();
    const offs = [
      listen("clipboard-changed", reload),
      listen("templates-changed", reload),
      listen("clip-seq-update", (status) => status && setSeq(status)),
      listen("vault-changed", (change) => {
        reload();
        vaultChanged(change?.reason);
      }),
      listen("vault-locked", (id) => vaultAsks(id, "unlock")),
      listen("vault-migrate", (id) => vaultAsks(id, "migrate")),
      listen("secret-pin-required", pinAsked),
      listen("vault-hello-prompt", (up) => {
        if (up === true) {
          keptGrace.current = blurGrace.current;
          blurGrace.current = Date.now() + 300_000;
          cancelWatchdog();
        } else {
          blurGrace.current = Math.max(keptGrace.current, Date.now() + 1500);
          armWatchdog();
        }
      }),
      listen("clip-popup-open", (which) => {
        listShowTab(which === "templates" ? "templates" : which === "vault" ? "vault" : "history");
        setMenu(null);
        closeDialogs();
        blurGrace.current = 0;
        setResizeMode(false);
        mouseMoved.current = false;
        life.openedAt.current = Date.now();
        (document.activeElement as HTMLElement | null)?.blur?.();
        reload();
        armWatchdog();
      }),
      listen("clip-popup-noact", (on) => setNoAct(on === true)),
      listen("clip-popup-layout", (which) => setSide(which === "left" ? "left" : "right")),
      listen("clip-popup-geom", applyGeom),
      listen("clip-popup-closed", cancelWatchdog),
      listen("clip-nav-key", (key) => {
        const keys = ["ArrowUp", "ArrowDown", "Enter", "ArrowLeft", "ArrowRight", "Tab", "Backspace", "PageUp", "PageDown", "/"];
        if (!keys.includes(key)) return;
        window.dispatchEvent(new KeyboardEvent("keydown", { key, code: key === "/" ? "Slash" : key }));
      }),
      listen("synth-escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape" }))),
    ];
    invoke("get_settings").then(applySettings, () => {});
    // Listening now: the warm-up may put the window away, and the events
    // of an opening reach the page.
    invoke("clip_popup_ready").catch(() => {});
    return () => {
      offs.forEach((off) => off());
      cancelWatchdog();
    };
  }, [reload, armWatchdog, cancelWatchdog, listShowTab, applyGeom, applySettings, setSeq, setMenu, setSide, setResizeMode, blurGrace, life.openedAt, vaultAsks, pinAsked, vaultChanged, closeDialogs]);

  const choose = useCallback(
    (row: PopupRow | undefined, invert: boolean, shift: boolean) => {
      if (!row || row.queued) return;
      if (row.group) {
        list.enterGroup(row.id);
        setMenu(null);
        return;
      }
      const keepOpen = shift || resizeMode;
      if (keepOpen) blurGrace.current = Date.now() + 1500;
      if (tab === "history") invoke("clip_popup_paste", { id: row.id, invert, keepOpen, refocus: true }).catch(() => {});
      else invoke("clip_popup_paste_template", { itemId: row.id, invert, keepOpen, refocus: true }).catch(() => {});
    },
    [tab, resizeMode],
  );

  const showTab = (next: Tab) => {
    listShowTab(next);
    setMenu(null);
  };

  const dialogOpen = dialogs.open;

  const showFilter = () => {
    takeFocus();
    list.setFilterShown(true);
  };
  useEffect(() => {
    if (filterShown) filterInput.current?.focus();
  }, [filterShown]);

  const onKey = popupKeyHandler({
    list,
    dialogOpen,
    menuOpen: menu !== null,
    closeMenu: () => setMenu(null),
    stillThere: armWatchdog,
    keyMoved: () => {
      mouseMoved.current = false;
    },
    showTab: (step) => showTab(list.tabAfter(step)),
    showFilter,
    choose,
    close,
  });
  const keyHandler = useRef(onKey);
  keyHandler.current = onKey;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  // While the row menu is open a press beside it only closes the menu. A
  // press beside the panel (the strip the tooltip uses) closes the popup,
  // unless the resize mode keeps it open.
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target instanceof Node ? e.target : null;
      if (menu) {
        if (target && rowMenu.box.current?.contains(target)) return;
        e.stopPropagation();
        e.preventDefault();
        rowMenu.dismiss();
        return;
      }
      if (resizeMode || dialogOpen) return;
      if (panel.current && target && panel.current.contains(target)) return;
      close("click-outside");
    };
    window.addEventListener("mousedown", onDown, true);
    return () => window.removeEventListener("mousedown", onDown, true);
  }, [menu, resizeMode, dialogOpen, close]);

  useEffect(() => {
    rowList.current?.querySelector(".selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected, rows.length, shownPage]);

  const { tip, tipBox, tipStyle } = useRowTooltip({
    list: rowList,
    selectedRow: rows[selected],
    selected,
    tooltipOn: frame.tooltipOn,
    resizing,
    tab,
    panelW,
    measure: frame.measure,
    side,
  });

  const toggleResize = () => {
    const on = !resizeMode;
    if (on) takeFocus();
    setResizeMode(on);
    invoke("clip_popup_set_pinned", { pinned: on }).catch(() => {});
  };
  useEffect(() => {
    if (resizeMode) cancelWatchdog();
    else armWatchdog();
  }, [resizeMode, armWatchdog, cancelWatchdog]);

  const cycleSeq = () => {
    const mode = nextSeqMode(seq.mode);
    setSeq(seqAfter(seq, mode));
    setSelected(0);
    invoke("clip_seq_set", { mode }).catch(() => {});
  };

  const capture = (command: "start_ocr_region_capture_from_app" | "start_translate_region_capture_from_app") => {
    close("capture");
    invoke(command).catch(() => {});
  };

  const onPanelMove = (e: ReactMouseEvent) => {
    armWatchdog();
    const last = lastMouse.current;
    if (last && (last.x !== e.screenX || last.y !== e.screenY)) mouseMoved.current = true;
    lastMouse.current = { x: e.screenX, y: e.screenY };
  };

  const onRowClick = (index: number) => (e: ReactMouseEvent) => {
    if (rowMenu.justDismissed()) return;
    choose(rows[index], e.ctrlKey, e.shiftKey);
  };
  const onRowMenu = (index: number) => (e: ReactMouseEvent) => {
    e.preventDefault();
    const row = rows[index];
    if (!row || row.queued || row.group || !panel.current) return;
    setSelected(index);
    rowMenu.open(index, e, panelW, tab === "history" ? 4 : 2);
  };
  const menuRow = menu ? rows[menu.index] : undefined;

  const seqText = seqTexts(t, seq);
  const emptyText = filtered
    ? "clipboard.popup.emptySearch"
    : queueShown
      ? "clipboard.popup.emptySeq"
      : tab === "vault"
        ? "clipboard.popup.emptyVault"
        : inGroup
          ? "clipboard.popup.emptyGroup"
          : tab === "templates"
            ? "clipboard.popup.emptyTemplates"
            : "clipboard.popup.empty";
  const footText = queueShown
    ? seqText.foot
    : t(inGroup ? "clipboard.popup.hintsInGroup" : groupList ? "clipboard.popup.hintsGroups" : "clipboard.popup.hints");

  return (
    <div className="clip-popup-window">
      <div
        ref={panel}
        className={`clip-popup${resizeMode ? " resize-mode" : ""}`}
        style={{ width: panelW, borderRadius: radius, marginLeft: side === "left" ? 316 : 0 }}
        onMouseMove={onPanelMove}
      >
        <PopupHeader
          t={t}
          list={list}
          groups={groups}
          seq={seq}
          seqLabel={seqText.label}
          resizeMode={resizeMode}
          onHeaderDown={frame.onHeaderDown}
          showTab={showTab}
          capture={capture}
          cycleSeq={cycleSeq}
          searchPressed={() => (filterShown ? filterInput.current?.focus() : showFilter())}
          toggleResize={toggleResize}
        />
        {filterShown && (
          <div className="clip-popup-filter">
            <input
              ref={filterInput}
              type="search"
              value={filter}
              placeholder={t("clipboard.popup.filterPlaceholder")}
              onChange={(e) => list.changeFilter(e.target.value)}
            />
          </div>
        )}
        {inGroup && (
          <div className="clip-popup-grouphead">
            <button type="button" title={t("clipboard.popup.backToGroups")} onClick={list.backToGroups}>
              ‹
            </button>
            <span>{groups.find((g) => g.id === openGroup)?.name}</span>
            <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>
          </div>
        )}
        {rows.length === 0 ? (
          <p className="clip-popup-empty">{t(emptyText)}</p>
        ) : (
          <PopupRowList
            t={t}
            rows={rows}
            selected={selected}
            queueShown={queueShown}
            list={rowList}
            onHover={(index) => mouseMoved.current && !resizing && setSelected(index)}
            onRowClick={onRowClick}
            onRowMenu={onRowMenu}
          />
        )}
        <div className="clip-popup-foot">
          <span className="clip-popup-hints">{footText}</span>
          {tab === "templates" && pages > 1 && (
            <span className="clip-popup-pager" title={t("clipboard.popup.pageTitle")}>
              <button type="button" onClick={() => list.turnPage(false)}>
                ‹
              </button>
              {shownPage + 1} / {pages}
              <button type="button" onClick={() => list.turnPage(true)}>
                ›
              </button>
            </span>
          )}
        </div>
        {menu && menuRow && (
          <RowMenu t={t} state={rowMenu} at={menu} row={menuRow} history={tab === "history"} pasteAuto={data.pasteAuto} choose={choose} />
        )}
        <SecretDialogs state={dialogs} blurGrace={blurGrace} keepOpen={resizeMode} />
        {resizeMode && (
          <>
            <div className={`clip-popup-grip edge ${side}`} data-grip="edge" onMouseDown={frame.startGrip("edge")} />
            <div className="clip-popup-grip bottom" data-grip="bottom" onMouseDown={frame.startGrip("bottom")} />
            <div className={`clip-popup-grip corner ${side}`} data-grip="corner" onMouseDown={frame.startGrip("corner")} />
          </>
        )}
      </div>
      {tip && (
        <div ref={tipBox} className="clip-popup-tip" style={tipStyle}>
          {tip.text}
        </div>
      )}
    </div>
  );
}

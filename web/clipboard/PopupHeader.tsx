import type { MouseEvent as ReactMouseEvent } from "react";
import type { ClipSeqStatus, TemplateGroup } from "../shell/commands";
import type { Translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import type { PopupList, Tab } from "./usePopupList";

type Capture = "start_ocr_region_capture_from_app" | "start_translate_region_capture_from_app";

/**
 * The panel's header: the tabs with the list's count, then the group view
 * (snippets in two groups or more), the captures, the sequence paste, the
 * filter box and the resize mode. Pressed outside its buttons it moves the window.
 */
export function PopupHeader({ t, list, groups, seq, seqLabel, resizeMode, onHeaderDown, showTab, capture, cycleSeq, searchPressed, toggleResize }: {
  t: Translate;
  list: PopupList;
  groups: TemplateGroup[];
  seq: ClipSeqStatus;
  seqLabel: string;
  resizeMode: boolean;
  onHeaderDown: (e: ReactMouseEvent) => void;
  showTab: (tab: Tab) => void;
  capture: (command: Capture) => void;
  cycleSeq: () => void;
  searchPressed: () => void;
  toggleResize: () => void;
}) {
  const { tab, tabs, allRows, groupView, filterShown } = list;
  return (
    <div className="clip-popup-tabs" title={t("clipboard.popup.dragToMove")} onMouseDown={onHeaderDown}>
      {tabs.map((name) => (
        <button
          key={name}
          type="button"
          className={tab === name ? "active" : ""}
          title={name === "vault" ? t("clipboard.popup.tabVaultTitle") : name === "history" ? t("clipboard.popup.tabHistory") : undefined}
          onClick={() => showTab(name)}
        >
          {name === "history" ? <Icon name="clipboard" size={14} /> : name === "templates" ? t("clipboard.list.tabTemplates") : (
                <>
                  <Icon name="lock" size={13} /> {t("clipboard.popup.tabVault")}
                </>
              )}
        </button>
      ))}
      <span className="clip-popup-count">{t("clipboard.popup.groupCount", { count: allRows.length })}</span>
      <span className="clip-popup-actions">
        {tab === "templates" && groups.filter((g) => g.kind !== "vault").length >= 2 && (
          <button
            type="button"
            className={`clip-popup-groupview${groupView ? " on" : ""}`}
            title={t(groupView ? "clipboard.popup.groupViewOnTitle" : "clipboard.popup.groupViewOffTitle")}
            onClick={list.toggleGroupView}
          >
            ☰
          </button>
        )}
        <button type="button" className="clip-popup-icon" title={t("clipboard.popup.ocrTitle")} onClick={() => capture("start_ocr_region_capture_from_app")}>
          <Icon name="letterT" size={14} />
        </button>
        <button
          type="button"
          className="clip-popup-icon"
          title={t("clipboard.popup.translateTitle")}
          onClick={() => capture("start_translate_region_capture_from_app")}
        >
          <Icon name="translate" size={14} />
        </button>
        <button type="button" className={`clip-popup-seq${seq.mode !== "off" ? " on" : ""}`} title={t("clipboard.popup.seqTitle")} onClick={cycleSeq}>
          {seqLabel}
        </button>
        <button
          type="button"
          className={`clip-popup-search${filterShown ? " on" : ""}`}
          title={t("clipboard.popup.searchTitle")}
          onClick={searchPressed}
        >
          <Icon name="search" size={14} />
        </button>
        <button
          type="button"
          className={`clip-popup-led${resizeMode ? " on" : ""}`}
          title={t(resizeMode ? "clipboard.popup.resizeOnTitle" : "clipboard.popup.resizeOffTitle")}
          aria-pressed={resizeMode}
          onClick={toggleResize}
        />
      </span>
    </div>
  );
}

// The main window's clipboard view: the history (pinned entries first), each
// entry copied back, pinned or deleted in place, a detail panel with the
// whole text, and the popup and clear buttons; beside it the snippets tab.
import { useCallback, useEffect, useRef, useState } from "react";
import { dialogService, invoke, listen } from "../shell/bridge";
import type { ClipItem } from "../shell/commands";
import { useT, type Translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { TemplatesEditor } from "../templates/TemplatesEditor";
import { followClipboardSubtab, takeKeptSubtab, type ClipboardSubTab } from "./subtabRequests";
import { clipThumbnail } from "./thumbnails";
import "./clipboard.css";

export const HISTORY_LIMIT = 100;
export const COPIED_MARK_MS = 1000;
const LIST_EDGE = 200;
const DETAIL_EDGE = 700;

type SubTab = ClipboardSubTab;

/** The list as shown: pinned entries first, each group in history order. */
export function shownOrder(items: readonly ClipItem[]): ClipItem[] {
  return [...items.filter((i) => i.pinned), ...items.filter((i) => !i.pinned)];
}

export function clipTimestamp(t: Translate, ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return t("clipboard.list.timestamp", {
    y: d.getFullYear(),
    mo: two(d.getMonth() + 1),
    d: two(d.getDate()),
    h: two(d.getHours()),
    mi: two(d.getMinutes()),
    s: two(d.getSeconds()),
  });
}

const isImage = (item: ClipItem) => item.kind === "image" && item.image_path != null;

function Thumbnail({ path, edge, alt }: { path: string; edge: number; alt: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setUrl(null);
    clipThumbnail(path, edge).then(
      (u) => live && setUrl(u),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path, edge]);
  if (!url) return <span className="clip-thumb-placeholder"><Icon name="picture" size={20} /></span>;
  return <img className="clip-thumb" src={url} alt={alt} />;
}

/** The copied mark: one entry's id for a second, a newer copy taking it over. */
function useCopiedMark(): [string | null, (id: string) => void] {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const mark = useCallback((id: string) => {
    if (timer.current) clearTimeout(timer.current);
    setCopied(id);
    timer.current = setTimeout(() => setCopied(null), COPIED_MARK_MS);
  }, []);
  return [copied, mark];
}

type EntryProps = {
  item: ClipItem;
  copied: boolean;
  t: Translate;
  onCopy(item: ClipItem): void;
  onOpen(item: ClipItem): void;
};

function Entry({ item, copied, t, onCopy, onOpen }: EntryProps) {
  const stop = (action: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    action();
  };
  return (
    <li
      className={`clip-entry${item.pinned ? " clip-pinned" : ""}`}
      title={t("clipboard.list.itemTitle")}
      onClick={() => onOpen(item)}
      data-id={item.id}
    >
      <div className="clip-entry-body">
        {isImage(item) ? (
          <Thumbnail path={item.image_path!} edge={LIST_EDGE} alt={t("clipboard.list.imageAlt")} />
        ) : (
          <span className="clip-text">{item.text}</span>
        )}
      </div>
      <div className="clip-entry-foot">
        <span className="clip-time">{clipTimestamp(t, item.created_ms)}</span>
        {copied && <span className="clip-copied">{t("clipboard.list.copied")}</span>}
        <span className="clip-buttons">
          <button
            type="button"
            className={item.pinned ? "active" : ""}
            title={t(item.pinned ? "clipboard.list.unpin" : "clipboard.list.pin")}
            onClick={stop(() => void invoke("clipboard_toggle_pin", { id: item.id }).catch(() => {}))}
          >
            <Icon name="pin" size={15} />
          </button>
          <button type="button" title={t("common.copy")} onClick={stop(() => onCopy(item))}>
            <Icon name="copy" size={15} />
          </button>
          <button
            type="button"
            title={t("common.delete")}
            onClick={stop(() => void invoke("clipboard_delete", { id: item.id }).catch(() => {}))}
          >
            <Icon name="trash" size={15} />
          </button>
        </span>
      </div>
    </li>
  );
}

function Detail({ item, copied, t, onCopy, onClose }: { item: ClipItem; copied: boolean; t: Translate; onCopy(): void; onClose(): void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="clip-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="clip-detail" role="dialog">
        <div className="clip-detail-head">
          <span className="clip-time">{clipTimestamp(t, item.created_ms)}</span>
          {copied && <span className="clip-copied">{t("clipboard.list.copied")}</span>}
          <button type="button" title={t("clipboard.list.copyAllTitle")} onClick={onCopy}>
            {t("clipboard.list.copyAll")}
          </button>
          <button type="button" title={t("clipboard.list.closeEsc")} onClick={onClose}>
            ✕
          </button>
        </div>
        {isImage(item) ? (
          <Thumbnail path={item.image_path!} edge={DETAIL_EDGE} alt={t("clipboard.list.imageAlt")} />
        ) : (
          <>
            <pre className="clip-detail-text">{item.text}</pre>
            <p className="muted">{t("clipboard.list.detailHint")}</p>
          </>
        )}
      </div>
    </div>
  );
}

export function ClipboardView() {
  const t = useT();
  const [items, setItems] = useState<ClipItem[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [tab, setTab] = useState<SubTab>(() => takeKeptSubtab() ?? "history");
  const [detail, setDetail] = useState<ClipItem | null>(null);
  const [copied, markCopied] = useCopiedMark();

  const reload = useCallback(() => {
    invoke("clipboard_history").then(setItems, () => {});
    invoke("clipboard_sync_status").then(setSyncing, () => {});
  }, []);

  useEffect(() => {
    reload();
    const offChanged = listen("clipboard-changed", reload);
    const offTab = followClipboardSubtab(setTab);
    return () => {
      offChanged();
      offTab();
    };
  }, [reload]);

  const copy = useCallback(
    (item: ClipItem) => {
      invoke("clipboard_use", { id: item.id }).then(
        () => markCopied(item.id),
        () => {},
      );
    },
    [markCopied],
  );

  const clear = async () => {
    const ok = await dialogService
      .message(t("clipboard.list.clearConfirm"), {
        title: t("clipboard.list.clear"),
        kind: "warning",
        okLabel: t("clipboard.list.clear"),
        cancelLabel: t("common.cancel"),
      })
      .catch(() => false);
    if (ok) await invoke("clipboard_clear").catch(() => {});
  };

  const shown = shownOrder(items);
  return (
    <div className="clip-view">
      <div className="clip-tabs">
        {(["history", "templates"] as const).map((name) => (
          <button
            key={name}
            type="button"
            className={tab === name ? "active" : ""}
            onClick={() => setTab(name)}
          >
            {t(name === "history" ? "clipboard.list.tabHistory" : "clipboard.list.tabTemplates")}
          </button>
        ))}
      </div>
      {tab === "templates" ? (
        <TemplatesEditor />
      ) : (
        <>
          <div className="clip-head">
            <h2>{t("clipboard.list.title")}</h2>
            <span className="clip-count">{`${items.length} / ${HISTORY_LIMIT}`}</span>
            {syncing && (
              <span className="clip-sync" title={t("clipboard.list.syncBadgeTitle")}>
                {t("clipboard.list.syncBadge")}
              </span>
            )}
            <span className="clip-head-actions">
              <button
                type="button"
                title={t("clipboard.list.openPopupTitle")}
                onClick={() => void invoke("open_clip_popup").catch(() => {})}
              >
                {t("clipboard.list.openPopup")}
              </button>
              <button type="button" disabled={items.every((i) => i.pinned)} onClick={() => void clear()}>
                {t("clipboard.list.clear")}
              </button>
            </span>
          </div>
          {shown.length === 0 ? (
            <p className="muted clip-empty">{t("clipboard.list.empty")}</p>
          ) : (
            <ul className="clip-list">
              {shown.map((item) => (
                <Entry key={item.id} item={item} copied={copied === item.id} t={t} onCopy={copy} onOpen={setDetail} />
              ))}
            </ul>
          )}
        </>
      )}
      {detail && (
        <Detail
          item={detail}
          copied={copied === detail.id}
          t={t}
          onCopy={() => copy(detail)}
          onClose={() => setDetail(null)}
        />
      )}
    </div>
  );
}

// The main window's clipboard view: the history (pinned entries first), each
// entry copied back, pinned or deleted in place, a detail panel with the
// whole text, and the popup and clear buttons; beside it the snippets tab.
// The list holds the entries' previews (long texts cut by the back end) and
// follows the history change by change; the detail asks for the whole text.
import { useCallback, useEffect, useRef, useState } from "react";
import { dialogService, invoke, listen } from "../shell/bridge";
import type { ClipChange, ClipItem } from "../shell/commands";
import { useT, type Translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { TemplatesEditor } from "../templates/TemplatesEditor";
import { followClipboardSubtab, keptSubtab, takeKeptSubtab, type ClipboardSubTab } from "./subtabRequests";
import { clipThumbnail, keepClipThumbnailsOf } from "./thumbnails";
import "./clipboard.css";

export const HISTORY_LIMIT = 100;
export const COPIED_MARK_MS = 1000;
const LIST_EDGE = 200;
const DETAIL_EDGE = 700;

type SubTab = ClipboardSubTab;

/** The list after one change of the history; null: read it again. */
export function changedList(items: readonly ClipItem[], change: ClipChange | null | undefined): ClipItem[] | null {
  if (!change || change.reload || !Array.isArray(change.removed)) return null;
  let next = items.filter((i) => !change.removed.includes(i.id));
  const entry = change.entry;
  if (entry) {
    if (change.top) next = [entry, ...next.filter((i) => i.id !== entry.id)];
    else if (next.some((i) => i.id === entry.id)) next = next.map((i) => (i.id === entry.id ? entry : i));
    else return null;
  }
  return next;
}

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

/** The whole text of a text entry, the preview until it came. */
function useWholeText(item: ClipItem): string {
  const [whole, setWhole] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setWhole(null);
    if (!isImage(item))
      invoke("clipboard_entry_text", { id: item.id }).then(
        (text) => live && setWhole(text),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [item]);
  return whole ?? item.text;
}

function Detail({ item, copied, t, onCopy, onClose }: { item: ClipItem; copied: boolean; t: Translate; onCopy(): void; onClose(): void }) {
  const text = useWholeText(item);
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
            <pre className="clip-detail-text">{text}</pre>
            <p className="muted">{t("clipboard.list.detailHint")}</p>
          </>
        )}
      </div>
    </div>
  );
}

export function ClipboardView() {
  const t = useT();
  const [items, setItems] = useState<ClipItem[] | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [tab, setTab] = useState<SubTab>(() => keptSubtab() ?? "history");
  const [detail, setDetail] = useState<ClipItem | null>(null);
  const [copied, markCopied] = useCopiedMark();
  // A change that comes while the list is read is in what the next read gives.
  const reading = useRef(false);
  const readAgain = useRef(false);
  const shownItems = useRef<ClipItem[] | null>(null);

  const reload = useCallback(() => {
    if (reading.current) {
      readAgain.current = true;
      return;
    }
    reading.current = true;
    const done = () => {
      reading.current = false;
      if (readAgain.current) {
        readAgain.current = false;
        reload();
      }
    };
    invoke("clipboard_history_preview").then(
      (list) => {
        shownItems.current = list;
        setItems(list);
        done();
      },
      () => {
        shownItems.current ??= [];
        setItems(shownItems.current);
        done();
      },
    );
    invoke("clipboard_sync_status").then(setSyncing, () => {});
  }, []);

  const follow = useCallback(
    (change: ClipChange | null) => {
      const next = reading.current || !shownItems.current ? null : changedList(shownItems.current, change);
      if (!next) return reload();
      shownItems.current = next;
      setItems(next);
      // The sync badge follows the settings, read again with a change.
      invoke("clipboard_sync_status").then(setSyncing, () => {});
    },
    [reload],
  );

  useEffect(() => {
    if (items) keepClipThumbnailsOf(items);
  }, [items]);

  useEffect(() => {
    reload();
    const offChanged = listen("clipboard-changed", follow);
    const offTab = followClipboardSubtab(setTab);
    // Taken only once mounted: a render thrown away before would lose it.
    const kept = takeKeptSubtab();
    if (kept) setTab(kept);
    return () => {
      offChanged();
      offTab();
    };
  }, [reload, follow]);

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

  const loading = items === null;
  const list = items ?? [];
  const shown = shownOrder(list);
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
            <span className="clip-count">{loading ? t("clipboard.list.loading") : `${list.length} / ${HISTORY_LIMIT}`}</span>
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
              <button type="button" disabled={list.every((i) => i.pinned)} onClick={() => void clear()}>
                {t("clipboard.list.clear")}
              </button>
            </span>
          </div>
          {loading ? (
            <p className="muted clip-empty" aria-busy="true">
              {t("clipboard.list.loading")}
            </p>
          ) : shown.length === 0 ? (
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

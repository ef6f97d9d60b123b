import { useEffect, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import type { Translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { ROW_KEYS } from "./popupKeys";
import type { PopupRow } from "./popupRows";
import { clipThumbnail } from "./thumbnails";

function PopupThumb({ path, alt }: { path: string; alt: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    clipThumbnail(path, 160).then(
      (u) => live && setUrl(u),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);
  return url ? <img className="clip-popup-thumb" src={url} alt={alt} /> : <Icon name="picture" size={16} />;
}

/** The panel's rows, each with its key (its place in the queue while that is shown) and its marks. */
export function PopupRowList({ t, rows, selected, queueShown, list, onHover, onRowClick, onRowMenu }: {
  t: Translate;
  rows: PopupRow[];
  selected: number;
  queueShown: boolean;
  list: RefObject<HTMLUListElement | null>;
  onHover: (index: number) => void;
  onRowClick: (index: number) => (e: ReactMouseEvent) => void;
  onRowMenu: (index: number) => (e: ReactMouseEvent) => void;
}) {
  return (
    <ul className={`clip-popup-list${queueShown ? " queue" : ""}`} ref={list}>
      {rows.map((row, index) => (
        <li
          key={row.id}
          data-id={row.id}
          className={`${index === selected ? "selected" : ""}${row.vault ? " vault" : ""}${row.group ? " group" : ""}${row.pinned ? " pinned" : ""}`}
          onMouseMove={() => onHover(index)}
          onClick={onRowClick(index)}
          onContextMenu={onRowMenu(index)}
        >
          {index < ROW_KEYS.length && <span className="clip-popup-key">{queueShown ? index + 1 : ROW_KEYS[index]}</span>}
          {row.secret && (
            <span className="clip-popup-mark">
              <Icon name="lock" size={13} />
            </span>
          )}
          {row.group && (
            <span className="clip-popup-mark">
              <Icon name={row.kind === "prompt" ? "pencil" : "pageLines"} size={13} />
            </span>
          )}
          {row.pinned && (
            <span className="clip-popup-mark pin">
              <Icon name="pin" size={12} />
            </span>
          )}
          {row.image ? <PopupThumb path={row.image} alt={row.label} /> : <span className="clip-popup-text">{row.label}</span>}
          {row.sub && <span className="clip-popup-chip">{row.sub}</span>}
          {row.group && <span className="clip-popup-chip">{t("clipboard.popup.groupCount", { count: row.count ?? 0 })}</span>}
        </li>
      ))}
    </ul>
  );
}

// The clip popup's page: the history newest first (long texts cut by the
// back end), picked with the pointer or the keys. Enter or a click pastes
// into the window the popup opened over, Shift with it only copies, Escape
// closes and gives the focus back. The snippets tab waits for the templates.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { ClipItem } from "../shell/commands";
import { useT } from "../shell/i18n";
import { clipThumbnail } from "./thumbnails";
import "./clipPopup.css";

type Tab = "history" | "templates";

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
  return url ? <img className="clip-popup-thumb" src={url} alt={alt} /> : <span>🖼</span>;
}

/** The row after a key press: arrows move, Home and End jump, the ends stop. */
export function movedSelection(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return Math.min(current + 1, count - 1);
    case "ArrowUp":
      return Math.max(current - 1, 0);
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function ClipPopupPage() {
  const t = useT();
  const [items, setItems] = useState<ClipItem[]>([]);
  const [selected, setSelected] = useState(0);
  const [tab, setTab] = useState<Tab>("history");
  const list = useRef<HTMLUListElement>(null);

  const reload = useCallback(() => {
    invoke("clipboard_history_preview").then(setItems, () => {});
  }, []);

  useEffect(() => {
    reload();
    const offChanged = listen("clipboard-changed", reload);
    const offTab = listen("clipboard-subtab", (which) => {
      if (which !== "history" && which !== "templates") return;
      setTab(which);
      setSelected(0);
      reload();
    });
    // Listening now: the warm-up may put the window away, and the events
    // of an opening reach the page.
    invoke("clip_popup_ready").catch(() => {});
    return () => {
      offChanged();
      offTab();
    };
  }, [reload]);

  const pick = useCallback((item: ClipItem | undefined, invert: boolean) => {
    if (!item) return;
    invoke("clip_popup_paste", { id: item.id, invert, keepOpen: false }).catch(() => {});
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        invoke("hide_clip_popup").catch(() => {});
        return;
      }
      if (tab !== "history") return;
      if (e.key === "Enter") {
        e.preventDefault();
        pick(items[selected], e.shiftKey);
        return;
      }
      const digit = /^[1-9]$/.test(e.key) ? Number(e.key) - 1 : -1;
      if (digit >= 0 && digit < items.length) {
        e.preventDefault();
        pick(items[digit], e.shiftKey);
        return;
      }
      const next = movedSelection(e.key, selected, items.length);
      if (next !== null) {
        e.preventDefault();
        setSelected(next);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [items, selected, tab, pick]);

  // The user went to another window: the popup gives way, and the focus
  // stays where the user put it. A blur while the popup's window is still
  // the active one (the focus moved inside it) keeps it open.
  useEffect(() => {
    const onBlur = () =>
      void invoke("clip_popup_lost_front")
        .then((close) => (close ? invoke("hide_clip_popup_because", { reason: "focus-lost" }) : null))
        .catch(() => {});
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, []);

  useEffect(() => {
    list.current?.querySelector(".selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  return (
    <div className="clip-popup">
      <div className="clip-popup-tabs">
        {(["history", "templates"] as const).map((name) => (
          <button key={name} type="button" className={tab === name ? "active" : ""} onClick={() => setTab(name)}>
            {t(name === "history" ? "clipboard.list.tabHistory" : "clipboard.list.tabTemplates")}
          </button>
        ))}
      </div>
      {tab === "templates" ? (
        <p className="clip-popup-empty">{t("clipboard.templates.none")}</p>
      ) : items.length === 0 ? (
        <p className="clip-popup-empty">{t("clipboard.list.empty")}</p>
      ) : (
        <ul className="clip-popup-list" ref={list}>
          {items.map((item, index) => (
            <li
              key={item.id}
              data-id={item.id}
              className={`${index === selected ? "selected" : ""}${item.pinned ? " pinned" : ""}`}
              onMouseMove={() => setSelected(index)}
              onClick={(e) => pick(item, e.shiftKey)}
            >
              {index < 9 && <span className="clip-popup-key">{index + 1}</span>}
              {item.kind === "image" && item.image_path ? (
                <PopupThumb path={item.image_path} alt={t("clipboard.list.imageAlt")} />
              ) : (
                <span className="clip-popup-text">{item.text}</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

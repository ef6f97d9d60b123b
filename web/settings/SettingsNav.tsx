// The tab bar and the search field at the top of the settings column.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useT } from "../shell/i18n";
import { TABS, type TabId } from "./navigation";
import { Icon } from "../shell/icons";

export function TabBar({
  tab,
  searching,
  videoEnabled,
  onSelect,
}: {
  tab: TabId;
  searching: boolean;
  videoEnabled: boolean;
  onSelect(tab: TabId): void;
}) {
  const t = useT();
  const shown = TABS.filter((x) => x.id !== "video" || videoEnabled);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (event: KeyboardEvent, index: number) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    event.stopPropagation();
    const next = (index + (event.key === "ArrowRight" ? 1 : -1) + shown.length) % shown.length;
    buttons.current[next]?.focus();
    onSelect(shown[next].id);
  };
  return (
    <div className="settings-tabs" role="tablist" aria-label={t("settings.tabs.label")}>
      {shown.map((x, i) => {
        const selected = !searching && x.id === tab;
        return (
          <button
            key={x.id}
            ref={(el) => {
              buttons.current[i] = el;
            }}
            type="button"
            role="tab"
            className={`settings-tab ${selected ? "active" : ""}`}
            aria-selected={selected}
            onClick={() => onSelect(x.id)}
            onKeyDown={(e) => onKey(e, i)}
          >
            {t(x.label)}
          </button>
        );
      })}
    </div>
  );
}

export function SearchField({
  text,
  onChange,
  matchCount,
}: {
  text: string;
  onChange(text: string): void;
  matchCount: number | null;
}) {
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "f") {
        event.preventDefault();
        input.current?.focus();
        input.current?.select();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const searching = text.trim() !== "";
  return (
    <div className="settings-search">
      <span className="settings-search-icon" aria-hidden="true">
        <Icon name="search" size={15} />
      </span>
      <input
        ref={input}
        type="search"
        value={text}
        placeholder={t("settings.search.placeholder")}
        aria-label={t("settings.search.placeholder")}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onChange("");
          }
        }}
      />
      {searching && (
        <>
          <span className="settings-search-count">
            {matchCount === 0 ? t("settings.search.none") : t("settings.search.count", { count: matchCount ?? 0 })}
          </span>
          <button
            type="button"
            className="settings-search-clear"
            title={t("settings.search.clear")}
            aria-label={t("settings.search.clear")}
            onClick={() => {
              onChange("");
              input.current?.focus();
            }}
          >
            ×
          </button>
        </>
      )}
    </div>
  );
}

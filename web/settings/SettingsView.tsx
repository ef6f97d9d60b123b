// The settings view of the main window: one column of cards over a working
// copy of the settings record that saves itself, with tabs, a search, a
// contents list and the header. Opened afresh each time the page is shown.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import { gated } from "../shell/availability";
import { errorText } from "../shell/errorText";
import { showError } from "../shell/messageBox";
import type { AppBuildInfo } from "../shell/commands";
import { useLang, useT } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { localizeSiteUrl, SITE_ROOT } from "../shell/update";
import { PhoneLinkPane } from "./panes/PhoneLinkPane";
import { UpdaterPane } from "./panes/UpdaterPane";
import { BackupCard, LanguageCard, MenuCard, StartupCard, SyncCard, ThemeCard } from "./cards/GeneralCards";
import { HotkeysCard, PrintScreenCard } from "./cards/HotkeyCards";
import { EditorSaveCard, FileNameCard, FormatCard, SaveFolderCard } from "./cards/SaveCards";
import { AfterCaptureCard, EngineCard, RegionCard, ScrollCard, SignalCard, TimerCard } from "./cards/CaptureCards";
import { LauncherCard } from "./cards/LauncherCard";
import { VideoLimitsCard, VideoPointerCard, VideoQualityCard, VideoReplayCard, VideoStartCard } from "./cards/VideoCards";
import { ClipboardCard, SecretCard } from "./cards/ClipboardCards";
import { RenameCard } from "./cards/RenameCard";
import { OcrCard, TranslateCard } from "./cards/OcrCards";
import { SettingsContents } from "./SettingsContents";
import { SearchField, TabBar } from "./SettingsNav";
import { applySearchFilter, applyTabFilter, readStoredTab, storeTab, type TabId } from "./navigation";
import { OpeningContext, sendOpeningQueries } from "./opening";
import { keepControlInPlace, logScrollJumps } from "./scrollKeeping";
import { CONFLICT_QUERY_DELAY_MS, useWorkingCopy, type WorkingCopy } from "./useWorkingCopy";
import { scrollContainerOf } from "./navigation";
import "./settings.css";

const RELEASE_NOTES = `${SITE_ROOT}orvane/releases/?ch=app`;

/** The build time as the header shows it: local "YYYY/MM/DD HH:MM". */
export function buildStamp(buildUnix: number): string {
  const d = new Date(buildUnix * 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

function Header({ buildInfo }: { buildInfo: AppBuildInfo | null }) {
  const t = useT();
  const lang = useLang();
  return (
    <header className="settings-header">
      <h1>{t("settings.header.title")}</h1>
      {buildInfo && (
        <span className="muted">
          {buildInfo.build_unix
            ? t("settings.header.versionBuild", { version: buildInfo.version, stamp: buildStamp(buildInfo.build_unix) })
            : t("settings.header.version", { version: buildInfo.version })}
        </span>
      )}
      <button
        type="button"
        className="link-button"
        {...gated("open_third_party_notices", { title: t("settings.header.thirdPartyTitle") })}
        onClick={() =>
          void invoke("open_third_party_notices").catch((e) =>
            showError(t("settings.header.thirdPartyFailed", { error: errorText(e) })),
          )
        }
      >
        {t("settings.header.thirdParty")}
      </button>
      <a
        className="link-button"
        href={localizeSiteUrl(RELEASE_NOTES, lang)}
        target="_blank"
        rel="noreferrer"
        title={t("settings.header.releaseNotesTitle")}
      >
        {t("settings.header.releaseNotes")}
      </a>
      <UpdaterPane />
    </header>
  );
}

function Notice({ copy }: { copy: WorkingCopy }) {
  const t = useT();
  const [text, tone, icon] = copy.saveFailed
    ? [t("settings.notice.saveFailed"), "danger", "warning" as const]
    : copy.justSaved
      ? [t("settings.notice.autoSaved"), "success", "check" as const]
      : [t("settings.notice.autoSaveHint"), "hint", "info" as const];
  return (
    <div className={`settings-notice is-${tone}`} role="status" aria-live="polite">
      <Icon name={icon} size={15} />
      {text}
    </div>
  );
}

function Cards({ copy }: { copy: WorkingCopy }) {
  const settings = copy.settings!;
  const p = { settings, update: copy.updateSettings };
  const video = settings.video_capture_enabled;
  return (
    <>
      <SyncCard {...p} />
      <LanguageCard {...p} />
      <ThemeCard {...p} />
      <MenuCard />
      <HotkeysCard {...p} conflicts={copy.hotkeyConflicts} />
      <PrintScreenCard />
      <SaveFolderCard {...p} />
      <FileNameCard {...p} />
      <FormatCard {...p} />
      <EditorSaveCard />
      <StartupCard {...p} />
      <AfterCaptureCard {...p} />
      <SignalCard {...p} />
      <RegionCard {...p} />
      <TimerCard {...p} />
      <ScrollCard {...p} />
      <LauncherCard {...p} />
      <EngineCard {...p} />
      {video && (
        <>
          <VideoStartCard {...p} />
          <VideoPointerCard {...p} />
          <VideoQualityCard {...p} />
          <VideoLimitsCard {...p} />
          <VideoReplayCard {...p} />
        </>
      )}
      <ClipboardCard {...p} />
      <SecretCard {...p} />
      <RenameCard {...p} reloadSettings={copy.reloadSettings} />
      <PhoneLinkPane />
      <OcrCard />
      <TranslateCard {...p} persistSettings={copy.persistSettings} />
      <BackupCard replaceFromBackEnd={copy.replaceFromBackEnd} />
    </>
  );
}

export function SettingsView() {
  const t = useT();
  const copy = useWorkingCopy();
  const [opening] = useState(sendOpeningQueries);
  const [buildInfo, setBuildInfo] = useState<AppBuildInfo | null>(null);
  const [tab, setTab] = useState<TabId>(() => readStoredTab(localStorage));
  const [searchText, setSearchText] = useState("");
  const [matchCount, setMatchCount] = useState<number | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const searching = searchText.trim() !== "";
  const loaded = copy.settings !== null;
  const { replaceFromBackEnd, reloadSettings, setHotkeyConflicts } = copy;

  useEffect(() => {
    let open = true;
    opening.buildInfo.then((info) => open && setBuildInfo(info));
    opening.hotkeyConflicts.then((ids) => open && ids && setHotkeyConflicts(ids));
    opening.settings.then(
      (record) => open && replaceFromBackEnd(record),
      (error) => console.error("Failed to load settings:", error),
    );
    const unlisten = listen("settings-changed-live", () => void reloadSettings());
    // The shortcut sheet saved hotkeys: read them, and once the back end has
    // registered them again, which of them it could not.
    let conflictQuery: ReturnType<typeof setTimeout> | undefined;
    const onHotkeysChanged = () => {
      void reloadSettings();
      clearTimeout(conflictQuery);
      conflictQuery = setTimeout(
        () => void invoke("get_hotkey_conflicts").then((ids) => open && setHotkeyConflicts(ids), () => {}),
        CONFLICT_QUERY_DELAY_MS,
      );
    };
    window.addEventListener("ov-hotkeys-changed", onHotkeysChanged);
    return () => {
      open = false;
      unlisten();
      window.removeEventListener("ov-hotkeys-changed", onHotkeysChanged);
      clearTimeout(conflictQuery);
    };
  }, [opening, replaceFromBackEnd, reloadSettings, setHotkeyConflicts]);

  const selectTab = (next: TabId) => {
    setTab(next);
    storeTab(localStorage, next);
    setSearchText("");
    const container = scrollContainerOf(contentRef.current);
    if (container) container.scrollTop = 0;
    else window.scrollTo(0, 0);
  };

  // The Video tab exists only while recording is switched on.
  const videoOff = loaded && !copy.settings!.video_capture_enabled;
  useEffect(() => {
    if (videoOff && tab === "video") selectTab("general");
  });

  // The filters work on the cards as drawn, after every redraw of the view
  // and whenever a card adds or removes elements of its own; they touch only
  // class lists, and the contents list changes only when its titles do.
  const tocRefresh = useRef<(() => void) | null>(null);
  const filterState = useRef({ tab, searchText });
  filterState.current = { tab, searchText };
  const refilter = useRef(() => {
    const content = contentRef.current;
    if (!content) return;
    const { tab: current, searchText: text } = filterState.current;
    applyTabFilter(content, current, text.trim() !== "");
    setMatchCount(applySearchFilter(content, text));
    tocRefresh.current?.();
  }).current;
  useLayoutEffect(refilter);
  useEffect(() => {
    const content = contentRef.current;
    if (!content) return;
    const observer = new MutationObserver((mutations) => {
      if (mutations.some((m) => m.type === "childList")) refilter();
    });
    observer.observe(content, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [loaded, refilter]);

  // The scroll aids start once, when the record first arrives.
  useEffect(() => {
    const content = contentRef.current;
    if (!loaded || !content) return;
    const stopKeeper = keepControlInPlace(content);
    const stopLog = logScrollJumps(content);
    return () => {
      stopKeeper();
      stopLog();
    };
  }, [loaded]);

  if (!loaded) {
    return (
      <div className="settings-view">
        <div className="settings-loading">{t("common.loading")}</div>
      </div>
    );
  }

  return (
    <OpeningContext.Provider value={opening}>
      <div className="settings-view">
        <SettingsContents content={contentRef} refresh={tocRefresh} tab={tab} />
        <div ref={contentRef} className={`settings-column ${searching ? "searching" : ""}`}>
          <Header buildInfo={buildInfo} />
          <TabBar
            tab={tab}
            searching={searching}
            videoEnabled={copy.settings!.video_capture_enabled}
            onSelect={selectTab}
          />
          <SearchField text={searchText} onChange={setSearchText} matchCount={matchCount} />
          {searching && matchCount === 0 && <p className="muted settings-empty-hint">{t("settings.search.emptyHint")}</p>}
          <Notice copy={copy} />
          <Cards copy={copy} />
        </div>
      </div>
    </OpeningContext.Provider>
  );
}

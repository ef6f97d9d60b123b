// How a capture behaves: what follows it (Quick Tray or thumbnail), its
// cues, the region-selection aids, the timer, scrolling capture and the
// capture method.
import { invoke } from "../../shell/bridge";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Card, CornerPicker, FlagRows, NumberField, Select, SliderBar, SwitchRow, type CardProps, type FlagRow } from "../controls";

export function AfterCaptureCard({ settings, update }: CardProps) {
  const t = useT();
  const dock = settings.capture_dock;
  return (
    <Card tab="capture" title={t("settings.afterCapture.title")}>
      <p className="settings-callout">{t("settings.afterCapture.intro")}</p>
      <SwitchRow
        className="is-highlighted"
        title={
          <>
            <span className="settings-badge">NEW</span> {t("settings.behavior.dockTitle")}
          </>
        }
        desc={
          <>
            {t("settings.behavior.dockDesc1")}
            <b>{t("settings.behavior.dockDesc2")}</b>
            {t("settings.behavior.dockDesc3")}
          </>
        }
        checked={dock}
        onChange={(v) => update({ capture_dock: v })}
      />
      {dock && (
        <div className="settings-field">
          <h3>{t("settings.behavior.dockCorner")}</h3>
          <CornerPicker
            label={t("settings.behavior.dockCorner")}
            value={settings.dock_corner || "bottom-left"}
            onSelect={(v) => update({ dock_corner: v })}
          />
          <p className="muted settings-note">{t("settings.behavior.dockCornerNote")}</p>
          <p className="settings-callout is-strong">{t("settings.afterCapture.thumbnailSuppressed")}</p>
        </div>
      )}
      <div className={`settings-field ${dock ? "is-dimmed" : ""}`}>
        <SwitchRow
          title={t("settings.thumbnail.title")}
          desc={t("settings.thumbnail.desc")}
          checked={settings.feedback_thumbnail}
          onChange={(v) => update({ feedback_thumbnail: v })}
        />
        {settings.feedback_thumbnail && (
          <>
            <h3>{t("settings.thumbnail.duration")}</h3>
            <SliderBar
              label={t("settings.thumbnail.duration")}
              labelShown={false}
              min={0.5}
              max={8}
              step={0.1}
              unit={t("settings.unit.sec")}
              resetValue={2}
              value={Math.round(settings.toast_duration_ms / 100) / 10}
              onChange={(sec) => update({ toast_duration_ms: Math.round(sec * 1000) })}
            />
            <h3>{t("settings.thumbnail.corner")}</h3>
            <CornerPicker
              label={t("settings.thumbnail.corner")}
              value={settings.toast_corner || "bottom-right"}
              onSelect={(v) => update({ toast_corner: v })}
            />
          </>
        )}
      </div>
    </Card>
  );
}

const SOUNDS: readonly { value: string; label: TranslationKey }[] = [
  { value: "beep", label: "settings.sound.beep" },
  { value: "kasha", label: "settings.sound.kasha" },
  { value: "click", label: "settings.sound.click" },
  { value: "twotone", label: "settings.sound.twotone" },
  { value: "pop", label: "settings.sound.pop" },
  { value: "soft", label: "settings.sound.soft" },
];

export function SignalCard(p: CardProps) {
  const t = useT();
  const { settings, update } = p;
  const selected = settings.shutter_sound || "kasha";
  return (
    <Card tab="capture" title={t("settings.signal.title")}>
      <FlagRows
        {...p}
        rows={[
          { key: "feedback_flash", title: "settings.behavior.flash.title", desc: "settings.behavior.flash.desc" },
          { key: "feedback_sound", title: "settings.behavior.sound.title", desc: "settings.behavior.sound.desc" },
        ]}
      />
      {settings.feedback_sound && (
        <div className="settings-field" role="radiogroup" aria-label={t("settings.sound.title")}>
          <h3>{t("settings.sound.title")}</h3>
          {SOUNDS.map((sound) => (
            <div key={sound.value} className="settings-inline">
              <button
                type="button"
                role="radio"
                aria-checked={sound.value === selected}
                className={`settings-radio ${sound.value === selected ? "active" : ""}`}
                onClick={() => update({ shutter_sound: sound.value })}
              >
                {t(sound.label)}
              </button>
              <button
                type="button"
                title={t("settings.sound.previewTitle")}
                onClick={() => void invoke("preview_shutter_sound", { sound: sound.value }).catch(() => {})}
              >
                {t("settings.sound.preview")}
              </button>
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}

const REGION_ROWS: readonly FlagRow[] = [
  { key: "region_loupe_enabled", title: "settings.behavior.loupe.title", desc: "settings.behavior.loupe.desc" },
  { key: "element_focus_enabled", title: "settings.behavior.elementFocus.title", desc: "settings.behavior.elementFocus.desc" },
  { key: "region_live_display", title: "settings.behavior.liveDisplay.title", desc: "settings.behavior.liveDisplay.desc" },
  { key: "locator_ring_enabled", title: "settings.behavior.locatorRing.title", desc: "settings.behavior.locatorRing.desc" },
  { key: "locator_pulse_enabled", title: "settings.behavior.locatorPulse.title", desc: "settings.behavior.locatorPulse.desc" },
  { key: "seam_stick_enabled", title: "settings.behavior.seamStick.title", desc: "settings.behavior.seamStick.desc" },
];

export function RegionCard(p: CardProps) {
  const t = useT();
  return (
    <Card tab="capture" title={t("settings.region.title")}>
      <FlagRows {...p} rows={REGION_ROWS} />
      <div className="settings-field settings-inline-row">
        <span className="settings-switch-text">
          <span className="title">{t("settings.behavior.clampTitle")}</span>
          <span className="desc">{t("settings.behavior.clampDesc")}</span>
        </span>
        <Select
          label={t("settings.behavior.clampTitle")}
          minWidth={120}
          choices={[
            { value: "shift", label: "Shift" },
            { value: "ctrl", label: "Ctrl" },
            { value: "alt", label: "Alt" },
            { value: "off", label: t("settings.behavior.clampOff") },
          ]}
          value={p.settings.region_clamp_modifier || "shift"}
          onSelect={(v) => p.update({ region_clamp_modifier: v })}
        />
      </div>
    </Card>
  );
}

export function TimerCard({ settings, update }: CardProps) {
  const t = useT();
  return (
    <Card tab="capture" title={t("settings.timer.title")}>
      <div className="settings-inline">
        <NumberField
          label={t("settings.timer.title")}
          min={1}
          max={60}
          fallback={1}
          value={settings.timer_seconds}
          onChange={(v) => update({ timer_seconds: v })}
        />
        <span>{t("settings.timer.suffix")}</span>
      </div>
      <p className="muted settings-note">{t("settings.timer.hint")}</p>
    </Card>
  );
}

export function ScrollCard(p: CardProps) {
  const t = useT();
  return (
    <Card tab="capture" title={t("settings.scroll.title")}>
      <FlagRows
        {...p}
        rows={[
          { key: "scroll_start_top", title: "settings.behavior.scrollStartTop.title", desc: "settings.behavior.scrollStartTop.desc" },
          { key: "scroll_trim_top", title: "settings.behavior.scrollTrimTop.title", desc: "settings.behavior.scrollTrimTop.desc" },
          { key: "scroll_fast_uia", title: "settings.behavior.scrollFastUia.title", desc: "settings.behavior.scrollFastUia.desc" },
        ]}
      />
    </Card>
  );
}

export function EngineCard(p: CardProps) {
  const t = useT();
  return (
    <Card tab="capture" title={t("settings.engine.title")}>
      <p className="muted settings-note">{t("settings.engine.intro")}</p>
      <FlagRows
        {...p}
        rows={[{ key: "video_safe_capture", title: "settings.behavior.videoSafe.title", desc: "settings.behavior.videoSafe.desc" }]}
      />
    </Card>
  );
}

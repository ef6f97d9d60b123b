// The Video tab's five cards: starting a recording, the pointer and key
// overlays, quality and audio, limits, and the replay buffer.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke } from "../../shell/bridge";
import type { AppSettings, AudioDevice, AudioDeviceList } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { LevelMeters } from "../panes/LevelMeters";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Card, Field, NumberField, Segmented, Select, SliderBar, SwitchRow, type CardProps } from "../controls";
import { POINTER_STYLES, drawPointerPreview, type PointerStyle } from "../pointerPreview";
import { dbToGain, gainToDb, normalizePointerColor } from "../recordingValues";

export function VideoStartCard({ settings, update }: CardProps) {
  const t = useT();
  const follow = settings.video_follow_window !== false;
  return (
    <Card tab="video" title={t("settings.video.sectionStart")}>
      <SwitchRow
        title={t("settings.video.manualStartTitle")}
        desc={t("settings.video.manualStartDesc")}
        checked={settings.video_manual_start}
        onChange={(v) => update({ video_manual_start: v })}
      />
      <SwitchRow
        title={t("settings.video.followTitle")}
        desc={t("settings.video.followDesc")}
        checked={follow}
        onChange={(v) => update({ video_follow_window: v })}
      />
      <SwitchRow
        className={follow ? "" : "is-dimmed"}
        title={t("settings.video.stopOnCloseTitle")}
        desc={t("settings.video.stopOnCloseDesc")}
        checked={settings.video_stop_on_window_close !== false}
        disabled={!follow}
        onChange={(v) => update({ video_stop_on_window_close: v })}
      />
      <Field label={t("settings.video.countdown")} note={t("settings.video.countdownDesc")}>
        <NumberField
          label={t("settings.video.countdown")}
          min={1}
          max={60}
          fallback={3}
          unit={t("settings.unit.sec")}
          value={settings.video_timer_secs || 3}
          onChange={(v) => update({ video_timer_secs: v })}
        />
      </Field>
    </Card>
  );
}

/** The highlight drawn by the page itself over a small page of text. */
export function PointerPreview({
  style,
  color,
  size,
  width = 260,
  height = 130,
}: {
  style: string;
  color: string;
  size: number;
  width?: number;
  height?: number;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas.current?.getContext("2d") ?? null;
    } catch {
      ctx = null;
    }
    if (ctx) drawPointerPreview(ctx, { width, height, style, color, size });
  }, [style, color, size, width, height]);
  return <canvas ref={canvas} width={width} height={height} aria-hidden="true" className="settings-pointer-canvas" />;
}

const STYLE_TEXTS: Record<PointerStyle, { label: TranslationKey; desc: TranslationKey }> = {
  classic: { label: "settings.video.pointerStyleClassic", desc: "settings.video.pointerStyleDescClassic" },
  soft: { label: "settings.video.pointerStyleSoft", desc: "settings.video.pointerStyleDescSoft" },
  ring: { label: "settings.video.pointerStyleRing", desc: "settings.video.pointerStyleDescRing" },
  glow: { label: "settings.video.pointerStyleGlow", desc: "settings.video.pointerStyleDescGlow" },
  spotlight: { label: "settings.video.pointerStyleSpotlight", desc: "settings.video.pointerStyleDescSpotlight" },
};

const COLORS: readonly { value: string; label: TranslationKey }[] = [
  { value: "#facc15", label: "settings.video.pointerColorAmber" },
  { value: "#fb923c", label: "settings.video.pointerColorOrange" },
  { value: "#ef4444", label: "settings.video.pointerColorRed" },
  { value: "#ec4899", label: "settings.video.pointerColorPink" },
  { value: "#a855f7", label: "settings.video.pointerColorPurple" },
  { value: "#3b82f6", label: "settings.video.pointerColorBlue" },
  { value: "#22c55e", label: "settings.video.pointerColorGreen" },
  { value: "#ffffff", label: "settings.video.pointerColorWhite" },
  { value: "#111827", label: "settings.video.pointerColorBlack" },
];

function StylePicker({ value, color, onSelect }: { value: PointerStyle; color: string; onSelect(s: PointerStyle): void }) {
  const t = useT();
  const cards = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (event: KeyboardEvent, index: number) => {
    const step = event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const next = (index + step + POINTER_STYLES.length) % POINTER_STYLES.length;
    onSelect(POINTER_STYLES[next]);
    cards.current[next]?.focus();
  };
  return (
    <Field label={t("settings.video.pointerStyle")} note={t(STYLE_TEXTS[value].desc)}>
      <div className="settings-styles" role="radiogroup" aria-label={t("settings.video.pointerStyle")}>
        {POINTER_STYLES.map((style, i) => (
          <button
            key={style}
            ref={(el) => {
              cards.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={style === value}
            tabIndex={style === value ? 0 : -1}
            className={`settings-style-card ${style === value ? "active" : ""}`}
            onClick={() => onSelect(style)}
            onKeyDown={(e) => onKey(e, i)}
          >
            <PointerPreview style={style} color={color} size={22} width={150} height={90} />
            <span>{t(STYLE_TEXTS[style].label)}</span>
          </button>
        ))}
      </div>
    </Field>
  );
}

export function VideoPointerCard({ settings, update }: CardProps) {
  const t = useT();
  const color = normalizePointerColor(settings.video_pointer_color);
  const style: PointerStyle = (POINTER_STYLES as readonly string[]).includes(settings.video_pointer_style)
    ? (settings.video_pointer_style as PointerStyle)
    : "classic";
  const custom = !COLORS.some((c) => c.value === color);
  return (
    <Card tab="video" title={t("settings.video.sectionPointer")}>
      <p className="muted settings-note">{t("settings.video.burnNote")}</p>
      <SwitchRow
        title={t("settings.video.cursorTitle")}
        checked={settings.video_include_cursor}
        onChange={(v) => update({ video_include_cursor: v })}
      />
      <SwitchRow
        title={t("settings.video.haloTitle")}
        desc={t("settings.video.haloDesc")}
        checked={settings.video_pointer_halo}
        onChange={(v) => update({ video_pointer_halo: v })}
      />
      {settings.video_pointer_halo && (
        <StylePicker value={style} color={color} onSelect={(s) => update({ video_pointer_style: s })} />
      )}
      <SwitchRow
        title={t("settings.video.rippleTitle")}
        desc={t("settings.video.rippleDesc")}
        checked={settings.video_click_ripple}
        onChange={(v) => update({ video_click_ripple: v })}
      />
      {(settings.video_pointer_halo || settings.video_click_ripple) && (
        <div className="settings-grid">
          <Field label={t("settings.video.pointerColor")}>
            <div className="settings-swatches" role="group" aria-label={t("settings.video.pointerColorPresets")}>
              {COLORS.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  className="settings-swatch"
                  style={{ background: c.value }}
                  title={t(c.label)}
                  aria-label={t(c.label)}
                  aria-pressed={c.value === color}
                  onClick={() => update({ video_pointer_color: c.value })}
                />
              ))}
              <label
                className={`settings-swatch is-custom ${custom ? "active" : ""}`}
                style={custom ? { background: color } : undefined}
                title={t("settings.video.pointerColorCustom")}
              >
                <input
                  type="color"
                  aria-label={t("settings.video.pointerColorCustom")}
                  value={color}
                  onChange={(e) => update({ video_pointer_color: e.target.value })}
                />
              </label>
              <button
                type="button"
                disabled={color === "#facc15"}
                onClick={() => update({ video_pointer_color: "#facc15" })}
              >
                {t("settings.video.pointerColorReset")}
              </button>
            </div>
          </Field>
          <Field label={t("settings.video.pointerSize")}>
            <NumberField
              label={t("settings.video.pointerSize")}
              min={8}
              max={120}
              fallback={28}
              unit="px"
              value={settings.video_pointer_size}
              onChange={(v) => update({ video_pointer_size: v })}
            />
          </Field>
        </div>
      )}
      <Field label={t("settings.video.keysTitle")} note={t("settings.video.keysDesc")}>
        <Segmented
          label={t("settings.video.keysAria")}
          choices={[
            { value: "off", label: t("settings.video.keysOff") },
            { value: "shortcuts", label: t("settings.video.keysShortcuts") },
            { value: "all", label: t("settings.video.keysAll") },
          ]}
          value={settings.video_keystroke_mode}
          onSelect={(v) => update({ video_keystroke_mode: v })}
        />
      </Field>
    </Card>
  );
}

/**
 * The meters' reset key: any change of mode, device, gain or automatic level
 * makes the level monitor reopen its devices with the new set-up.
 */
function audioResetKey(s: AppSettings): string {
  return [
    s.video_capture_audio,
    s.video_audio_system_device,
    s.video_audio_mic_device,
    s.video_system_gain,
    s.video_mic_gain,
    s.video_audio_auto_level ? 1 : 0,
  ].join("|");
}

/** The recording devices of the audio mode; a refused list is shown as the back end's text. */
function AudioDevicePane({ settings, update }: CardProps) {
  const t = useT();
  const [devices, setDevices] = useState<{ ok: AudioDeviceList } | { error: string } | null>(null);
  const [round, setRound] = useState(0);
  const mode = settings.video_capture_audio;
  useEffect(() => {
    if (mode === "none") return;
    let open = true;
    invoke("video_audio_devices").then(
      (ok) => open && setDevices({ ok }),
      (error) => open && setDevices({ error: errorText(error) }),
    );
    return () => {
      open = false;
    };
  }, [mode, round]);
  const meters = <LevelMeters mode={mode} resetKey={audioResetKey(settings)} />;
  const refresh = (
    <button type="button" onClick={() => setRound((n) => n + 1)}>
      {t("settings.video.audioRefresh")}
    </button>
  );
  if (mode === "none") return null;
  const list = (items: AudioDevice[]) => [
    { value: "", label: t("settings.video.audioDefaultDevice") },
    ...items.map((d) => ({ value: d.id, label: d.hands_free ? t("settings.video.audioHandsFree", { name: d.name }) : d.name })),
  ];
  // The meters keep their place whatever the list shows, so its answer does not restart them.
  return (
    <>
      {devices && "error" in devices && (
        <>
          <p className="muted settings-note is-danger">{t("settings.callFailed", { error: devices.error })}</p>
          <div className="settings-inline">{refresh}</div>
        </>
      )}
      {devices && "ok" in devices && (
        <Field label={t("settings.video.audioDevices")}>
          {(
            [
              ["system", "settings.video.audioSystemDevice", devices.ok.render, "video_audio_system_device"],
              ["mic", "settings.video.audioMicDevice", devices.ok.capture, "video_audio_mic_device"],
            ] as const
          ).map(
            ([source, label, items, key]) =>
              mode.includes(source) && (
                <div className="settings-inline" key={key}>
                  <span className="settings-inline-label">{t(label)}</span>
                  <Select label={t(label)} choices={list(items)} value={settings[key]} onSelect={(v) => update({ [key]: v })} />
                </div>
              ),
          )}
          <div className="settings-inline">{refresh}</div>
        </Field>
      )}
      {meters}
    </>
  );
}

export function VideoQualityCard(p: CardProps) {
  const t = useT();
  const { settings, update } = p;
  const format = settings.video_format || "mp4";
  const animated = format === "gif" || format === "webp";
  const mode = settings.video_capture_audio;
  return (
    <Card tab="video" title={t("settings.video.sectionQuality")}>
      <Field label={t("settings.video.format")} note={t("settings.video.formatDesc")}>
        <Select
          label={t("settings.video.format")}
          minWidth={260}
          choices={[
            { value: "mp4", label: t("settings.video.formatMp4") },
            { value: "webp", label: t("settings.video.formatWebp") },
            { value: "gif", label: t("settings.video.formatGif") },
          ]}
          value={format}
          onSelect={(v) => update({ video_format: v })}
        />
      </Field>
      <div className={`settings-grid ${animated ? "is-dimmed" : ""}`}>
        <Field label={t("settings.video.fps")}>
          <NumberField
            label={t("settings.video.fps")}
            min={5}
            max={60}
            fallback={30}
            unit="fps"
            disabled={animated}
            value={settings.video_fps}
            onChange={(v) => update({ video_fps: v })}
          />
        </Field>
        <Field label={t("settings.video.bitrate")}>
          <NumberField
            label={t("settings.video.bitrate")}
            min={1}
            max={50}
            fallback={8}
            unit="Mbps"
            disabled={animated}
            value={Math.round(settings.video_bitrate / 1_000_000)}
            onChange={(v) => update({ video_bitrate: v * 1_000_000 })}
          />
        </Field>
      </div>
      <Field label={t("settings.video.audioTitle")}>
        <Segmented
          label={t("settings.video.audioAria")}
          choices={[
            { value: "system", label: t("settings.video.audioSystem") },
            { value: "mic", label: t("settings.video.audioMic") },
            { value: "system_mic", label: t("settings.video.audioBoth") },
            { value: "none", label: t("settings.video.audioNone") },
          ]}
          value={mode}
          onSelect={(v) => update({ video_capture_audio: v })}
        />
      </Field>
      <AudioDevicePane {...p} />
      {mode !== "none" && (
        <Field label={t("settings.video.gainTitle")} note={t("settings.video.gainNote")}>
          <SwitchRow
            title={t("settings.video.autoLevelTitle")}
            checked={settings.video_audio_auto_level}
            onChange={(v) => update({ video_audio_auto_level: v })}
          />
          {mode !== "mic" && (
            <SliderBar
              label={t("settings.video.gainSystem")}
              min={-12}
              max={20}
              step={1}
              unit="dB"
              resetValue={0}
              value={gainToDb(settings.video_system_gain)}
              onChange={(db) => update({ video_system_gain: dbToGain(db) })}
            />
          )}
          {mode !== "system" && (
            <SliderBar
              label={t("settings.video.gainMic")}
              min={-12}
              max={20}
              step={1}
              unit="dB"
              resetValue={0}
              value={gainToDb(settings.video_mic_gain)}
              onChange={(db) => update({ video_mic_gain: dbToGain(db) })}
            />
          )}
        </Field>
      )}
    </Card>
  );
}

export function VideoLimitsCard({ settings, update }: CardProps) {
  const t = useT();
  return (
    <Card tab="video" title={t("settings.video.sectionLimits")}>
      <Field label={t("settings.video.minFree")}>
        <NumberField
          label={t("settings.video.minFree")}
          min={0}
          max={102400}
          step={128}
          fallback={0}
          unit="MB"
          value={settings.video_min_free_mb}
          onChange={(v) => update({ video_min_free_mb: v })}
        />
      </Field>
      <Field label={t("settings.video.segmentMinutes")}>
        <NumberField
          label={t("settings.video.segmentMinutes")}
          min={1}
          max={600}
          fallback={10}
          unit={t("settings.unit.min")}
          value={settings.video_segment_minutes || 10}
          onChange={(v) => update({ video_segment_minutes: v })}
        />
      </Field>
      <p className="muted settings-note">
        {t("settings.video.limitsNote")} {t("settings.video.segmentNote")}
      </p>
    </Card>
  );
}

export function VideoReplayCard({ settings, update }: CardProps) {
  const t = useT();
  return (
    <Card tab="video" title={t("settings.video.sectionReplay")}>
      <Field label={t("settings.video.replaySeconds")} note={t("settings.video.replayDesc")}>
        <NumberField
          label={t("settings.video.replaySeconds")}
          min={10}
          max={300}
          step={5}
          fallback={30}
          unit={t("settings.unit.sec")}
          value={settings.video_replay_seconds ?? 30}
          onChange={(v) => update({ video_replay_seconds: v })}
        />
      </Field>
    </Card>
  );
}

// The two level meters of the recording's audio devices: the system sound
// and the microphone, as the audio mode uses them, asked from the back end
// every 100 ms. The first request after the devices change asks the monitor
// to reopen them. A refused request shows the back end's text.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { meterFraction } from "../../shell/audioMeter";
import type { AudioLevels } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { useT } from "../../shell/i18n";

export const LEVEL_POLL_MS = 100;

export function LevelMeters({ mode, resetKey }: { mode: string; resetKey: string }) {
  const t = useT();
  const [levels, setLevels] = useState<{ ok: AudioLevels } | { error: string } | null>(null);
  const reset = useRef(true);
  useEffect(() => {
    reset.current = true;
  }, [resetKey]);
  useEffect(() => {
    if (mode === "none") return;
    let open = true;
    let busy = false;
    const poll = () => {
      // A slow answer is not overtaken by the next request.
      if (busy) return;
      busy = true;
      const wantReset = reset.current;
      reset.current = false;
      // An unchanged answer keeps the state: a silent or refused monitor renders nothing.
      const keep = (next: { ok: AudioLevels } | { error: string }) =>
        setLevels((prev) => (JSON.stringify(prev) === JSON.stringify(next) ? prev : next));
      invoke("video_audio_levels", { reset: wantReset })
        .then(
          (ok) => open && keep({ ok }),
          (error) => open && keep({ error: errorText(error) }),
        )
        .finally(() => {
          busy = false;
        });
    };
    poll();
    const timer = setInterval(poll, LEVEL_POLL_MS);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [mode]);
  if (mode === "none" || levels === null) return null;
  if ("error" in levels) {
    return <p className="muted settings-note is-danger">{t("settings.video.levelsFailed", { error: levels.error })}</p>;
  }
  const meter = (label: string, level: number, present: boolean, muted: boolean) => (
    <div className="settings-meter" key={label}>
      <span className="settings-inline-label">{label}</span>
      <div
        className={`settings-meter-track ${present ? "" : "is-absent"}`}
        role="meter"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(meterFraction(present ? level : 0) * 100)}
      >
        <div className="settings-meter-fill" style={{ width: `${meterFraction(present ? level : 0) * 100}%` }} />
      </div>
      {!present && <span className="muted">{t("settings.video.levelNoDevice")}</span>}
      {present && muted && <span className="muted">{t("settings.video.levelMuted")}</span>}
    </div>
  );
  const l = levels.ok;
  return (
    <div className="settings-meters">
      {mode !== "mic" && meter(t("settings.video.levelSystem"), l.sys, l.has_sys, l.sys_muted)}
      {mode !== "system" && meter(t("settings.video.levelMic"), l.mic, l.has_mic, l.mic_muted)}
    </div>
  );
}

import type { Dispatch, SetStateAction } from "react";
import type { Translate } from "../shell/i18n";

/**
 * A switch per audio track the file offers (system sound and microphone when
 * there are two), with notes on what a save does with none or both;
 * `mixed` when two tracks go into one on a save.
 */
export function AudioTracks({ t, offered, mixed, audio, setAudio, disabled }: {
  t: Translate;
  offered: number;
  mixed: boolean;
  audio: number[];
  setAudio: Dispatch<SetStateAction<number[]>>;
  disabled: boolean;
}) {
  return (
    <section className="ve-audio">
      <h2>{t("misc.video.audioLabel")}</h2>
      {offered === 0 ? (
        <p className="ve-hint">{t("misc.video.audioNone")}</p>
      ) : (
        <div className="ve-switches">
          {Array.from({ length: offered }, (_, i) => {
            const on = audio.includes(i);
            const label = offered >= 2 ? (i === 0 ? "misc.video.audioSystem" : "misc.video.audioMic") : "misc.video.audioInclude";
            return (
              <label key={i} className="ve-switch">
                <input
                  type="checkbox"
                  checked={on}
                  disabled={disabled}
                  onChange={() => setAudio((list) => (on ? list.filter((x) => x !== i) : [...list, i].sort((a, b) => a - b)))}
                />
                {t(label)} <span className="ve-switch-state">{t(on ? "common.on" : "common.off")}</span>
              </label>
            );
          })}
          {audio.length === 0 && <p className="ve-hint">{t("misc.video.audioMuteNote")}</p>}
          {audio.length >= 2 && mixed && <p className="ve-hint">{t("misc.video.audioMixNote")}</p>}
        </div>
      )}
    </section>
  );
}

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { meterFraction } from "../shell/audioMeter";
import { invoke } from "../shell/bridge";
import type { RecordingStatus } from "../shell/commands";
import { useT } from "../shell/i18n";
import { shownInterval } from "../shell/shownInterval";
import { Icon, type IconName } from "../shell/icons";
import {
  clockText,
  countdownNumber,
  fitRequest,
  flagsAfterStatus,
  formatBadge,
  hudView,
  lowDiskGb,
  meterColour,
  sizeText,
  type ClickFlags,
} from "./hudText";
import "./hud.css";

export const STATUS_POLL_MS = 150;

function Meter({ level }: { level: number }) {
  const clamped = Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0));
  const percent = Math.round(meterFraction(clamped) * 100);
  return (
    <span className="hud-meter" role="meter" aria-valuenow={percent}>
      <span className="hud-meter-fill" style={{ height: `${percent}%`, background: meterColour(clamped) }} />
    </span>
  );
}

/** A button in its colour, grey while what it sent is under way. */
function BusyButton(props: {
  busy: boolean;
  colour: string;
  wide?: boolean;
  title: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`hud-button ${props.wide ? "hud-wide" : ""}`}
      style={{ background: props.busy ? "rgba(148,163,184,0.25)" : props.colour }}
      title={props.title}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

/** A source's mute switch and its meter (empty while muted). */
function MuteButton(props: {
  which: "sys" | "mic";
  muted: boolean;
  level: number;
  face: IconName;
  title: string;
  onMuted: (both: [boolean, boolean]) => void;
}) {
  const struck = props.muted && props.which === "mic" ? "is-struck" : "";
  return (
    <>
      <button
        type="button"
        className={`hud-button hud-mute ${props.muted ? "is-muted" : ""} ${struck}`}
        title={props.title}
        aria-label={props.title}
        onClick={() => void invoke("video_mute", { which: props.which }).then(props.onMuted, () => {})}
      >
        <Icon name={props.face} size={15} />
      </button>
      <Meter level={props.muted ? 0 : props.level} />
    </>
  );
}

/**
 * The recording HUD's page: the countdown, the standby view with its start
 * button, or the running recording's time, size, sound and controls. It
 * polls `video_status` every 150 ms while it is on screen (and once at once
 * when it is shown again), and asks for a wider window when its content does
 * not fit.
 */
export function VideoHudPage() {
  const t = useT();
  const [status, setStatus] = useState<RecordingStatus | null>(null);
  const [flags, setFlags] = useState<ClickFlags>({ stopping: false, starting: false, replaySaving: false });
  const flagsRef = useRef(flags);
  flagsRef.current = flags;
  const pill = useRef<HTMLDivElement>(null);
  const lastFit = useRef(-Infinity);
  const lastStatus = useRef<RecordingStatus | null>(null);

  useEffect(() => {
    let open = true;
    const poll = () =>
      invoke("video_status").then(
        (next) => {
          if (!open) return;
          const previous = lastStatus.current;
          lastStatus.current = next;
          setStatus(next);
          setFlags((f) => {
            const after = flagsAfterStatus(f, next, previous);
            return JSON.stringify(after) === JSON.stringify(f) ? f : after;
          });
        },
        () => {},
      );
    void poll();
    const stop = shownInterval(poll, STATUS_POLL_MS, "tick");
    return () => {
      open = false;
      stop();
    };
  }, []);

  const view = hudView(status, flags.starting);
  const active = flags.starting || flags.replaySaving || !!status?.recording || !!status?.standby || !!status?.saving;

  useLayoutEffect(() => {
    const el = pill.current;
    if (!active || !el) return;
    const now = performance.now();
    const width = fitRequest(el.scrollWidth, el.clientWidth, now, lastFit.current);
    if (width === null) return;
    lastFit.current = now;
    invoke("video_hud_fit", { width }).catch(() => {});
  });

  // One command per click until the status shows it took effect.
  const once = useCallback((flag: keyof ClickFlags, command: "video_stop" | "video_standby_start" | "video_replay_save") => {
    if (flagsRef.current[flag]) return;
    flagsRef.current = { ...flagsRef.current, [flag]: true };
    setFlags(flagsRef.current);
    invoke(command).catch(() => setFlags((f) => ({ ...f, [flag]: false })));
  }, []);
  const cancel = () => void invoke("video_stop").catch(() => {});
  // The answer of `video_mute` is both switches; the next poll agrees with it.
  const setMuted = useCallback(
    ([sys, mic]: [boolean, boolean]) => setStatus((p) => (p ? { ...p, sys_muted: sys, mic_muted: mic } : p)),
    [],
  );

  if (view === "countdown") {
    return (
      <div className="hud-column">
        <div className="hud-pill hud-centred">
          <span>{t("dock.video.countdown")}</span>
          <span className="hud-count">{countdownNumber(status?.countdown_ms ?? 0)}</span>
          <button type="button" className="hud-button" title={t("dock.video.countdownCancelHint")} aria-label={t("dock.video.countdownCancelHint")} onClick={cancel}>
            <Icon name="close" size={14} />
          </button>
        </div>
      </div>
    );
  }
  if (view === "standby") {
    return (
      <div className="hud-column">
        <div className="hud-pill hud-centred">
          <span className="hud-dot hud-dot-standby" />
          <span className="hud-standby" title={t("dock.video.standbyAdjustHint")}>
            {t("dock.video.standby")}
          </span>
          <button type="button" className="hud-button" title={t("dock.video.standbyCancelHint")} aria-label={t("dock.video.standbyCancelHint")} onClick={cancel}>
            <Icon name="close" size={14} />
          </button>
          <BusyButton
            busy={flags.starting}
            colour="rgba(220, 38, 38, 0.9)"
            wide
            title={t("dock.video.standbyStartHint")}
            onClick={() => once("starting", "video_standby_start")}
          >
            <Icon name="play" size={13} />
            {t("dock.video.standbyStart")}
          </BusyButton>
        </div>
      </div>
    );
  }

  const s = status;
  const paused = !!s?.paused;
  const replay = !!s?.replay;
  const badge = formatBadge(s?.path);
  const lowDisk = lowDiskGb(s?.free_mb);
  const saving = flags.replaySaving || !!s?.saving;
  const notice =
    s?.notice === "window-border"
      ? t("dock.video.noticeWindowBorder")
      : s?.notice === "window-fallback"
        ? t("dock.video.noticeWindowFallback")
        : null;
  return (
    <div className="hud-column">
      <div className="hud-pill" ref={pill} data-testid="hud-pill">
        <span
          className={`hud-dot ${paused ? "is-paused" : "is-blinking"}`}
          style={{ background: replay ? "#f59e0b" : "#ef4444" }}
        />
        <span className="hud-label" title={!paused && replay ? t("dock.video.replayHint") : undefined}>
          {paused ? "PAUSE" : replay ? t("dock.video.replay") : "REC"}
        </span>
        {s?.window && (
          <span className="hud-badge" title={t("dock.video.windowHint")}>
            {t("dock.video.window")}
          </span>
        )}
        {s?.following && (
          <span className="hud-badge" title={t("dock.video.followingHint")}>
            {t("dock.video.following")}
          </span>
        )}
        {badge && (
          <span className="hud-badge is-format" title={t("dock.video.animHint", { fmt: badge })}>
            {badge}
          </span>
        )}
        <span className="hud-time">{clockText(s?.elapsed_ms ?? 0)}</span>
        {s && s.bytes > 0 && (
          <span className="hud-size" style={{ color: lowDisk ? "#fbbf24" : "#94a3b8" }} title={t("dock.video.sizeHint")}>
            {sizeText(s.bytes)}
            {lowDisk && ` · ${t("dock.video.lowDisk", { gb: lowDisk })}`}
          </span>
        )}
        {s?.has_sys && (
          <MuteButton
            which="sys"
            muted={s.sys_muted}
            level={s.level_sys}
            face={s.sys_muted ? "speakerOff" : "speaker"}
            title={t(s.sys_muted ? "dock.video.unmuteSys" : "dock.video.muteSys")}
            onMuted={setMuted}
          />
        )}
        {s?.has_mic && (
          <MuteButton
            which="mic"
            muted={s.mic_muted}
            level={s.level_mic}
            face={s.mic_muted ? "micOff" : "mic"}
            title={t(s.mic_muted ? "dock.video.unmuteMic" : "dock.video.muteMic")}
            onMuted={setMuted}
          />
        )}
        <span className="hud-spacer" />
        {replay ? (
          <BusyButton
            busy={flags.replaySaving}
            colour="rgba(37, 99, 235, 0.9)"
            title={t("dock.video.replaySaveHint")}
            onClick={() => once("replaySaving", "video_replay_save")}
          >
            {t(saving ? "dock.video.replaySaving" : "dock.video.replaySave")}
          </BusyButton>
        ) : (
          <button
            type="button"
            className="hud-button"
            title={t(paused ? "dock.video.resumeHint" : "dock.video.pauseHint")}
            aria-label={paused ? undefined : t("dock.video.pauseHint")}
            onClick={() => void invoke("video_pause").then(
              (now) => setStatus((p) => (p ? { ...p, paused: now } : p)),
              () => {},
            )}
          >
            {paused ? (
              <>
                <Icon name="play" size={13} />
                {t("dock.video.resume")}
              </>
            ) : (
              <Icon name="pause" size={15} />
            )}
          </button>
        )}
        <button
          type="button"
          className={`hud-button hud-wide hud-stop ${flags.stopping ? "is-stopping" : ""}`}
          data-testid="hud-stop"
          title={t(replay ? "dock.video.replayStopHint" : "dock.video.stopHint")}
          onClick={() => once("stopping", "video_stop")}
        >
          {flags.stopping ? (
            t("common.saving")
          ) : (
            <>
              <Icon name="stop" size={13} />
              {t("dock.video.stop")}
            </>
          )}
        </button>
      </div>
      {notice && (
        <div className="hud-notice" role="status">
          {notice}
        </div>
      )}
    </div>
  );
}

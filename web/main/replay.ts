// Saving and stopping the replay from the main window. The recorder answers
// a save request before the file exists, so the page tracks the request
// ("sent", then "accepted") until a status read shows the save has finished.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import type { RecordingStatus } from "../shell/commands";
import type { TranslationKey } from "../shell/i18n";
import { errorText } from "../shell/errorText";

export const REPLAY_POLL_MS = 500;

export type ReplaySaveState = "idle" | "sent" | "accepted";

export function readStatus(): Promise<RecordingStatus | null> {
  return invoke("video_status").catch(() => null);
}

export type Replay = {
  saveState: ReplaySaveState;
  /** A save asked for and not finished, or one the recorder reports. */
  busy: boolean;
  stopping: boolean;
  save(): void;
  stop(): void;
  /** The recorder reported the save's end (saved or failed). */
  saveEnded(): void;
};

export function useReplay(replayOn: boolean, showNotice: (key: TranslationKey) => void): Replay {
  const [saveState, setSaveStateValue] = useState<ReplaySaveState>("idle");
  const [saving, setSaving] = useState(false);
  const [stopping, setStopping] = useState(false);
  // Requests read the state after their await; the refs hold what is current then.
  const state = useRef({ saveState: "idle" as ReplaySaveState, saving: false, stopping: false });
  const setSaveState = useCallback((next: ReplaySaveState) => {
    state.current.saveState = next;
    setSaveStateValue(next);
  }, []);
  const notice = useRef(showNotice);
  notice.current = showNotice;

  useEffect(() => {
    if (!replayOn) {
      state.current = { saveState: "idle", saving: false, stopping: false };
      setSaveStateValue("idle");
      setSaving(false);
      setStopping(false);
      return;
    }
    let live = true;
    const poll = async () => {
      const status = await readStatus();
      if (!live || !status) return;
      const nowSaving = status.saving === true;
      state.current.saving = nowSaving;
      setSaving(nowSaving);
      if (state.current.saveState === "accepted" && !nowSaving) setSaveState("idle");
    };
    void poll();
    const timer = setInterval(() => void poll(), REPLAY_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [replayOn, setSaveState]);

  const refused = useCallback(async (what: "save" | "stop", error: unknown) => {
    void invoke("log_diag", { message: `[replay] ${what} refused: ${errorText(error)}` }).catch(() => {});
    const status = await readStatus();
    if (status && status.replay === false) return;
    if (what === "save" && status?.saving === true) return;
    notice.current(what === "save" ? "app.capture.replayFailed" : "app.replay.stopFailed");
  }, []);

  const save = useCallback(() => {
    const s = state.current;
    if (s.stopping || s.saveState !== "idle" || s.saving) return;
    (document.activeElement as HTMLElement | null)?.blur?.();
    setSaveState("sent");
    invoke("video_replay_save").then(
      () => {
        if (state.current.saveState === "sent") setSaveState("accepted");
      },
      (error) => {
        setSaveState("idle");
        void refused("save", error);
      },
    );
  }, [refused, setSaveState]);

  const stop = useCallback(() => {
    if (state.current.stopping) return;
    (document.activeElement as HTMLElement | null)?.blur?.();
    state.current.stopping = true;
    setStopping(true);
    invoke("video_replay_stop").catch((error) => {
      state.current.stopping = false;
      setStopping(false);
      void refused("stop", error);
    });
  }, [refused]);

  const saveEnded = useCallback(() => setSaveState("idle"), [setSaveState]);

  return { saveState, busy: saveState !== "idle" || saving, stopping, save, stop, saveEnded };
}

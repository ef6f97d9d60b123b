// The hotkey key recorder, shared by the settings view's hotkeys card and the
// shortcut sheet: it takes the first key pressed or released that is not a
// lone modifier and reports its accelerator; Esc ends it without a result.
// Global hotkeys stay suspended exactly while it records.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../shell/bridge";
import { acceleratorOf, type HotkeyAction } from "./hotkeys";

// How many recorders run on this page: while one does, the page's own keys
// (the shortcut sheet's F1 among them) stand back.
let recorders = 0;
export const keyRecorderActive = () => recorders > 0;

const suspendHotkeys = (suspended: boolean) =>
  void invoke("set_hotkeys_enabled", { enabled: !suspended }).catch(() => {});

/**
 * Records one accelerator for `action`: the first key pressed or released
 * that is not a lone modifier; Esc ends it without a result. Global hotkeys
 * stay suspended exactly while a row records.
 */
export function useKeyRecorder(onKey: (action: HotkeyAction, accelerator: string) => void) {
  const [recording, setRecording] = useState<HotkeyAction | null>(null);
  const latest = useRef(onKey);
  latest.current = onKey;
  const active = recording !== null;

  useEffect(() => {
    if (!active) return;
    recorders += 1;
    suspendHotkeys(true);
    return () => {
      recorders -= 1;
      suspendHotkeys(false);
    };
  }, [active]);

  useEffect(() => {
    if (!recording) return;
    const take = (event: KeyboardEvent) => {
      if (event.type === "keydown" && event.code === "Escape" && !event.ctrlKey && !event.altKey && !event.shiftKey) {
        event.preventDefault();
        event.stopPropagation();
        setRecording(null);
        return;
      }
      const accelerator = acceleratorOf(event);
      if (!accelerator) return;
      event.preventDefault();
      event.stopPropagation();
      setRecording(null);
      latest.current(recording, accelerator);
    };
    window.addEventListener("keydown", take, true);
    window.addEventListener("keyup", take, true);
    return () => {
      window.removeEventListener("keydown", take, true);
      window.removeEventListener("keyup", take, true);
    };
  }, [recording]);

  return [recording, setRecording] as const;
}


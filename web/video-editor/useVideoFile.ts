import { useEffect, useMemo, useRef, useState } from "react";
import { invoke, mediaFileSrc } from "../shell/bridge";
import type { VideoProbe } from "../shell/commands";
import { errorText } from "../shell/errorText";

/**
 * The opened file: its probe (null until it comes), the sentence saying why
 * it cannot be opened, its thumbnail and the address the player reads it
 * from. `onProbed` runs in the same update that sets the probe, so the first
 * render that knows the file also knows what was started from it.
 */
export function useVideoFile(path: string, onProbed: (found: VideoProbe) => void) {
  const [probe, setProbe] = useState<VideoProbe | null>(null);
  // The sentence saying why the file cannot be opened; it takes the player's place.
  const [openError, setOpenError] = useState("");
  const [thumb, setThumb] = useState("");
  const probed = useRef(onProbed);
  probed.current = onProbed;

  useEffect(() => {
    let live = true;
    void invoke("video_probe", { path }).then(
      (found) => {
        if (!live) return;
        setProbe(found);
        probed.current(found);
      },
      (failure) => {
        if (!live) return;
        setOpenError(errorText(failure));
      },
    );
    void invoke("get_thumbnail", { path, maxSize: 240 }).then(
      (url) => live && setThumb(url),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);

  // The file reaches the video element through the back end's media server
  // (mediaFileSrc), which serves the byte ranges the player seeks by.
  const src = useMemo(() => mediaFileSrc(path), [path]);
  return { probe, openError, thumb, src };
}

import { useEffect, useState } from "react";
import { PREFS_CHANGED_EVENT, readLibraryViewOptions, type LibraryViewOptions } from "../shell/prefs";

/** The library's view preferences, read again whenever a view writes one. */
export function useViewOptions(): LibraryViewOptions {
  const [options, setOptions] = useState(readLibraryViewOptions);
  useEffect(() => {
    const reread = () => setOptions(readLibraryViewOptions());
    window.addEventListener(PREFS_CHANGED_EVENT, reread);
    return () => window.removeEventListener(PREFS_CHANGED_EVENT, reread);
  }, []);
  return options;
}

/** The device pixel ratio, followed through resizes and resolution changes. */
export function useDevicePixelRatio(): number {
  const [dpr, setDpr] = useState(() => window.devicePixelRatio || 1);
  useEffect(() => {
    const update = () => setDpr(window.devicePixelRatio || 1);
    window.addEventListener("resize", update);
    const query = window.matchMedia?.(`(resolution: ${dpr}dppx)`);
    query?.addEventListener?.("change", update);
    return () => {
      window.removeEventListener("resize", update);
      query?.removeEventListener?.("change", update);
    };
  }, [dpr]);
  return dpr;
}

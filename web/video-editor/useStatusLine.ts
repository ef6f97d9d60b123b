import { useEffect, useState } from "react";
import type { JobKind } from "./useExportJob";
import type { Notice } from "./model";

/**
 * The row above the footer: a finished save, the notice about it, an error
 * and a short toast. The result and notice go 8 s after they appear, held
 * while the row is hovered; the toast goes after 1.8 s.
 */
export function useStatusLine(initialError: string) {
  const [done, setDone] = useState<{ path: string; kind: JobKind } | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [error, setError] = useState(initialError);
  const [toast, setToast] = useState("");
  const [hovered, setHovered] = useState(false);

  useEffect(() => {
    if ((!done && !notice) || hovered) return;
    const timer = window.setTimeout(() => {
      setDone(null);
      setNotice(null);
    }, 8000);
    return () => window.clearTimeout(timer);
  }, [done, notice, hovered]);
  useEffect(() => {
    if (toast === "") return;
    const timer = window.setTimeout(() => setToast(""), 1800);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const clearResults = () => {
    setError("");
    setDone(null);
    setNotice(null);
  };
  const dismissResult = () => {
    setDone(null);
    setNotice(null);
  };
  return { done, setDone, notice, setNotice, error, setError, toast, setToast, setHovered, clearResults, dismissResult };
}

export type StatusLine = ReturnType<typeof useStatusLine>;

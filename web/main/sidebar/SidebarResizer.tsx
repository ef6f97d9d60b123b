// The strip beside a side bar that drags its width.
import { useEffect, useRef } from "react";
import { useT } from "../../shell/i18n";
import type { SidebarPos } from "../../shell/prefs";
import { resizedWidth } from "./model";

export function SidebarResizer({ pos, onWidth }: { pos: SidebarPos; onWidth(width: number): void }) {
  const t = useT();
  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  const start = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const body = document.body;
    const cursor = body.style.cursor;
    body.style.cursor = "col-resize";
    const move = (m: MouseEvent) => onWidth(resizedWidth(m.clientX, pos, window.innerWidth));
    const stop = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", stop);
      body.style.cursor = cursor;
      stopDrag.current = null;
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", stop);
    stopDrag.current = stop;
  };

  return (
    <div
      className="sidebar-resizer"
      role="separator"
      aria-orientation="vertical"
      title={t("app.nav.resize")}
      onMouseDown={start}
    />
  );
}

// The launcher's fan of buttons as a picture: the app in the centre, the
// second ring, and the third ring of the second-ring action under the pointer
// (the first one otherwise, and again once the pointer leaves). It follows its inputs at once.
import { useState } from "react";
import { launcherAction, launcherFan } from "./edgeLauncher";
import { useT } from "./i18n";
import "./edgeLauncher.css";

export function EdgeLauncherPreview({
  position,
  inner,
  outer,
  scale = 0.7,
  label,
}: {
  position: string;
  inner: readonly string[];
  outer: Readonly<Record<string, readonly string[]>>;
  scale?: number;
  label?: string;
}) {
  const t = useT();
  const [pointed, setPointed] = useState<string | null>(null);
  const open = pointed !== null && inner.includes(pointed) ? pointed : inner[0];
  const fan = launcherFan(position, inner, (open !== undefined && outer[open]) || [], scale);
  const title = (key: string) => {
    const action = launcherAction(key);
    return action ? t(action.title) : key;
  };
  return (
    <svg
      className="edge-launcher-preview"
      width={fan.width}
      height={fan.height}
      viewBox={`0 0 ${fan.width} ${fan.height}`}
      role="img"
      aria-label={label}
      data-position={position}
      onMouseLeave={() => setPointed(null)}
    >
      {fan.bubbles.map((b) => (
        <g
          key={`${b.ring}:${b.key}`}
          data-ring={b.ring}
          data-action={b.key}
          onMouseEnter={b.ring === 2 ? () => setPointed(b.key) : undefined}
        >
          <circle cx={b.x} cy={b.y} r={b.r} className={`edge-launcher-dot ring-${b.ring} ${b.ring === 2 && b.key === open ? "is-open" : ""}`} />
          <text x={b.x} y={b.labelY} className="edge-launcher-text" fontSize={fan.fontSize} textAnchor="middle">
            {title(b.key)}
          </text>
        </g>
      ))}
    </svg>
  );
}

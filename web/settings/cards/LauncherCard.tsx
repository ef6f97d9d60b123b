// The edge-launcher card: on and off, its position, a drawing of its fan of
// buttons and the editor of the second and third rings.
import { useState } from "react";
import { useT } from "../../shell/i18n";
import { Card, Select, SwitchRow, confirmDestructive, type CardProps, type Choice } from "../controls";
import {
  DEFAULT_INNER,
  DEFAULT_OUTER,
  INNER_SLOTS,
  LAUNCHER_GROUPS,
  LAUNCHER_POSITIONS,
  OUTER_SLOTS,
  actionLabel,
  effectiveLayout,
  setInnerSlot,
  setOuterSlot,
} from "../launcher";

/**
 * The launcher's fan at a small scale: the app in the centre, the second
 * ring around it and the third ring of the action under the pointer (the
 * first one otherwise), opening away from the launcher's edge or corner.
 */
function LauncherDrawing({ position, inner, outer }: { position: string; inner: string[]; outer: Record<string, string[]> }) {
  const t = useT();
  const [hovered, setHovered] = useState<string | null>(null);
  const open = hovered && inner.includes(hovered) ? hovered : inner[0];
  const third = (open && outer[open]) || [];
  const [vertical, horizontal] = position.split("-");
  // The direction the fan opens to, in degrees (0 = right, 90 = down).
  const facing = horizontal === "center" ? (vertical === "top" ? 90 : 270) : vertical === "top" ? (horizontal === "left" ? 45 : 135) : horizontal === "left" ? 315 : 225;
  const width = 300;
  const height = 168;
  const cx = horizontal === "left" ? 24 : horizontal === "right" ? width - 24 : width / 2;
  const cy = vertical === "top" ? 22 : height - 22;
  const spread = horizontal === "center" ? 150 : 80;
  const at = (radius: number, count: number, i: number) => {
    const angle = ((facing - spread / 2 + (count === 1 ? spread / 2 : (spread * i) / (count - 1))) * Math.PI) / 180;
    return { x: cx + radius * Math.cos(angle), y: cy + radius * Math.sin(angle) };
  };
  const label = (key: string) => {
    const k = actionLabel(key);
    return k ? t(k) : key;
  };
  const bubble = (key: string, x: number, y: number, ring: number) => (
    <g key={`${ring}:${key}`} onMouseEnter={() => ring === 2 && setHovered(key)}>
      <circle cx={x} cy={y} r={ring === 1 ? 16 : 13} className={`launcher-dot ring-${ring} ${key === open && ring === 2 ? "is-open" : ""}`} />
      <text x={x} y={y + (ring === 1 ? 28 : 24)} className="launcher-text" textAnchor="middle">
        {label(key)}
      </text>
    </g>
  );
  return (
    <svg className="settings-launcher-drawing" viewBox={`0 0 ${width} ${height}`} role="img" aria-label={t("settings.launcher.title")}>
      {third.map((key, i) => {
        const p = at(125, third.length, i);
        return bubble(key, p.x, p.y, 3);
      })}
      {inner.map((key, i) => {
        const p = at(66, inner.length, i);
        return bubble(key, p.x, p.y, 2);
      })}
      {bubble("app", cx, cy, 1)}
    </svg>
  );
}

export function LauncherCard({ settings, update }: CardProps) {
  const t = useT();
  const { inner, outer } = effectiveLayout(settings.edge_launcher_inner, settings.edge_launcher_outer);
  const position = settings.edge_launcher_position || "top-center";
  const groups = LAUNCHER_GROUPS.map((g) => ({
    label: t(g.label),
    choices: g.actions.map((a): Choice<string> => ({ value: a.key, label: t(a.label) })),
  }));
  const reset = async () => {
    const ok = await confirmDestructive(
      t("settings.launcher.resetConfirm.title"),
      t("settings.launcher.resetConfirm.body"),
      t("common.resetConfirmOk"),
    );
    if (ok) update({ edge_launcher_inner: [...DEFAULT_INNER], edge_launcher_outer: structuredClone(DEFAULT_OUTER) });
  };
  return (
    <Card tab="capture" title={t("settings.launcher.title")}>
      <SwitchRow
        title={t("settings.launcher.title")}
        desc={t("settings.launcher.desc")}
        checked={settings.edge_launcher_enabled}
        onChange={(v) => update({ edge_launcher_enabled: v })}
      />
      {settings.edge_launcher_enabled && (
        <div className="settings-field">
          <div className="settings-inline is-centred">
            <span>{t("settings.launcher.position")}</span>
            <Select
              label={t("settings.launcher.position")}
              minWidth={140}
              choices={LAUNCHER_POSITIONS.map((p) => ({ value: p.value, label: t(p.label) }))}
              value={position}
              onSelect={(v) => update({ edge_launcher_position: v })}
            />
          </div>
          <div className="settings-launcher-frame">
            <LauncherDrawing position={position} inner={inner} outer={outer} />
          </div>
          <div className="settings-inline is-spread">
            <span>{t("settings.launcher.contents", { inner: INNER_SLOTS, outer: OUTER_SLOTS })}</span>
            <button type="button" onClick={() => void reset()}>
              {t("common.reset")}
            </button>
          </div>
          {Array.from({ length: INNER_SLOTS }, (_, i) => {
            const action = inner[i] ?? "";
            const ring2 = t("settings.launcher.ring2", { n: i + 1 });
            const name = action ? t(actionLabel(action) ?? "settings.launcher.title") : "";
            return (
              <div key={i} className="settings-launcher-slot" data-slot={i + 1}>
                <div className="settings-inline">
                  <span className="settings-slot-label is-right">{ring2}</span>
                  <Select
                    label={ring2}
                    minWidth={150}
                    choices={[{ value: "", label: t("common.none") }]}
                    groups={groups}
                    value={action}
                    onSelect={(v) => update({ edge_launcher_inner: setInnerSlot(inner, i, v) })}
                  />
                </div>
                {action && (
                  <div className="settings-ring3">
                    {Array.from({ length: OUTER_SLOTS }, (_, j) => {
                      const title = t("settings.launcher.ring3Title", { name, n: j + 1 });
                      return (
                        <Select
                          key={j}
                          label={title}
                          title={title}
                          minWidth={132}
                          choices={[{ value: "", label: t("settings.launcher.ring3Empty", { n: j + 1 }) }]}
                          groups={groups}
                          value={outer[action]?.[j] ?? ""}
                          onSelect={(v) => update({ edge_launcher_outer: setOuterSlot(outer, action, j, v) })}
                        />
                      );
                    })}
                  </div>
                )}
              </div>
            );
          })}
        </div>
      )}
    </Card>
  );
}

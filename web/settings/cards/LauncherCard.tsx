// The edge-launcher card: on and off, its position, a drawing of its fan of
// buttons and the editor of the second and third rings.
import { EdgeLauncherPreview } from "../../shell/EdgeLauncherPreview";
import { launcherAction } from "../../shell/edgeLauncher";
import { useT } from "../../shell/i18n";
import { Card, Select, SwitchRow, confirmDestructive, type CardProps, type Choice } from "../controls";
import {
  DEFAULT_INNER,
  DEFAULT_OUTER,
  INNER_SLOTS,
  LAUNCHER_GROUPS,
  LAUNCHER_POSITIONS,
  OUTER_SLOTS,
  effectiveLayout,
  setInnerSlot,
  setOuterSlot,
} from "../launcher";

export function LauncherCard({ settings, update }: CardProps) {
  const t = useT();
  const { inner, outer } = effectiveLayout(settings.edge_launcher_inner, settings.edge_launcher_outer);
  const position = settings.edge_launcher_position || "top-center";
  const groups = LAUNCHER_GROUPS.map((g) => ({
    label: t(g.label),
    choices: g.actions.map((a): Choice<string> => ({ value: a.key, label: t(a.title) })),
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
            <EdgeLauncherPreview position={position} inner={inner} outer={outer} label={t("settings.launcher.title")} />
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
            const known = launcherAction(action);
            const name = known ? t(known.title) : action;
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

// The updater pane in the settings header: check, the version found,
// download with its percent, restart to apply, up to date, and a failure with
// a retry. Every step is the updater service's answer; a refused check is a
// failure, whose text stays in the tooltip.
import { useState } from "react";
import { processService } from "../../shell/bridge";
import { errorText } from "../../shell/errorText";
import { useLang, useT } from "../../shell/i18n";
import { checkForUpdate, installUpdate, type UpdateOffer } from "../../shell/update";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; offer: UpdateOffer }
  | { kind: "downloading"; percent: number }
  | { kind: "ready" }
  | { kind: "upToDate" }
  | { kind: "failed"; error: string };

export function UpdaterPane() {
  const t = useT();
  const lang = useLang();
  const [state, setState] = useState<UpdateState>({ kind: "idle" });
  const check = async () => {
    setState({ kind: "checking" });
    try {
      const offer = await checkForUpdate(lang);
      setState(offer ? { kind: "available", offer } : { kind: "upToDate" });
    } catch (error) {
      setState({ kind: "failed", error: errorText(error) });
    }
  };
  const install = async (offer: UpdateOffer) => {
    setState({ kind: "downloading", percent: 0 });
    try {
      await installUpdate(offer, (percent) => setState({ kind: "downloading", percent }));
      setState({ kind: "ready" });
    } catch (error) {
      setState({ kind: "failed", error: errorText(error) });
    }
  };
  const restart = () => void processService.restart().catch((error) => setState({ kind: "failed", error: errorText(error) }));

  switch (state.kind) {
    case "idle":
      return (
        <button type="button" className="link-button settings-updater" title={t("ui.updater.checkTitle")} onClick={() => void check()}>
          {t("ui.updater.check")}
        </button>
      );
    case "checking":
      return <span className="muted settings-updater" role="status">{t("ui.updater.checking")}</span>;
    case "available":
      return (
        <span className="settings-updater">
          {t("ui.updater.available", { version: state.offer.version })}{" "}
          <button
            type="button"
            className="link-button"
            title={state.offer.notes || undefined}
            onClick={() => void install(state.offer)}
          >
            {t("ui.updater.updateNow")}
          </button>
        </span>
      );
    case "downloading":
      return (
        <span className="muted settings-updater" role="status">
          {t("ui.updater.downloading", { pct: state.percent })}
        </span>
      );
    case "ready":
      return (
        <span className="settings-updater">
          {t("ui.updater.ready")}{" "}
          <button type="button" className="link-button" onClick={restart}>
            {t("ui.updater.restart")}
          </button>
        </span>
      );
    case "upToDate":
      return <span className="muted settings-updater">{t("ui.updater.upToDate")}</span>;
    case "failed":
      return (
        <span className="settings-updater is-danger" title={state.error}>
          {t("ui.updater.failed")}{" "}
          <button type="button" className="link-button" onClick={() => void check()}>
            {t("ui.updater.retry")}
          </button>
        </span>
      );
  }
}

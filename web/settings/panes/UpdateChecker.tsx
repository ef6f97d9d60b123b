// The update checker in the settings header: check, the version found,
// download, restart to apply, up to date, and a failure with a retry. Every
// step is the updater service's answer; a refused check is a failure, whose
// text stays in the tooltip.
import { useState } from "react";
import { processService, updaterService, type UpdateInfo } from "../../shell/bridge";
import { errorText } from "../../shell/errorText";
import { useT } from "../../shell/i18n";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; info: UpdateInfo }
  | { kind: "downloading" }
  | { kind: "ready" }
  | { kind: "upToDate" }
  | { kind: "failed"; error: string };

export function UpdateChecker() {
  const t = useT();
  const [state, setState] = useState<UpdateState>({ kind: "idle" });
  const check = async () => {
    setState({ kind: "checking" });
    try {
      const info = await updaterService.check();
      setState(info ? { kind: "available", info } : { kind: "upToDate" });
    } catch (error) {
      setState({ kind: "failed", error: errorText(error) });
    }
  };
  const install = async () => {
    setState({ kind: "downloading" });
    try {
      await updaterService.downloadAndInstall();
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
          {t("ui.updater.available", { version: state.info.version })}{" "}
          <button type="button" className="link-button" onClick={() => void install()}>
            {t("ui.updater.updateNow")}
          </button>
        </span>
      );
    case "downloading":
      // The updater reports no progress before it finishes.
      return <span className="muted settings-updater" role="status">{t("ui.updater.downloading", { pct: 0 })}</span>;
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

// The top of the sidebar: replay controls, the capture split button and the
// text split button.
import { useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { useT } from "../../shell/i18n";
import { Icon } from "../../shell/icons";
import type { SidebarPos } from "../../shell/prefs";
import { ActionMenu, MenuButton } from "./Menu";
import { captureMenuItems, itemCalls, REGION_CAPTURE, TEXT_MENU_ITEMS, type MenuItem, type RecorderFlags } from "./model";
import { gated } from "../../shell/availability";
import { errorText } from "../../shell/errorText";
import { showError } from "../../shell/messageBox";

export type ReplayControls = { onSave(): void; onStop(): void };

function runItem(item: MenuItem, replay: ReplayControls): void {
  const { action } = item;
  if (action.kind === "replay-save") return replay.onSave();
  if (action.kind === "replay-stop") return replay.onStop();
  const call = invoke(action.command);
  if (action.awaited) call.catch((error) => showError(errorText(error)));
  else call.catch(() => {});
}

type Open = "capture" | "text" | "replay" | null;

function Caret() {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.5} aria-hidden="true">
      <path d="M6 9l6 6 6-6" />
    </svg>
  );
}

export function CaptureArea(props: {
  pos: SidebarPos;
  compact: boolean;
  flags: RecorderFlags;
  replay: ReplayControls;
}) {
  const t = useT();
  const [open, setOpen] = useState<Open>(null);
  const captureCaret = useRef<HTMLButtonElement>(null);
  const textButton = useRef<HTMLButtonElement>(null);
  const replayCaret = useRef<HTMLButtonElement>(null);
  const { flags, replay, compact } = props;
  const close = () => setOpen(null);
  const run = (item: MenuItem) => {
    close();
    runItem(item, replay);
  };

  const itemGate = (item: MenuItem) => {
    const gate = gated(itemCalls(item), { disabled: item.disabled, title: t(item.title) });
    return { disabled: gate.disabled, title: gate.title ?? "" };
  };
  const saveGate = gated("video_replay_save", { disabled: flags.replayBusy || flags.replayStopping });
  const stopGate = gated("video_replay_stop", { disabled: flags.replayStopping });

  const showReplay = flags.videoEnabled && flags.replay;
  const saveLabel = flags.replayBusy ? t("app.replay.saving") : t("app.replay.save");
  const stopLabel = flags.replayStopping ? t("app.replay.stopping") : t("app.replay.stop");

  return (
    <div className="sidebar-capture">
      {showReplay && compact && (
        <div className="replay-compact">
          <button
            type="button"
            className={flags.replayBusy ? "replay-compact-btn is-saving" : "replay-compact-btn"}
            title={
              saveGate.title ??
              (flags.replayStopping
                ? t("app.replay.stopping")
                : flags.replayBusy
                  ? t("app.replay.saving")
                  : t("app.replay.compactTitle"))
            }
            disabled={flags.replayStopping || saveGate.disabled}
            onClick={replay.onSave}
            onContextMenu={(e) => {
              e.preventDefault();
              if (!stopGate.disabled) replay.onStop();
            }}
          >
            <span className="replay-status-dot" />
          </button>
          <button
            ref={replayCaret}
            type="button"
            className="replay-compact-caret"
            title={t("app.replay.menu")}
            aria-label={t("app.replay.menu")}
            onClick={() => setOpen(open === "replay" ? null : "replay")}
          >
            <Caret />
          </button>
          {open === "replay" && (
            <ActionMenu from={props.pos} label={t("app.replay.menu")} onClose={close} returnFocusTo={replayCaret}>
              <MenuButton
                label={saveLabel}
                title={saveGate.title ?? saveLabel}
                disabled={saveGate.disabled}
                onRun={() => {
                  close();
                  replay.onSave();
                }}
              />
              <MenuButton
                label={t("app.replay.stop")}
                title={stopGate.title ?? t("app.replay.stop")}
                disabled={stopGate.disabled}
                onRun={() => {
                  close();
                  replay.onStop();
                }}
              />
            </ActionMenu>
          )}
        </div>
      )}
      {showReplay && !compact && (
        <div className="replay-status">
          <span className="replay-status-label">
            <span className="replay-status-dot" />
            {t("app.replay.status")}
          </span>
          <span className="replay-status-actions">
            <button type="button" className="btn-secondary replay-status-btn" {...saveGate} onClick={replay.onSave}>
              <span className="replay-btn-label">{saveLabel}</span>
            </button>
            <button type="button" className="btn-secondary replay-status-btn" {...stopGate} onClick={replay.onStop}>
              <span className="replay-btn-label">{stopLabel}</span>
            </button>
          </span>
        </div>
      )}

      <div className="capture-split">
        <button type="button" className="capture-btn capture-btn-main" title={t(REGION_CAPTURE.title)} onClick={() => run(REGION_CAPTURE)}>
          <Icon name={REGION_CAPTURE.icon} />
          <span className="capture-label">{t(REGION_CAPTURE.label)}</span>
        </button>
        <button
          ref={captureCaret}
          type="button"
          className="capture-caret"
          title={t("app.capture.moreTitle")}
          aria-label={t("app.capture.moreTitle")}
          aria-haspopup="menu"
          aria-expanded={open === "capture"}
          onClick={() => setOpen(open === "capture" ? null : "capture")}
        >
          <Caret />
        </button>
      </div>
      {open === "capture" && (
        <ActionMenu from={props.pos} label={t("app.capture.moreTitle")} onClose={close} returnFocusTo={captureCaret}>
          {captureMenuItems(flags).map((item) => (
            <MenuButton
              key={item.id}
              icon={item.icon}
              label={t(item.label)}
              {...itemGate(item)}
              onRun={() => run(item)}
            />
          ))}
        </ActionMenu>
      )}

      <div className="capture-split">
        <button
          ref={textButton}
          type="button"
          className="capture-btn capture-btn-text"
          title={t("app.text.buttonTitle")}
          aria-haspopup="menu"
          aria-expanded={open === "text"}
          onClick={() => setOpen(open === "text" ? null : "text")}
        >
          <Icon name="letterT" />
          <span className="capture-label">{t("app.text.button")}</span>
        </button>
      </div>
      {open === "text" && (
        <ActionMenu from={props.pos} label={t("app.text.button")} onClose={close} returnFocusTo={textButton}>
          {TEXT_MENU_ITEMS.map((item) => (
            <MenuButton key={item.id} icon={item.icon} label={t(item.label)} {...itemGate(item)} onRun={() => run(item)} />
          ))}
        </ActionMenu>
      )}
    </div>
  );
}

// The editor's macro menu on the Batch view, the page that opens the focused
// image for editing while the image editor itself is not built. The view
// holds no annotation layer, so there are no edits to save and a replay
// places nothing; the list, its order, renaming, deleting and the shortcuts
// work as on the editor.
import { useEffect, useMemo, useRef, useState } from "react";
import { dialogService } from "../shell/bridge";
import { useT } from "../shell/i18n";
import { APP_NAME, showError } from "../shell/messageBox";
import { MacroMenu, useEditorMacros } from "./EditorMacros";
import type { MacroEditorHost } from "./macroActions";

type Ask = { title: string; initial: string; answer(text: string | null): void };

export function BatchMacros({ onStatus }: { onStatus(message: string): void }) {
  const [ask, setAsk] = useState<Ask | null>(null);
  const status = useRef(onStatus);
  status.current = onStatus;
  const host = useMemo<MacroEditorHost>(
    () => ({
      annotations: () => [],
      setAnnotations: () => {},
      canvas: () => ({ angle: 0, bg: "", keepSize: false }),
      setCanvas: () => {},
      zoom: () => 1,
      visibleArea: () => ({ x: 0, y: 0, w: 1, h: 1 }),
      select: () => {},
      clearAreaSelections: () => {},
      adjustPanelOpen: () => false,
      setTool: () => {},
      prompt: (title, initial) => new Promise((answer) => setAsk({ title, initial, answer })),
      confirm: (message, okLabel, cancelLabel, destructive) =>
        dialogService
          .message(message, { title: APP_NAME, kind: destructive ? "warning" : "info", okLabel, cancelLabel })
          .then((pressed) => pressed === true, () => false),
      status: (message) => status.current(message),
      messageBox: (message) => void showError(message),
    }),
    [],
  );
  const macros = useEditorMacros(host, () => {});
  const answer = (text: string | null) => {
    ask?.answer(text);
    setAsk(null);
  };
  return (
    <>
      <MacroMenu macros={macros} hasAnnotations={false} />
      {ask && <TextPrompt title={ask.title} initial={ask.initial} onAnswer={answer} />}
    </>
  );
}

/** One line of text, modal: Enter confirms, Esc cancels. */
function TextPrompt(props: { title: string; initial: string; onAnswer(text: string | null): void }) {
  const t = useT();
  const [text, setText] = useState(props.initial);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  return (
    <div className="it-backdrop" onPointerDown={(e) => e.target === e.currentTarget && props.onAnswer(null)}>
      <div className="it-dialog" role="dialog" aria-modal="true" aria-label={props.title}>
        <h3>{props.title}</h3>
        <input
          ref={input}
          type="text"
          value={text}
          aria-label={props.title}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") props.onAnswer(text);
            else if (e.key === "Escape") props.onAnswer(null);
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        <div className="it-muted">{t("common.textPrompt.hintSingle")}</div>
        <div className="it-dialog-buttons">
          <button type="button" className="primary" onClick={() => props.onAnswer(text)}>{t("common.ok")}</button>
          <button type="button" onClick={() => props.onAnswer(null)}>{t("common.cancel")}</button>
        </div>
      </div>
    </div>
  );
}

// The editor's prompt for one line of text (a macro's name), modal over the
// page: Enter confirms, Esc cancels, a press beside it cancels.
import { useEffect, useRef, useState } from "react";
import { useT } from "../shell/i18n";

/** One line of text, modal: Enter confirms, Esc cancels. */
export function TextPrompt(props: { title: string; initial: string; onAnswer(text: string | null): void }) {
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

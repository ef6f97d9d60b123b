// The main window's Translate tab: a text typed or pasted on the left is
// translated with the engine the settings choose, into the language picked
// here (which leaves the setting alone), and shown on the right.
import { useEffect, useMemo, useState } from "react";
import { gated } from "../shell/availability";
import { invoke } from "../shell/bridge";
import { shortcutMatches } from "../shell/inappShortcuts";
import { useLang, useT } from "../shell/i18n";
import { ENGINES, SOURCE_LANGS, TARGET_LANGS, countText, swapped } from "./model";
import "./translate.css";

const COPIED_MS = 1800;

export function TranslateView() {
  const t = useT();
  const lang = useLang();
  const [input, setInput] = useState("");
  const [output, setOutput] = useState("");
  const [source, setSource] = useState("");
  const [target, setTarget] = useState("JA");
  const [detected, setDetected] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [ready, setReady] = useState(true);
  const [engine, setEngine] = useState("deepl");
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let open = true;
    invoke("get_settings").then(
      (settings) => {
        if (!open) return;
        if (settings.translate_target_lang) setTarget(settings.translate_target_lang);
        const chosen = settings.translate_engine || "deepl";
        setEngine(chosen);
        if (chosen === "libre") setReady(settings.libre_url.trim() !== "");
        else invoke("has_translate_key", { engine: chosen }).then((has) => open && setReady(has), () => {});
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, []);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const counts = useMemo(() => countText(input), [input]);
  const format = (n: number) => n.toLocaleString(lang === "en" ? "en-US" : "ja-JP");
  const blank = input.trim() === "";

  const run = async () => {
    if (blank || running) return;
    setRunning(true);
    setError(null);
    setOutput("");
    try {
      const result = await invoke("translate_text", { text: input, targetLang: target, sourceLang: source === "" ? null : source });
      setOutput(result.text);
      setDetected(result.detected_source === "" ? null : result.detected_source);
    } catch (failure) {
      setError(String(failure));
    }
    setRunning(false);
  };

  const swap = () => {
    const next = swapped({ source, target, detected, input, output });
    setSource(next.source);
    setTarget(next.target);
    setDetected(null);
    setInput(next.input);
    setOutput(next.output);
  };

  const paste = () =>
    invoke("read_clipboard_text").then(
      (text) => text !== "" && setInput(text),
      () => {},
    );
  const copy = () =>
    invoke("set_clipboard_text", { text: output }).then(
      () => setCopied(true),
      () => {},
    );

  const sourceLabel = (code: string) => {
    const found = SOURCE_LANGS.find((l) => l.code === code);
    return found ? t(found.label) : code;
  };
  const engineRow = ENGINES.find((e) => e.value === engine);
  const engineLabel = engineRow ? t(engineRow.label) : engine;

  return (
    <div className="translate-view">
      <div className="translate-bar">
        <select title={t("misc.translate.sourceLangTitle")} aria-label={t("misc.translate.sourceLangTitle")} value={source} onChange={(e) => setSource(e.target.value)}>
          {SOURCE_LANGS.map((l) => (
            <option key={l.code} value={l.code}>
              {t(l.label)}
            </option>
          ))}
          {!SOURCE_LANGS.some((l) => l.code === source) && <option value={source}>{source}</option>}
        </select>
        <button type="button" className="translate-swap" title={t("misc.translate.swapTitle")} aria-label={t("misc.translate.swapTitle")} onClick={swap}>
          ⇄
        </button>
        <select title={t("misc.translate.targetLangTitle")} aria-label={t("misc.translate.targetLangTitle")} value={target} onChange={(e) => setTarget(e.target.value)}>
          {TARGET_LANGS.map((l) => (
            <option key={l.code} value={l.code}>
              {t(l.label)}
            </option>
          ))}
          {!TARGET_LANGS.some((l) => l.code === target) && <option value={target}>{target}</option>}
        </select>
        {source === "" && detected && <span className="translate-detected">{t("misc.translate.detected", { lang: sourceLabel(detected) })}</span>}
        <span className="translate-gap" />
        <span className="translate-count" title={t("misc.translate.charCountTitle")}>
          {t("misc.translate.charCount", { count: format(counts.chars) })}
        </span>
        <span className="translate-count muted" title={t("misc.translate.charStatsTitle")}>
          {t("misc.translate.charStats", { noSpace: format(counts.noSpace), words: format(counts.words), lines: format(counts.lines) })}
        </span>
        <button type="button" className="primary" disabled={running || blank} onClick={run}>
          {t(running ? "misc.translate.running" : "misc.translate.run")}
        </button>
      </div>
      {!ready && (
        <div className="translate-notice" role="status">
          {"⚠ " + t("misc.translate.notReady", { engine: engineLabel, what: t(engine === "libre" ? "misc.translate.notReadyUrl" : "misc.translate.notReadyKey") })}
        </div>
      )}
      {error !== null && (
        <div className="translate-notice translate-error" role="alert">
          {"⚠ " + error}
        </div>
      )}
      <div className="translate-panes">
        <section className="translate-pane">
          <header>
            <h3>{t("misc.translate.sourceHeading")}</h3>
            <button type="button" disabled={running} onClick={paste}>
              {t("common.paste")}
            </button>
          </header>
          <textarea
            aria-label={t("misc.translate.sourceHeading")}
            spellCheck={false}
            placeholder={t("misc.translate.inputPlaceholder")}
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={(e) => {
              if (shortcutMatches(e.nativeEvent, "batch.translate")) {
                e.preventDefault();
                void run();
              }
            }}
          />
        </section>
        <section className="translate-pane">
          <header>
            <h3>{t("misc.translate.targetHeading")}</h3>
            <button type="button" {...gated("set_clipboard_text", { disabled: output === "" })} onClick={copy}>
              {t(copied ? "misc.translate.copied" : "common.copy")}
            </button>
          </header>
          <textarea aria-label={t("misc.translate.targetHeading")} readOnly placeholder={t("misc.translate.outputPlaceholder")} value={output} />
        </section>
      </div>
    </div>
  );
}

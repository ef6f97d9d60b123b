// Text recognition and translation: the languages the OCR engine can read,
// and the translation service with its API key. A key typed here goes only
// to the back end, which keeps it in the credential store; it is held in
// this card's field until saved and never enters the record, a message or
// a log line.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import { gated } from "../../shell/availability";
import type { AppSettings, DeeplUsage } from "../../shell/commands";
import { useLang, useT, type Lang, type Translate, type TranslationKey } from "../../shell/i18n";
import { Card, ExternalLink, Select, confirmDestructive, type CardProps } from "../controls";
import { useOpening } from "../opening";

/** An entry of `ocr_languages` ("English (United States) (en-US)") named in
 * the interface's language by its tag; a model's bare name, or a tag without
 * a known name, stays as it came. */
export function ocrLanguageLabel(entry: string, lang: Lang, t: Translate): string {
  const tag = /\(([^()]+)\)$/.exec(entry)?.[1];
  if (!tag) return entry;
  const vertical = tag.endsWith("-vert");
  const base = vertical ? tag.slice(0, -"-vert".length) : tag;
  let name: string | undefined;
  try {
    name = new Intl.DisplayNames([lang], { type: "language", languageDisplay: "standard" }).of(base);
  } catch {
    return entry;
  }
  if (!name || name === base) return entry;
  return `${vertical ? t("settings.ocr.vertical", { language: name }) : name} (${tag})`;
}

export function OcrCard() {
  const t = useT();
  const lang = useLang();
  const opening = useOpening();
  const [languages, setLanguages] = useState<string[] | null>(null);
  useEffect(() => {
    let open = true;
    opening.ocrLanguages.then((list) => open && setLanguages(list ?? []));
    return () => {
      open = false;
    };
  }, [opening]);
  const reload = () => {
    setLanguages(null);
    invoke("ocr_languages").then(setLanguages, () => setLanguages([]));
  };
  return (
    <Card tab="tools" title={t("settings.ocr.title")}>
      <p className="muted settings-note">{t("settings.ocr.desc")}</p>
      <div className="settings-box">
        {languages === null
          ? t("common.loading")
          : languages.length === 0
            ? t("settings.ocr.none")
            : languages.map((l) => (
                <span key={l} className="settings-lang">
                  {ocrLanguageLabel(l, lang, t)}
                </span>
              ))}
      </div>
      <div className="settings-buttons">
        <button type="button" onClick={reload}>
          {t("settings.ocr.reload")}
        </button>
      </div>
    </Card>
  );
}

const ENGINES: readonly { value: string; label: TranslationKey }[] = [
  { value: "deepl", label: "settings.translate.engineDeepl" },
  { value: "azure", label: "settings.translate.engineAzure" },
  { value: "google", label: "settings.translate.engineGoogle" },
  { value: "libre", label: "settings.translate.engineLibre" },
];

const TARGETS: readonly { value: string; label: TranslationKey }[] = [
  { value: "JA", label: "misc.lang.ja" },
  { value: "EN-US", label: "misc.lang.enUs" },
  { value: "EN-GB", label: "misc.lang.enGb" },
  { value: "ZH", label: "misc.lang.zh" },
  { value: "ZH-HANT", label: "misc.lang.zhHant" },
  { value: "KO", label: "misc.lang.ko" },
  { value: "FR", label: "misc.lang.fr" },
  { value: "DE", label: "misc.lang.de" },
  { value: "ES", label: "misc.lang.es" },
  { value: "IT", label: "misc.lang.it" },
  { value: "PT-BR", label: "misc.lang.ptBr" },
  { value: "PT-PT", label: "misc.lang.ptPt" },
  { value: "RU", label: "misc.lang.ru" },
  { value: "NL", label: "misc.lang.nl" },
  { value: "PL", label: "misc.lang.pl" },
  { value: "ID", label: "misc.lang.id" },
  { value: "TR", label: "misc.lang.tr" },
  { value: "TH", label: "misc.lang.th" },
  { value: "VI", label: "misc.lang.vi" },
  { value: "UK", label: "misc.lang.uk" },
  { value: "AR", label: "misc.lang.ar" },
];

/** The usage line: "count / limit characters (pct%)", the limit "—" when the account reports none. */
export function usageText(usage: DeeplUsage, locale: string, chars: string): { text: string; percent: number | null } {
  const group = (n: number) => n.toLocaleString(locale);
  if (usage.limit <= 0) return { text: `${group(usage.count)} / — ${chars}`, percent: null };
  const percent = (usage.count / usage.limit) * 100;
  return { text: `${group(usage.count)} / ${group(usage.limit)} ${chars}（${percent.toFixed(1)}%）`, percent };
}

function EngineHelp({ engine }: { engine: string }) {
  const t = useT();
  switch (engine) {
    case "azure":
      return (
        <p className="muted settings-note">
          {t("settings.translate.azurePre")}
          <b>{t("settings.translate.azureBold")}</b>
          {t("settings.translate.azurePost")}
          <ExternalLink href="https://portal.azure.com/">Azure Portal</ExternalLink>
        </p>
      );
    case "google":
      return (
        <p className="muted settings-note">
          {t("settings.translate.googlePre")}
          <ExternalLink href="https://console.cloud.google.com/apis/library/translate.googleapis.com">
            Google Cloud Console
          </ExternalLink>
          <b>{t("settings.translate.googleBold")}</b>
        </p>
      );
    case "libre":
      return (
        <p className="muted settings-note">
          {t("settings.translate.librePre")}
          <ExternalLink href="https://github.com/LibreTranslate/LibreTranslate">LibreTranslate</ExternalLink>
        </p>
      );
    default:
      return (
        <p className="muted settings-note">
          {t("settings.translate.deeplPre")}
          <ExternalLink href="https://www.deepl.com/your-account/keys">{t("settings.translate.deeplLink1")}</ExternalLink>
          {t("settings.translate.deeplMid")}
          <ExternalLink href="https://www.deepl.com/pro-api">{t("settings.translate.deeplLink2")}</ExternalLink>
          {t("settings.translate.deeplPost")}
        </p>
      );
  }
}

export function TranslateCard({
  settings,
  update,
  persistSettings,
}: CardProps & { persistSettings(record: AppSettings): Promise<void> }) {
  const t = useT();
  const lang = useLang();
  const engine = settings.translate_engine || "deepl";
  const libre = engine === "libre";
  const [keyInput, setKeyInput] = useState("");
  const [keyStored, setKeyStored] = useState(false);
  const [keyBusy, setKeyBusy] = useState(false);
  const [keyMessage, setKeyMessage] = useState<string | null>(null);
  const [usage, setUsage] = useState<DeeplUsage | null>(null);

  const askUsage = (stored: boolean) => {
    if (engine !== "deepl" || !stored) {
      setUsage(null);
      return;
    }
    invoke("deepl_usage").then(setUsage, () => setUsage(null));
  };

  useEffect(() => {
    let open = true;
    setKeyInput("");
    setKeyMessage(null);
    setUsage(null);
    invoke("has_translate_key", { engine }).then(
      (stored) => {
        if (!open) return;
        setKeyStored(stored);
        if (stored && engine === "deepl") invoke("deepl_usage").then((u) => open && setUsage(u), () => {});
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, [engine]);

  const saveKey = async () => {
    setKeyBusy(true);
    setKeyMessage(null);
    try {
      await invoke("set_translate_key", { engine, key: keyInput });
      const stored = await invoke("has_translate_key", { engine });
      setKeyStored(stored);
      setKeyInput("");
      setKeyMessage(t(stored ? "settings.translate.keySavedMsg" : "settings.translate.keyDeletedMsg"));
      askUsage(stored);
    } catch (error) {
      setKeyMessage(t("settings.translate.saveFailed", { error: String(error) }));
    }
    setKeyBusy(false);
  };
  const testKey = async () => {
    setKeyBusy(true);
    setKeyMessage(t("settings.translate.connecting"));
    // A region or server address typed a moment ago is what the test uses.
    await persistSettings(settings);
    try {
      setKeyMessage(await invoke("test_translate_key", { engine }));
      askUsage(keyStored);
    } catch (error) {
      setKeyMessage(String(error));
    }
    setKeyBusy(false);
  };
  const deleteKey = async () => {
    const ok = await confirmDestructive(
      t("settings.translate.deleteConfirm.title"),
      t("settings.translate.deleteConfirm.body"),
      t("common.delete"),
    );
    if (!ok) return;
    setKeyBusy(true);
    try {
      await invoke("set_translate_key", { engine, key: "" });
      setKeyStored(false);
      setKeyInput("");
      setUsage(null);
      setKeyMessage(t("settings.translate.keyDeletedMsg"));
    } catch (error) {
      setKeyMessage(t("settings.translate.deleteFailed", { error: String(error) }));
    }
    setKeyBusy(false);
  };

  const shownUsage = engine === "deepl" && usage ? usageText(usage, lang === "en" ? "en-US" : "ja-JP", t("settings.translate.usageChars")) : null;

  return (
    <Card tab="tools" title={t("settings.translate.title")}>
      <p className="muted settings-note">{t("settings.translate.desc")}</p>
      <div className="settings-inline">
        <span>{t("settings.translate.engineLabel")}</span>
        <Select
          label={t("settings.translate.engineLabel")}
          minWidth={240}
          choices={ENGINES.map((e) => ({ value: e.value, label: t(e.label) }))}
          value={engine}
          onSelect={(v) => update({ translate_engine: v })}
        />
      </div>
      <EngineHelp engine={engine} />
      {engine === "azure" && (
        <input
          type="text"
          spellCheck={false}
          autoComplete="off"
          className="settings-wide-input"
          placeholder={t("settings.translate.azureRegionPlaceholder")}
          aria-label={t("settings.translate.azureRegionPlaceholder")}
          value={settings.azure_region}
          onChange={(e) => update({ azure_region: e.target.value })}
        />
      )}
      {libre && (
        <input
          type="text"
          spellCheck={false}
          autoComplete="off"
          className="settings-wide-input"
          placeholder="http://localhost:5000"
          aria-label="LibreTranslate URL"
          value={settings.libre_url}
          onChange={(e) => update({ libre_url: e.target.value })}
        />
      )}
      <div className="settings-inline">
        <input
          type="password"
          autoComplete="off"
          spellCheck={false}
          className="settings-key-input"
          aria-label="API key"
          placeholder={t(
            keyStored
              ? "settings.translate.keySavedPlaceholder"
              : libre
                ? "settings.translate.keyOptionalPlaceholder"
                : "settings.translate.keyPlaceholder",
          )}
          value={keyInput}
          onChange={(e) => setKeyInput(e.target.value)}
        />
        <button type="button" {...gated("set_translate_key", { disabled: keyBusy || keyInput === "" })} onClick={() => void saveKey()}>
          {t("common.save")}
        </button>
        <button type="button" {...gated("test_translate_key", { disabled: keyBusy || (!libre && !keyStored) })} onClick={() => void testKey()}>
          {t("settings.translate.test")}
        </button>
        <button type="button" {...gated("set_translate_key", { disabled: keyBusy || !keyStored })} onClick={() => void deleteKey()}>
          {t("common.delete")}
        </button>
      </div>
      <p className="settings-key-status">
        <span className={keyStored ? "is-accent" : "muted"}>
          {t(
            keyStored
              ? "settings.translate.keySet"
              : libre
                ? "settings.translate.keyUnsetOptional"
                : "settings.translate.keyUnset",
          )}
        </span>
        {keyMessage && <span className="muted"> {keyMessage}</span>}
      </p>
      {shownUsage && (
        <div className="settings-usage">
          <b>{t("settings.translate.usage")}</b> <span>{shownUsage.text}</span>
          {shownUsage.percent !== null && (
            <div className="settings-usage-track">
              <div
                className={`settings-usage-fill ${shownUsage.percent >= 90 ? "is-danger" : ""}`}
                style={{ width: `${Math.min(100, shownUsage.percent)}%` }}
              />
            </div>
          )}
          <p className="muted settings-note">
            {t("settings.translate.usageNote1")}
            <b>{t("settings.translate.usageNote2")}</b>
            {t("settings.translate.usageNote3")}
          </p>
        </div>
      )}
      <div className="settings-inline">
        <span>{t("settings.translate.targetLabel")}</span>
        <Select
          label={t("settings.translate.targetLabel")}
          minWidth={160}
          choices={TARGETS.map((l) => ({ value: l.value, label: t(l.label) }))}
          value={settings.translate_target_lang}
          onSelect={(v) => update({ translate_target_lang: v })}
        />
      </div>
      <p className="muted settings-note">{t("settings.translate.targetNote")}</p>
    </Card>
  );
}

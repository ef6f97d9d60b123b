// Where captures go and what they are called: the save folder and its two
// extra slots, the file-name pattern editor, the image format, and the
// editor's copy-on-save preference.
import { useEffect, useState } from "react";
import { dialogService } from "../../shell/bridge";
import type { AppSettings } from "../../shell/commands";
import { useT, type TranslationKey } from "../../shell/i18n";
import { Card, Chips, SwitchRow, confirmDestructive, type CardProps } from "../controls";
import {
  TOKENS,
  appendToken,
  cleanCustomText,
  expandPattern,
  parsePattern,
  previewExtension,
  removeToken,
  shortenPath,
  type Token,
} from "../fileName";

/** The folder dialog, opened at `start` (the folder shown now) when there is one. */
async function pickFolder(start: string | null): Promise<string | null> {
  const chosen = await dialogService
    .open({ directory: true, multiple: false, ...(start ? { defaultPath: start } : {}) })
    .catch(() => null);
  return (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
}

const SLOT_KEYS = { 2: "save_dir_2", 3: "save_dir_3" } as const;

export function SaveFolderCard({ settings, update }: CardProps) {
  const t = useT();
  const main = settings.save_dir;
  const reset = async () => {
    const ok = await confirmDestructive(
      t("settings.saveDir.resetConfirm.title"),
      t("settings.saveDir.resetConfirm.body"),
      t("common.resetConfirmOk"),
    );
    if (ok) update({ save_dir: null });
  };
  return (
    <Card tab="capture" title={t("settings.saveDir.title")}>
      <div className="settings-inline">
        <input
          type="text"
          readOnly
          className="settings-path"
          aria-label={t("settings.saveDir.title")}
          value={main === null ? t("settings.saveDir.defaultLabel") : shortenPath(main)}
          title={main ?? t("settings.saveDir.defaultLabel")}
        />
        <button
          type="button"
          onClick={() => void pickFolder(main).then((path) => path && update({ save_dir: path }))}
        >
          {t("settings.saveDir.pick")}
        </button>
        <button type="button" disabled={main === null} onClick={() => void reset()}>
          {t("common.reset")}
        </button>
      </div>
      <p className="muted settings-note">{t("settings.saveDir.slotsHint")}</p>
      {([2, 3] as const).map((n) => {
        const key = SLOT_KEYS[n];
        const path = settings[key];
        const label = t("settings.saveDir.slot", { n });
        return (
          <div key={n} className="settings-inline" data-slot={n}>
            <span className="settings-slot-label">{label}</span>
            <input
              type="text"
              readOnly
              className="settings-path"
              aria-label={label}
              value={path ? shortenPath(path) : t("settings.saveDir.unset")}
              title={path ?? t("settings.saveDir.unsetTitle")}
            />
            <button type="button" onClick={() => void pickFolder(path ?? main).then((p) => p && update({ [key]: p }))}>
              {t("settings.saveDir.pick")}
            </button>
            <button
              type="button"
              disabled={!path}
              onClick={() =>
                update({ [key]: null, ...(settings.save_slot === n ? { save_slot: 1 } : {}) } as Partial<AppSettings>)
              }
            >
              {t("settings.saveDir.clearSlot")}
            </button>
          </div>
        );
      })}
    </Card>
  );
}

const TOKEN_LABELS: Record<Token, { label: TranslationKey; sample: string }> = {
  "%Y": { label: "settings.fileName.token.year", sample: "2026" },
  "%m": { label: "settings.fileName.token.month", sample: "06" },
  "%d": { label: "settings.fileName.token.day", sample: "09" },
  "%H": { label: "settings.fileName.token.hour", sample: "22" },
  "%M": { label: "settings.fileName.token.minute", sample: "45" },
  "%S": { label: "settings.fileName.token.second", sample: "30" },
  "%n": { label: "settings.fileName.token.seq", sample: "01" },
};

const PRESETS: readonly { pattern: string; label: TranslationKey }[] = [
  { pattern: "%Y-%m-%d_%H-%M-%S", label: "settings.fileName.preset.dateTime" },
  { pattern: "Screenshot_%n", label: "settings.fileName.preset.seq" },
  { pattern: "%Y-%m-%d_%n", label: "settings.fileName.preset.dateSeq" },
  { pattern: "%Y-%m-%d", label: "settings.fileName.preset.dateOnly" },
  { pattern: "%Y%m%d_%H%M%S", label: "settings.fileName.preset.compact" },
  { pattern: "screenshot_%Y-%m-%d_%H-%M-%S", label: "settings.fileName.preset.prefixed" },
];

function useNow(intervalMs: number): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), intervalMs);
    return () => clearInterval(id);
  }, [intervalMs]);
  return now;
}

export function FileNameCard({ settings, update }: CardProps) {
  const t = useT();
  const now = useNow(1000);
  const [customText, setCustomText] = useState("");
  const pattern = settings.file_name_pattern ?? "";
  const setPattern = (next: string) => update({ file_name_pattern: next });
  const parts = parsePattern(pattern);
  const extension = previewExtension(settings.image_format ?? "");
  const preview = expandPattern(pattern, now);
  const addCustom = () => {
    const clean = cleanCustomText(customText);
    if (clean === "") return;
    setPattern(pattern + clean);
    setCustomText("");
  };
  let tokenIndex = -1;
  return (
    <Card tab="capture" title={t("settings.fileName.title")}>
      <p className="settings-preview" aria-live="polite">
        {t("settings.fileName.previewLabel")}{" "}
        <code>{preview === "" ? t("settings.fileName.previewEmpty") : `${preview}.${extension}`}</code>
      </p>
      <div className="settings-parts" role="list" aria-label={t("settings.fileName.partsAria")}>
        {parts.length === 0 && <span className="muted">{t("settings.fileName.partsEmpty")}</span>}
        {parts.map((part, i) => {
          if (part.kind === "separator") {
            return (
              <span key={i} role="listitem" className="settings-part-sep">
                {part.value}
              </span>
            );
          }
          const index = ++tokenIndex;
          const label = t(TOKEN_LABELS[part.value].label);
          return (
            <span key={i} role="listitem" className="settings-part-chip">
              {label}
              <button
                type="button"
                title={t("settings.fileName.removePart", { label })}
                aria-label={t("settings.fileName.removePart", { label })}
                onClick={() => setPattern(removeToken(pattern, index))}
              >
                ×
              </button>
            </span>
          );
        })}
        {tokenIndex >= 0 && (
          <button type="button" className="link-button" onClick={() => setPattern("")}>
            {t("settings.fileName.clearAll")}
          </button>
        )}
      </div>
      <div className="settings-chips">
        {TOKENS.map((token) => {
          const label = t(TOKEN_LABELS[token].label);
          return (
            <button
              key={token}
              type="button"
              className="settings-chip"
              title={t("settings.fileName.addToken", { label, sample: TOKEN_LABELS[token].sample })}
              onClick={() => setPattern(appendToken(pattern, token))}
            >
              ＋ {label}
            </button>
          );
        })}
      </div>
      <div className="settings-inline">
        <input
          type="text"
          spellCheck={false}
          value={customText}
          placeholder={t("settings.fileName.customPlaceholder")}
          aria-label={t("settings.fileName.customPlaceholder")}
          onChange={(e) => setCustomText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") addCustom();
          }}
        />
        <button type="button" disabled={customText.trim() === ""} onClick={addCustom}>
          {t("common.add")}
        </button>
      </div>
      {pattern.includes("%n") && <p className="muted settings-note">{t("settings.fileName.seqNote")}</p>}
      <details className="settings-presets">
        <summary>{t("settings.fileName.presets")}</summary>
        {PRESETS.map((preset) => (
          <button key={preset.pattern} type="button" className="settings-preset" onClick={() => setPattern(preset.pattern)}>
            <span>{t(preset.label)}</span>
            <code>
              {expandPattern(preset.pattern, now)}.{extension}
            </code>
          </button>
        ))}
      </details>
    </Card>
  );
}

const FORMATS: readonly { value: string; label: string; hint: TranslationKey }[] = [
  { value: "jpg", label: "JPG", hint: "settings.format.jpg" },
  { value: "png", label: "PNG", hint: "settings.format.png" },
  { value: "webp", label: "WebP", hint: "settings.format.webp" },
  { value: "bmp", label: "BMP", hint: "settings.format.bmp" },
  { value: "gif", label: "GIF", hint: "settings.format.gif" },
  { value: "tiff", label: "TIFF", hint: "settings.format.tiff" },
];

export function FormatCard({ settings, update }: CardProps) {
  const t = useT();
  const hint = FORMATS.find((f) => f.value === settings.image_format)?.hint;
  return (
    <Card tab="capture" title={t("settings.format.title")}>
      <Chips
        choices={FORMATS.map((f) => ({ value: f.value, label: f.label }))}
        value={settings.image_format}
        onSelect={(v) => update({ image_format: v })}
      />
      {hint && <p className="muted settings-note">{t(hint)}</p>}
    </Card>
  );
}

const COPY_ON_SAVE_KEY = "ov.editor.copyOnSave";

/** A page preference the image editor reads when it saves; not part of the record. */
export function EditorSaveCard() {
  const t = useT();
  const [on, setOn] = useState(() => {
    try {
      return localStorage.getItem(COPY_ON_SAVE_KEY) === "1";
    } catch {
      return false;
    }
  });
  return (
    <Card tab="capture" title={t("settings.editorSave.title")}>
      <SwitchRow
        title={t("settings.editorSave.copyOnSave")}
        desc={t("settings.editorSave.copyOnSaveDesc")}
        checked={on}
        onChange={(next) => {
          setOn(next);
          try {
            localStorage.setItem(COPY_ON_SAVE_KEY, next ? "1" : "0");
          } catch {
            // Kept for this session only.
          }
        }}
      />
    </Card>
  );
}

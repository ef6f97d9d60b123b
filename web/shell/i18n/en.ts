// The English catalogue: the same keys as the Japanese one.
import app from "./en/app";
import common from "./en/common";
import editor from "./en/editor";
import misc from "./en/misc";
import capture from "./en/capture";
import settings from "./en/settings";
import ui from "./en/ui";
import type { TranslationKey } from "./ja";

export const en: Record<TranslationKey, string> = { ...common, ...app, ...ui, ...editor, ...misc, ...settings, ...capture };

// The English catalogue: the same keys as the Japanese one.
import app from "./en/app";
import batch from "./en/batch";
import capture from "./en/capture";
import clipboard from "./en/clipboard";
import combine from "./en/combine";
import dock from "./en/dock";
import docgen from "./en/docgen";
import common from "./en/common";
import editor from "./en/editor";
import library from "./en/library";
import misc from "./en/misc";
import rename from "./en/rename";
import settings from "./en/settings";
import sync from "./en/sync";
import ui from "./en/ui";
import templates from "./en/templates";
import workspace from "./en/workspace";
import type { TranslationKey } from "./ja";

export const en: Record<TranslationKey, string> = { ...common, ...app, ...ui, ...editor, ...misc, ...settings, ...capture, ...library, ...rename, ...workspace, ...batch, ...combine, ...clipboard, ...dock, ...docgen, ...templates, ...sync };

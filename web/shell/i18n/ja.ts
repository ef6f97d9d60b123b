// The Japanese catalogue: the base language, whose keys type every lookup.
// Each namespace lives in its own file; a feature adds its namespace here and
// in en.ts.
import app from "./ja/app";
import batch from "./ja/batch";
import capture from "./ja/capture";
import clipboard from "./ja/clipboard";
import combine from "./ja/combine";
import dock from "./ja/dock";
import docgen from "./ja/docgen";
import common from "./ja/common";
import editor from "./ja/editor";
import library from "./ja/library";
import misc from "./ja/misc";
import rename from "./ja/rename";
import settings from "./ja/settings";
import sync from "./ja/sync";
import ui from "./ja/ui";
import templates from "./ja/templates";
import workspace from "./ja/workspace";

export const ja = { ...common, ...app, ...ui, ...editor, ...misc, ...settings, ...capture, ...library, ...rename, ...workspace, ...batch, ...combine, ...clipboard, ...dock, ...docgen, ...templates, ...sync };

export type TranslationKey = keyof typeof ja;

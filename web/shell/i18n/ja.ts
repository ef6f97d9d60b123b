// The Japanese catalogue: the base language, whose keys type every lookup.
// Each namespace lives in its own file; a feature adds its namespace here and
// in en.ts.
import app from "./ja/app";
import common from "./ja/common";
import editor from "./ja/editor";
import misc from "./ja/misc";
import capture from "./ja/capture";
import settings from "./ja/settings";
import ui from "./ja/ui";

export const ja = { ...common, ...app, ...ui, ...editor, ...misc, ...settings, ...capture };

export type TranslationKey = keyof typeof ja;

// The catalogue's words for the dispatcher's refusals, installed into the bridge.
import { setRefusalWords, type RefusalMeaning } from "./bridge";
import { translateKey, type TranslationKey } from "./i18n";

const keys: Record<RefusalMeaning, TranslationKey> = {
  notInThisVersion: "common.error.notInThisVersion",
  internal: "common.error.internal",
};

export function installRefusalWords(): void {
  setRefusalWords((meaning) => translateKey(keys[meaning]));
}

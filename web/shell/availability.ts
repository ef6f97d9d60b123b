// Which back-end calls answer with more than "not available yet". The lists
// are generated from the back end's sources at every page build (the
// commands no module fills, the shell services registered without bodies), so
// a control turns on by itself once its command's owner lands. A control that
// needs an unbuilt call is shown disabled, with a tooltip that says so.
import { pendingServices, unbuiltCommands, type CommandName } from "./commands";
import { translateKey } from "./i18n";

/** A command of the table, or a shell service call "plugin:<service>|<command>". */
export type BackEndCall = CommandName | `plugin:${string}|${string}`;

const unbuilt = new Set<string>(unbuiltCommands);
const pending = new Set<string>(pendingServices);
// Calls a page test answers itself, and calls it treats as unbuilt to see
// the controls that need them turned off (see fakeBridge.ts).
const answeredInTest = new Set<string>();
const unbuiltInTest = new Set<string>();

function serviceOf(call: string): string | null {
  const m = /^plugin:([^|]+)\|/.exec(call);
  return m ? m[1] : null;
}

/** True when the back end has a body for `call`. */
export function isAvailable(call: BackEndCall): boolean {
  if (answeredInTest.has(call)) return true;
  if (unbuiltInTest.has(call)) return false;
  const service = serviceOf(call);
  return service === null ? !unbuilt.has(call) : !pending.has(service);
}

/** True when every one of `calls` has a body. */
export function allAvailable(calls: BackEndCall | readonly BackEndCall[]): boolean {
  return (typeof calls === "string" ? [calls] : calls).every(isAvailable);
}

export type GatedProps = { disabled: boolean; title: string | undefined };

/**
 * The `disabled` and `title` of a control that runs `calls`: its own when they
 * are all built, else disabled with the not-available tooltip.
 */
export function gated(
  calls: BackEndCall | readonly BackEndCall[],
  own: { disabled?: boolean; title?: string } = {},
): GatedProps {
  if (allAvailable(calls)) return { disabled: own.disabled ?? false, title: own.title };
  return { disabled: true, title: translateKey("common.notAvailable") };
}

/** For the fake bridge: a call the test answers counts as built. */
export function answerInTest(call: string): void {
  answeredInTest.add(call);
  unbuiltInTest.delete(call);
}

/** For the fake bridge: a built call the test treats as unbuilt until it answers it. */
export function unbuiltInTestUntilAnswered(call: string): void {
  answeredInTest.delete(call);
  unbuiltInTest.add(call);
}

/** For the fake bridge: back to what the build found. */
export function forgetTestAnswers(): void {
  answeredInTest.clear();
  unbuiltInTest.clear();
}

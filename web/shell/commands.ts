// Types of the command table for the bridge and the pages. The table itself is
// src/commands/command_table.txt; commands.generated.ts is made from it before
// every page build, so a page that sends a renamed key no longer compiles.
import type { CommandArgs, CommandName, CommandResults } from "./commands.generated";

export type { CommandArgs, CommandName, CommandResults, EventName, EventPayloads } from "./commands.generated";
export { commandKinds, pendingServices, unbuiltCommands } from "./commands.generated";
export type * from "./commands.generated";

/** The payload of a call: may be left out when every key is optional. */
export type InvokeArgs<K extends CommandName> =
  {} extends CommandArgs[K] ? [args?: CommandArgs[K]] : [args: CommandArgs[K]];

/** The commands a page may call without any payload key. */
export type CommandWithoutArgs = { [K in CommandName]: {} extends CommandArgs[K] ? K : never }[CommandName];

/** What a call resolves with. */
export type InvokeResult<K extends CommandName> = CommandResults[K];

/** The shape of a typed invoke over any transport. */
export type TypedInvoke = <K extends CommandName>(
  name: K,
  ...args: InvokeArgs<K>
) => Promise<InvokeResult<K>>;

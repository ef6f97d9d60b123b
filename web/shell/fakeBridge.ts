// A stand-in back end for page tests: commands answered by handlers the test
// gives, every call recorded, and back-end events sent to the page's
// `listen` subscribers. The page code under test uses the real bridge.

import { answerInTest, forgetTestAnswers, unbuiltInTestUntilAnswered } from "./availability";
import { dropSubscribers, setTransport } from "./bridge";
import type { CommandArgs, CommandName, EventName, InvokeResult } from "./commands";
import { installRefusalWords } from "./refusalWords";

// A handler takes the command's payload keys and answers its result type, as
// the back end's body does.
export type FakeHandler<K extends CommandName> = (
  args: CommandArgs[K],
) => InvokeResult<K> | Promise<InvokeResult<K>>;

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeBridge {
  // Answers `command` with the handler's value (or its promise); a thrown
  // Error or string rejects the page's call with that text. A command the
  // test answers counts as built, so its controls are enabled.
  handle<K extends CommandName>(command: K, handler: FakeHandler<K>): void;
  // The same for the shell's service commands ("plugin:window|minimize", ...),
  // which are not rows of the command table.
  handleService(command: `plugin:${string}`, handler: Handler): void;
  // Answers the open-file dialogs with `paths` handed over under `token`
  // (each call of `paths` when it is a function; null: cancelled).
  chooseFiles(paths: string[] | null | (() => string[] | null), token?: string): void;
  // Answers the save dialogs with `path` and the token of writing it (null: cancelled).
  chooseSaveTarget(path: string | null, token?: string): void;
  // Writes `message` to the channel a call passed as `channelArg` (its
  // "__CHANNEL__:<id>" form), as the back end writes to a page's channel.
  sendToChannel(channelArg: unknown, message: unknown): void;
  /** Treats these calls as unbuilt until the test answers them. */
  unbuilt(...calls: string[]): void;
  // Calls made so far, oldest first.
  readonly calls: FakeCall[];
  // The texts of the message boxes the page asked for, oldest first.
  messages(): string[];
  // Sends a back-end event to the page's subscribers.
  // The payload is loose on purpose: tests also send what a faulty sender would.
  emit(event: EventName, payload?: unknown): void;
  // Puts the real transport detection back.
  uninstall(): void;
}

interface BridgeWindow {
  __ORVANE_BRIDGE__?: { dispatch(event: string, payloadJson: string): void; channel(id: number, messageJson: string): void };
}

export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const calls: FakeCall[] = [];
  const page = globalThis as unknown as BridgeWindow;

  installRefusalWords();
  setTransport({
    async call(command, argsJson) {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      calls.push({ command, args });
      if (command === "plugin:event|emit") {
        page.__ORVANE_BRIDGE__?.dispatch(String(args.event), JSON.stringify(args.payload ?? null));
        return "null";
      }
      const handler = handlers.get(command);
      if (!handler) throw `no fake handler for ${command}`;
      try {
        const value = await handler(args);
        return JSON.stringify(value ?? null);
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      }
    },
  });

  return {
    handle(command, handler) {
      handlers.set(command, handler as Handler);
      answerInTest(command);
    },
    handleService(command, handler) {
      handlers.set(command, handler);
      answerInTest(command);
    },
    chooseFiles(paths, token = "chosen-token") {
      this.handleService("plugin:dialog|open", () => {
        const chosen = typeof paths === "function" ? paths() : paths;
        return chosen && { paths: chosen, token };
      });
    },
    chooseSaveTarget(path, token = "save-token") {
      this.handleService("plugin:dialog|save", () => path && { path, token });
    },
    sendToChannel(channelArg, message) {
      const id = Number(String(channelArg).replace("__CHANNEL__:", ""));
      page.__ORVANE_BRIDGE__?.channel(id, JSON.stringify(message));
    },
    unbuilt(...unbuiltCalls) {
      for (const call of unbuiltCalls) unbuiltInTestUntilAnswered(call);
    },
    calls,
    messages: () => calls.filter((c) => c.command === "plugin:dialog|message").map((c) => String(c.args.message)),
    emit(event, payload = null) {
      page.__ORVANE_BRIDGE__?.dispatch(event, JSON.stringify(payload));
    },
    uninstall() {
      setTransport(undefined);
      forgetTestAnswers();
    },
  };
}

// What a newly loaded page starts from: the real transport detection, no
// answered calls, and nobody subscribed to the back end's events.
export function resetPageBridge(): void {
  setTransport(undefined);
  forgetTestAnswers();
  dropSubscribers();
}

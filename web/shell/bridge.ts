// The pages' one way to the back end: command calls (`invoke`), back-end
// events (`listen`), page events (`emit`, `emitTo`), local-file URLs and thin
// wrappers over the shell's service commands. Nothing else in web/ talks to
// the WebKit message handlers.
//
// Three transports carry the calls: the WebKit message handler in the app's
// windows; the loopback test transport when the page was opened with
// "?transport=<token>" (browser tests); and a fake installed by tests
// (fakeBridge.ts).

import type { CommandName, EventName, EventPayloads, InvokeArgs, InvokeResult } from "./commands";

export type Unlisten = () => void;

export interface BridgeTransport {
  // Resolves with the result as JSON text; rejects with the error text.
  call(command: string, argsJson: string): Promise<string>;
}

type Listener = (payload: unknown) => void;

const listeners = new Map<string, Set<Listener>>();
let transport: BridgeTransport | undefined;

interface WebKitIpc {
  postMessage(message: { cmd: string; args: string }): Promise<unknown>;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: { ipc?: WebKitIpc } };
  __ORVANE_LABEL__?: string;
  __ORVANE_BRIDGE__?: {
    dispatch(event: string, payloadJson: string): void;
    channel(id: number, messageJson: string): void;
  };
}

const page = globalThis as unknown as BridgeWindow;

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Hands one back-end event to the page's subscribers. A payload that is not
// JSON reaches nobody.
function dispatch(event: string, payloadJson: string): void {
  const subscribers = listeners.get(event);
  if (!subscribers || subscribers.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    return;
  }
  for (const listener of [...subscribers]) {
    try {
      listener(payload);
    } catch (error) {
      // One failing subscriber must not keep the event from the others; the
      // page's error handling still hears of it.
      if (typeof reportError === "function") reportError(error);
      else console.error(error);
    }
  }
}

const channels = new Map<number, Listener>();
// Ids start at a random point, so a message meant for a page that went away
// cannot reach a channel of the page that replaced it.
let nextChannelId = Math.floor(Math.random() * 2 ** 32) + 1;

// A stream of messages from the back end for one command call: pass the
// channel among the command's arguments, and its messages reach `onmessage`
// in the order the back end sent them.
export class Channel<T = unknown> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    channels.set(this.id, (message) => this.onmessage(message as T));
  }

  // Later messages are dropped.
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

// Hands one back-end message to its channel. A message that is not JSON, or
// for a closed channel, reaches nobody.
function deliverToChannel(id: number, messageJson: string): void {
  const receiver = channels.get(id);
  if (!receiver) return;
  let message: unknown;
  try {
    message = JSON.parse(messageJson);
  } catch {
    return;
  }
  try {
    receiver(message);
  } catch (error) {
    if (typeof reportError === "function") reportError(error);
    else console.error(error);
  }
}

page.__ORVANE_BRIDGE__ = { dispatch, channel: deliverToChannel };

function webkitTransport(ipc: WebKitIpc): BridgeTransport {
  return {
    async call(command, argsJson) {
      try {
        const reply = await ipc.postMessage({ cmd: command, args: argsJson });
        return String(reply);
      } catch (error) {
        throw errorText(error);
      }
    },
  };
}

const transportParam = "transport";

// One Server-Sent Events frame: a channel message or an event.
function deliverFrame(frame: string): void {
  if (!frame.startsWith("data: ")) return;
  try {
    const data = JSON.parse(frame.slice(6)) as { event?: string; channel?: number; payload: string };
    if (data.channel !== undefined) deliverToChannel(data.channel, data.payload);
    else if (data.event !== undefined) dispatch(data.event, data.payload);
  } catch {
    // a malformed frame carries no event
  }
}

// The event stream, read frame by frame from a fetch: the transport takes the
// token from a header only, which an EventSource cannot send.
async function readEventStream(headers: Record<string, string>): Promise<void> {
  const response = await fetch("/events", { headers });
  if (!response.ok || !response.body) return;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    text += decoder.decode(value, { stream: true });
    let end;
    while ((end = text.indexOf("\n\n")) >= 0) {
      deliverFrame(text.slice(0, end));
      text = text.slice(end + 2);
    }
  }
}

function loopbackTransport(token: string, label: string): BridgeTransport {
  const identity = { Authorization: `Bearer ${token}`, "X-Orvane-Label": label };
  void readEventStream(identity).catch(() => {});
  return {
    async call(command, argsJson) {
      const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { ...identity, "Content-Type": "application/json" },
        body: argsJson,
      });
      const text = await response.text();
      if (!response.ok) throw text;
      return text;
    },
  };
}

function detectTransport(): BridgeTransport {
  const ipc = page.webkit?.messageHandlers?.ipc;
  if (ipc) return webkitTransport(ipc);
  const token = typeof location !== "undefined" ? new URLSearchParams(location.search).get(transportParam) : null;
  if (token) return loopbackTransport(token, currentWindowLabel());
  return {
    call: () => Promise.reject("no back end: the page runs outside the app"),
  };
}

// Replaces the transport (tests); `undefined` detects it again on next use.
export function setTransport(next: BridgeTransport | undefined): void {
  transport = next;
}

// Drops every subscriber, open channel and hand-over (tests, which load many
// pages into one module world: a page that has gone hears nothing of the next
// one).
export function dropSubscribers(): void {
  listeners.clear();
  channels.clear();
  forgetHandOvers();
}

function activeTransport(): BridgeTransport {
  transport ??= detectTransport();
  return transport;
}

// The label of this page's window ("main", "pin_3", ...).
export function currentWindowLabel(): string {
  if (page.__ORVANE_LABEL__) return page.__ORVANE_LABEL__;
  if (typeof location !== "undefined") {
    const label = new URLSearchParams(location.search).get("label");
    if (label) return label;
  }
  return "main";
}

// The dispatcher's own refusals name the command they refused; a user is told
// what it means instead, and the page-error log keeps the words. The page
// installs the words from its catalogue (`setRefusalWords`, done at boot), so
// the bridge itself loads without the catalogues.
export type RefusalMeaning = "notInThisVersion" | "internal";
const dispatcherRefusals: readonly [RegExp, RefusalMeaning][] = [
  [/not available yet/, "notInThisVersion"],
  [/^(Command \S+ not found|unknown command \S+)$/, "notInThisVersion"],
  [/^invalid args (`[^`]*` )?for command `/, "internal"],
  [/^Command \S+ not allowed by ACL$/, "internal"],
  [/^command \S+ failed: internal error$/, "internal"],
  [/^command ended without an answer$/, "internal"],
];
let refusalWords: ((meaning: RefusalMeaning) => string) | null = null;

/** Installs what a user reads for each of the dispatcher's refusals. */
export function setRefusalWords(words: (meaning: RefusalMeaning) => string): void {
  refusalWords = words;
}

/** What a page shows for a back end's refusal: its text, unless it is the dispatcher's. */
export function shownRefusal(text: string): string {
  const row = dispatcherRefusals.find(([pattern]) => pattern.test(text));
  return row && refusalWords ? refusalWords(row[1]) : text;
}

// Any call by name, for the shell's service commands, which are not rows of
// the command table.
async function call<T>(command: string, args: object = {}): Promise<T> {
  let text: string;
  try {
    text = await activeTransport().call(command, JSON.stringify(args));
  } catch (error) {
    const raw = errorText(error);
    const shown = shownRefusal(raw);
    if (shown !== raw && command !== "log_frontend_error") {
      const report = { windowLabel: currentWindowLabel(), kind: "command-refused", message: `${command}: ${raw}` };
      activeTransport()
        .call("log_frontend_error", JSON.stringify(report))
        .catch(() => {});
    }
    throw shown;
  }
  return JSON.parse(text) as T;
}

// Calls a back-end command of the table, with its keys and result typed from
// the table. Resolves with its result; rejects with the back end's error text
// (a string), unchanged.
export function invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<InvokeResult<K>> {
  return call<InvokeResult<K>>(command, args[0] ?? {});
}

// Subscribes to a back-end event of the table, its payload typed from there;
// returns the function that ends the subscription.
export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten {
  // The loopback transport opens its event stream when first used.
  activeTransport();
  const subscribers = listeners.get(event) ?? new Set<Listener>();
  listeners.set(event, subscribers);
  const listener = handler as Listener;
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

// Sends an event to every window's subscribers.
export function emit(event: string, payload: unknown = null): Promise<void> {
  return call<null>("plugin:event|emit", { event, payload }).then(() => undefined);
}

// Sends an event to the subscribers of one window.
export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  return call<null>("plugin:event|emit_to", { target, event, payload }).then(() => undefined);
}

// The URL a page loads a file on disk by (video, print page). The back end
// serves only the folders it opened to the pages.
export function convertFileSrc(path: string): string {
  const encoded = path
    .split("/")
    .map((segment) => encodeURIComponent(segment))
    .join("/");
  return `orvane-file://localhost${encoded}`;
}

// The URL a video element plays a file on disk by: the back end's loopback
// media server, which answers the same folders as convertFileSrc with the
// byte ranges the player seeks by (the player cannot read the app's own
// schemes). convertFileSrc's URL where the page runs without it.
export function mediaFileSrc(path: string): string {
  const base = (window as { __ORVANE_MEDIA__?: unknown }).__ORVANE_MEDIA__;
  if (typeof base !== "string" || base === "") return convertFileSrc(path);
  return base + path.split("/").map((segment) => encodeURIComponent(segment)).join("/");
}

function service<T = unknown>(name: string, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>(`plugin:${name}|${command}`, args);
}

// The calling window, or the window labelled `label`.
export const windowService = {
  minimize: (label = currentWindowLabel()) => service<null>("window", "minimize", { label }),
  toggleMaximize: (label = currentWindowLabel()) => service<null>("window", "toggle_maximize", { label }),
  close: (label = currentWindowLabel()) => service<null>("window", "close", { label }),
  startDragging: (label = currentWindowLabel()) => service<null>("window", "start_dragging", { label }),
  isMaximized: (label = currentWindowLabel()) => service<boolean>("window", "is_maximized", { label }),
};

// The files and folders the user handed to this page in this run (dropped on
// the window or chosen in a file dialog), each with the token the back end
// gave its hand-over. A command that takes a path from outside the library
// wants that token back: pass `handOverToken(path)` or `handOverTokens(paths)`.
// A folder's token also serves what lies below it.

/** The data type of a drop event that carries its hand-over's token. */
export const HAND_OVER_TYPE = "application/x-orvane-hand-over";

/** The most paths remembered; the oldest are forgotten first. */
export const HAND_OVER_PATHS_KEPT = 4096;

const handedTokens = new Map<string, string>();

/** Notes that `paths` were handed over under `token` (nothing for an empty token). */
export function rememberHandOver(paths: readonly string[], token: string | null | undefined): void {
  if (!token) return;
  for (const path of paths) {
    handedTokens.delete(path);
    handedTokens.set(path, token);
  }
  for (const oldest of handedTokens.keys()) {
    if (handedTokens.size <= HAND_OVER_PATHS_KEPT) break;
    handedTokens.delete(oldest);
  }
}

/** The token `path` was handed over under, or that of a folder above it. */
export function handOverToken(path: string): string | undefined {
  let at = path;
  for (;;) {
    const token = handedTokens.get(at);
    if (token !== undefined) return token;
    const slash = at.lastIndexOf("/");
    if (slash < 0 || at === "/") return undefined;
    at = slash === 0 ? "/" : at.slice(0, slash);
  }
}

/** The tokens of every hand-over `paths` came from, each once. */
export function handOverTokens(paths: readonly string[]): string[] {
  const found = new Set<string>();
  for (const path of paths) {
    const token = handOverToken(path);
    if (token !== undefined) found.add(token);
  }
  return [...found];
}

/** Forgets every hand-over (tests, which load many pages into one module world). */
export function forgetHandOvers(): void {
  handedTokens.clear();
  saveTokens.clear();
}

// The paths chosen in save dialogs, each with the token of writing it.
const saveTokens = new Map<string, string>();

/** The token the save dialog gave for writing `path`, if it chose it. */
export function saveTargetToken(path: string): string | undefined {
  return saveTokens.get(path);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  directory?: boolean;
  multiple?: boolean;
}

export const dialogService = {
  // Resolves true when the user pressed the OK button.
  message: (message: string, options: MessageOptions = {}) =>
    service<boolean>("dialog", "message", { message, ...options }),
  // Resolves with the chosen path (an array of them when `multiple`), or null
  // when cancelled. The choice is remembered as handed over (above).
  open: async (options: FileDialogOptions = {}): Promise<string | string[] | null> => {
    const chosen = await service<{ paths: string[]; token: string } | null>("dialog", "open", { options });
    if (!chosen || chosen.paths.length === 0) return null;
    rememberHandOver(chosen.paths, chosen.token);
    return options.multiple ? chosen.paths : chosen.paths[0];
  },
  // Resolves with the chosen path, or null when cancelled. Commands that
  // write there want the save's token back: `saveTargetToken(path)`.
  save: async (options: FileDialogOptions = {}): Promise<string | null> => {
    const chosen = await service<{ path: string; token: string } | null>("dialog", "save", { options });
    if (!chosen) return null;
    if (chosen.token) saveTokens.set(chosen.path, chosen.token);
    return chosen.path;
  },
};

export const openerService = {
  openUrl: (url: string) => service<null>("opener", "open_url", { url }),
  revealItemInDir: (path: string) =>
    service<null>("opener", "reveal_item_in_dir", { path, token: handOverToken(path) ?? null }),
};

export interface NotificationOptions {
  title: string;
  body?: string;
}

export const notificationService = {
  isPermissionGranted: () => service<boolean>("notification", "is_permission_granted"),
  requestPermission: () => service<"granted" | "denied" | "default">("notification", "request_permission"),
  notify: (options: NotificationOptions) => service<null>("notification", "notify", { options }),
};

export const processService = {
  restart: () => service<null>("process", "restart"),
};

export interface DragOptions {
  item: string[]; // absolute paths of the files dragged out
  icon?: string; // path of the drag image
}

export const dragService = {
  // How the drag ended and where the pointer was; null when no drag started.
  startDrag: (options: DragOptions) =>
    service<{ result: "dropped" | "cancelled"; position: { x: number; y: number } } | null>("drag", "start_drag", {
      ...options,
    }),
};

export interface UpdateInfo {
  version: string;
  body?: string;
  date?: string;
}

/** A download's steps: "Started" once (its size, 0 when unknown), "Progress" per chunk, "Finished" at the end. */
export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const updaterService = {
  // Resolves with the available update, or null when this version is current.
  check: (headers: Record<string, string> = {}) => service<UpdateInfo | null>("updater", "check", { headers }),
  // Installs what the last check found; its steps reach `onEvent`.
  downloadAndInstall: (onEvent: Channel<UpdateDownloadEvent>) =>
    service<null>("updater", "download_and_install", { onEvent }),
};

// The crash guard every page installs first: uncaught errors and rejections of
// the page go to the back end's page-error log, at most 30 per page load.
import { invoke } from "./bridge";
import type { CommandArgs } from "./commands";

export type ReportKind = "window-error" | "unhandled-rejection" | "react-crash";

export const REPORT_LIMIT = 30;
export const MESSAGE_LIMIT = 4000;

type Send = (cmd: "log_frontend_error", args: CommandArgs["log_frontend_error"]) => Promise<unknown>;
type ErrorTarget = Pick<Window, "addEventListener" | "removeEventListener">;

export type CrashGuard = {
  /** Names the page's window label and starts listening; later calls only rename. */
  install(label: string): void;
  /** Sends one report unless the limit is reached; never throws, never waits. */
  report(kind: ReportKind, message: unknown): void;
  /** Stops listening and forgets the label and the count, as a new page load starts. */
  reset(): void;
};

function text(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Objects without a usable conversion (no prototype, a throwing toString).
    return Object.prototype.toString.call(value);
  }
}

/**
 * The first `limit` UTF-16 code units of a text, one fewer when the cut would
 * split a surrogate pair: half a pair is not valid UTF-8, and the back end's
 * decoder would refuse the whole report.
 */
export function cutMessage(message: string, limit = MESSAGE_LIMIT): string {
  if (message.length <= limit) return message;
  const last = message.charCodeAt(limit - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit;
  return message.slice(0, end);
}

export function windowErrorMessage(event: ErrorEvent): string {
  return `${text(event.message)} @ ${event.filename || "?"}:${event.lineno || 0}:${event.colno || 0}`;
}

function messageAndStack(error: unknown): string {
  if (error instanceof Error) return `${error.message} ${error.stack ?? ""}`;
  return text(error);
}

export function rejectionMessage(reason: unknown): string {
  return messageAndStack(reason);
}

export function reactCrashMessage(error: unknown, componentStack?: string | null): string {
  const head = error instanceof Error ? messageAndStack(error) : `${text(error)} `;
  return `${head} componentStack:${componentStack ?? ""}`;
}

export function createCrashGuard(send: Send, target: ErrorTarget): CrashGuard {
  let label = "unknown";
  let reports = 0;
  let listening = false;

  const report = (kind: ReportKind, message: unknown) => {
    if (reports >= REPORT_LIMIT) return;
    reports += 1;
    try {
      const args = { windowLabel: label, kind, message: cutMessage(text(message)) };
      send("log_frontend_error", args).catch(() => {});
    } catch {
      // Reporting must never add an error of its own to the page.
    }
  };

  const onError = (event: ErrorEvent) => report("window-error", windowErrorMessage(event));
  const onRejection = (event: PromiseRejectionEvent) => report("unhandled-rejection", rejectionMessage(event.reason));

  return {
    install(windowLabel) {
      label = windowLabel;
      if (listening) return;
      listening = true;
      target.addEventListener("error", onError);
      target.addEventListener("unhandledrejection", onRejection);
    },
    report,
    reset() {
      target.removeEventListener("error", onError);
      target.removeEventListener("unhandledrejection", onRejection);
      listening = false;
      label = "unknown";
      reports = 0;
    },
  };
}

const pageGuard = createCrashGuard(invoke, window);

/** Called once, by `bootPage`, before anything else of the page runs. */
export function installCrashGuard(label: string): void {
  pageGuard.install(label);
}

/**
 * For page tests, which load many pages into one document: the page's guard
 * back to one never installed.
 */
export function resetCrashGuard(): void {
  pageGuard.reset();
}

export function reportFrontendError(kind: ReportKind, message: unknown): void {
  pageGuard.report(kind, message);
}

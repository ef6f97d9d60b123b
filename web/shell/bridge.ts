// Minimal command bridge until the shell's full bridge lands.
type IpcHandler = { postMessage(message: unknown): Promise<unknown> };

export function invoke(cmd: string, args?: object): Promise<unknown> {
  const handler = (window as unknown as { webkit?: { messageHandlers?: { ipc?: IpcHandler } } }).webkit
    ?.messageHandlers?.ipc;
  if (!handler) return Promise.reject(new Error("no command bridge"));
  return handler.postMessage({ cmd, args: args ?? {} });
}

import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { Channel, convertFileSrc, dialogService, mediaFileSrc, emit, handOverToken, invoke, listen, saveTargetToken, windowService } from "./bridge";
import { installFakeBridge, resetPageBridge, type FakeBridge } from "./fakeBridge";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => fake.uninstall());

test("invoke resolves with the value and rejects with the back end's exact text", async () => {
  fake.handle("greet", (args) => `hello ${args.name}`);
  fake.handle("export_settings", () => {
    throw "disk full: /tmp/x";
  });
  await expect(invoke("greet", { name: "two" })).resolves.toBe("hello two");
  await expect(invoke("export_settings", { path: "/tmp/x" })).rejects.toBe("disk full: /tmp/x");
  expect(fake.calls.map((call) => call.command)).toEqual(["greet", "export_settings"]);
});

test.each([
  ["not available yet: sync_status", "This feature is not part of this version of Orvane."],
  ["Command sync_statuz not found", "This feature is not part of this version of Orvane."],
  ["invalid args `enabled` for command `set_autostart`: invalid type: string \"x\", expected a boolean", "Something went wrong inside Orvane. The details are in its log."],
  ["command library_list failed: internal error", "Something went wrong inside Orvane. The details are in its log."],
  ["command ended without an answer", "Something went wrong inside Orvane. The details are in its log."],
  ["unknown command plugin:window|fly", "This feature is not part of this version of Orvane."],
  ["invalid args for command `plugin:dialog|open`: not a JSON object", "Something went wrong inside Orvane. The details are in its log."],
  ["Command plugin:opener|open_url not allowed by ACL", "Something went wrong inside Orvane. The details are in its log."],
])("the dispatcher's refusal %j reaches the page as what it means, and its words go to the page-error log", async (raw, shown) => {
  fake.handle("sync_status", () => {
    throw raw;
  });
  fake.handle("log_frontend_error", () => null);
  await expect(invoke("sync_status")).rejects.toBe(shown);
  expect(fake.calls.at(-1)).toEqual({
    command: "log_frontend_error",
    args: { windowLabel: "main", kind: "command-refused", message: `sync_status: ${raw}` },
  });
});

test("listen delivers payloads until unlistened, and one failing subscriber spares the rest", () => {
  const seen: unknown[] = [];
  const unlisten = listen("library-changed", (n) => seen.push(n));
  listen("library-changed", () => {
    throw new Error("subscriber fault");
  });
  const reported = vi.fn();
  vi.stubGlobal("reportError", reported);
  fake.emit("library-changed", 1);
  fake.emit("save-slot-changed", 2);
  unlisten();
  fake.emit("library-changed", 3);
  vi.unstubAllGlobals();
  expect(seen).toEqual([1]);
  expect(reported).toHaveBeenCalledTimes(2);
});

test("page events and service wrappers go out as plugin commands", async () => {
  const seen: unknown[] = [];
  listen("navigate-tab", (payload) => seen.push(payload));
  fake.handleService("plugin:window|is_maximized", () => true);
  await emit("navigate-tab", "library");
  await expect(windowService.isMaximized("pin_3")).resolves.toBe(true);
  expect(seen).toEqual(["library"]);
  expect(fake.calls).toEqual([
    { command: "plugin:event|emit", args: { event: "navigate-tab", payload: "library" } },
    { command: "plugin:window|is_maximized", args: { label: "pin_3" } },
  ]);
});

test("an open dialog answers the page's shape and remembers the choice as handed over", async () => {
  const answers: unknown[] = [{ paths: ["/d/a.png", "/d/b.png"], token: "t-many" }, { paths: ["/out"], token: "t-one" }, null];
  fake.handleService("plugin:dialog|open", () => answers.shift());
  await expect(dialogService.open({ multiple: true })).resolves.toEqual(["/d/a.png", "/d/b.png"]);
  await expect(dialogService.open({ directory: true })).resolves.toBe("/out");
  await expect(dialogService.open()).resolves.toBeNull();
  expect([handOverToken("/d/a.png"), handOverToken("/d/b.png"), handOverToken("/out/file.png")]).toEqual(["t-many", "t-many", "t-one"]);
  expect(fake.calls.map((c) => c.args)).toEqual([{ options: { multiple: true } }, { options: { directory: true } }, { options: {} }]);
});

test("a save dialog answers the path it named with the token of writing it, which hands nothing over", async () => {
  const answers: unknown[] = [{ path: "/home/u/new.json", token: "t-save" }, null];
  fake.handleService("plugin:dialog|save", () => answers.shift());
  await expect(dialogService.save({ defaultPath: "new.json" })).resolves.toBe("/home/u/new.json");
  await expect(dialogService.save()).resolves.toBeNull();
  expect([saveTargetToken("/home/u/new.json"), saveTargetToken("/home/u/other.json")]).toEqual(["t-save", undefined]);
  expect(handOverToken("/home/u/new.json")).toBeUndefined();
});

test("convertFileSrc encodes each path segment", () => {
  expect(convertFileSrc("/home/a b/録画 #1.mp4")).toBe(
    "orvane-file://localhost/home/a%20b/%E9%8C%B2%E7%94%BB%20%231.mp4",
  );
});

test("a video file is played from the media server the back end named, else by the local-file scheme", () => {
  const path = "/home/a b/録画 #1.mp4";
  expect(mediaFileSrc(path)).toBe(convertFileSrc(path));
  Object.defineProperty(window, "__ORVANE_MEDIA__", { value: "http://127.0.0.1:4242/s3cret", configurable: true });
  try {
    expect(mediaFileSrc(path)).toBe("http://127.0.0.1:4242/s3cret/home/a%20b/%E9%8C%B2%E7%94%BB%20%231.mp4");
  } finally {
    delete (window as { __ORVANE_MEDIA__?: unknown }).__ORVANE_MEDIA__;
  }
});

test("a page reset in tests leaves no subscriber or channel to hear the next page", () => {
  const heard: unknown[] = [];
  listen("library-changed", (n) => heard.push(n));
  const channel = new Channel((message) => heard.push(message));
  resetPageBridge();
  fake = installFakeBridge();
  fake.emit("library-changed", 1);
  fake.sendToChannel(channel.toJSON(), 2);
  expect(heard).toEqual([]);
});

// Compiled by tsc with the pages, never run: each @ts-expect-error line must
// stay an error, so the types keep refusing what the back end refuses.
import { invoke, listen } from "./bridge";
import type { InvokeResult, TypedInvoke } from "./commands";
import type { FakeBridge } from "./fakeBridge";

export async function commandTypesHold(invoke: TypedInvoke): Promise<void> {
  const info: InvokeResult<"app_build_info"> = await invoke("app_build_info");
  info.build_unix.toFixed();
  await invoke("log_diag", { message: "page ready" });
  await invoke("list_captures");
  await invoke("video_start", { monitorIndex: null });
  const revision: number = await invoke("get_library_rev");
  void revision;

  // @ts-expect-error a key in snake case is not the command's key
  await invoke("log_frontend_error", { window_label: "main", kind: "x", message: "y" });
  // @ts-expect-error a required key cannot be left out
  await invoke("preview_shutter_sound", {});
  // @ts-expect-error an unknown command has no entry
  await invoke("no_such_command");
  // @ts-expect-error a flag is not a string
  await invoke("clip_popup_set_pinned", { pinned: "yes" });
  // @ts-expect-error the result of a u64 command is a number
  const wrong: string = await invoke("get_library_rev");
  void wrong;
}

// The bridge's own invoke and the fake bridge's handlers hold the same types.
export async function bridgeTypesHold(fake: FakeBridge): Promise<void> {
  const settings = await invoke("get_settings");
  const slot: number = settings.save_slot;
  void slot;
  fake.handle("get_library_rev", () => 3);
  fake.handle("greet", (args) => args.name);

  // @ts-expect-error a renamed key fails
  await invoke("import_paths", { path: ["a.png"] });
  // @ts-expect-error a number is not a text list
  await invoke("workspace_stash_files", { paths: 3 });
  // @ts-expect-error the settings record has no such key
  void settings.save_folder;
  // @ts-expect-error a record's field keeps its kind
  const folder: number = settings.save_dir;
  void folder;
  // @ts-expect-error a fake answer of the wrong kind fails like a wrong body
  fake.handle("get_library_rev", () => "3");
  // @ts-expect-error a fake handler reads only the command's keys
  fake.handle("greet", (args) => args.nickname);
}

// Events are typed from their rows the same way.
export function eventTypesHold(fake: FakeBridge): void {
  listen("save-slot-changed", (slot) => slot.toFixed());
  listen("video-saved-later", (saved) => saved.path.length + Number(saved.afterStop));
  fake.emit("library-changed", 4);

  // @ts-expect-error an event without a row cannot be listened to
  listen("save-slot-change", () => {});
  // @ts-expect-error a text payload is not a number
  listen("effective-theme", (theme) => theme.toFixed());
  // @ts-expect-error the fake sends only events of the table
  fake.emit("no-such-event");
}

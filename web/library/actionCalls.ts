// The back-end calls behind each of a capture's actions, for switching off the
// buttons and menu items whose calls are not built yet.
import type { BackEndCall } from "../shell/availability";
import type { MenuActions } from "./menuActions";

export const ACTION_CALLS: { readonly [A in keyof MenuActions]: readonly BackEndCall[] } = {
  rename: ["rename_files", "rename_files_inplace"],
  edit: [],
  openDefault: ["open_path_default"],
  pin: ["pin_image_file"],
  copy: ["copy_capture_to_clipboard"],
  copyPath: ["set_clipboard_text"],
  reveal: ["reveal_in_folder"],
  properties: ["show_file_properties"],
  move: ["plugin:dialog|open", "move_captures"],
  convert: ["convert_image_format"],
  delete: ["delete_capture", "delete_captures"],
};

/** A video is edited in the video editor; an image on the page. */
export const editCalls = (video: boolean): readonly BackEndCall[] => (video ? ["open_video_editor"] : ACTION_CALLS.edit);

/** Dragging captures out of the window. */
export const DRAG_OUT_CALLS: readonly BackEndCall[] = ["drag_icon_file", "plugin:drag|start_drag"];

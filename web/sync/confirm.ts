// The sync views' questions: the shell's one-at-a-time message box, with the
// pointer put on the box's button first (on Cancel for a destructive one).
import { askOnce } from "../shell/askOnce";
import { invoke } from "../shell/bridge";

export type Confirm = { title: string; okLabel: string; cancelLabel: string; destructive: boolean };

export function confirmDialog(message: string, confirm: Confirm): Promise<boolean> {
  void invoke("snap_cursor_to_dialog_button", { preferCancel: confirm.destructive }).catch(() => {});
  return askOnce(message, confirm);
}

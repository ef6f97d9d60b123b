import { dialogService, invoke } from "../shell/bridge";
import { errorText } from "../shell/errorText";
import type { Translate } from "../shell/i18n";
import { fileNameOf } from "./model";
import type { StatusLine } from "./useStatusLine";

interface FileActionsInput {
  path: string;
  busy: boolean;
  status: StatusLine;
  t: Translate;
  /** Stops the preview and lets go of the file before it is deleted. */
  letGo: () => void;
  onDelete: () => void;
}

/** Copying a file to the clipboard, showing it in its folder, and deleting the opened one after asking. */
export function useFileActions({ path, busy, status, t, letGo, onDelete }: FileActionsInput) {
  const copyFile = (file: string) =>
    void invoke("copy_files_to_clipboard", { paths: [file] }).then(
      () => status.setToast(t("misc.video.copiedToClipboard")),
      (failure) => status.setError(errorText(failure)),
    );
  const reveal = (file: string) => void invoke("reveal_in_folder", { path: file }).catch((failure) => status.setError(errorText(failure)));
  const askDelete = async () => {
    if (busy) return;
    const yes = await dialogService
      .message(t("misc.video.deleteConfirm", { name: fileNameOf(path) }), {
        title: t("misc.video.deleteTitle"),
        kind: "warning",
        okLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      })
      .catch(() => false);
    if (!yes) return;
    letGo();
    onDelete();
  };
  return { copyFile, reveal, askDelete };
}

// The output folder a batch or a combine writes to. The back end takes a
// chosen folder only in the run it was chosen in, so a folder remembered from
// an earlier run is offered again in the folder dialog, opened there.
import { dialogService, handOverToken } from "../shell/bridge";

/**
 * `destDir` when it may be written now ("" is the default folder), the folder
 * the user confirms in the dialog otherwise, or null when they cancel.
 */
export async function outputFolderForRun(destDir: string, title: string): Promise<string | null> {
  if (destDir === "" || handOverToken(destDir) !== undefined) return destDir;
  const chosen = await dialogService.open({ directory: true, defaultPath: destDir, title }).catch(() => null);
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

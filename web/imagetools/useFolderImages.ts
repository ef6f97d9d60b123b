// The image files of one library folder, reloaded on a folder change and on
// every library change; an older load's answer never replaces a newer one.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen } from "../shell/bridge";
import type { FolderFileEntry } from "../shell/commands";
import { errorText } from "../shell/errorText";

export type FolderLoad = {
  files: FolderFileEntry[];
  loaded: boolean;
  error: string | null;
  reload(): void;
};

const log = (message: string) => void invoke("log_diag", { message }).catch(() => {});

/**
 * `paused` holds off the reloads that library changes ask for (a run writes
 * into the library); `tag` names the view in the diagnostic line of a load.
 * With `off` the hook neither lists nor listens (a view fed by other files).
 */
export function useFolderImages(
  tag: string,
  subfolder: string | null,
  paused: boolean,
  onLoaded?: (files: FolderFileEntry[], folderChanged: boolean) => void,
  off = false,
): FolderLoad {
  const [files, setFiles] = useState<FolderFileEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);
  const lastFolder = useRef<string | null | undefined>(undefined);
  const hooks = useRef({ onLoaded, paused });
  hooks.current = { onLoaded, paused };

  const reload = useCallback(() => {
    const gen = ++generation.current;
    invoke("list_folder_files", { subdir: subfolder })
      .then((all) => {
        if (gen !== generation.current) return;
        const images = all.filter((f) => f.is_image);
        const folderChanged = lastFolder.current !== subfolder;
        lastFolder.current = subfolder;
        setFiles(images);
        log(`[${tag}] loaded count=${images.length}`);
        setError(null);
        setLoaded(true);
        hooks.current.onLoaded?.(images, folderChanged);
      })
      .catch((e) => {
        if (gen !== generation.current) return;
        setError(errorText(e));
        setLoaded(true);
      });
  }, [subfolder, tag]);

  useEffect(() => {
    if (off) return;
    reload();
    const unlisten = listen("library-changed", () => {
      if (!hooks.current.paused) reload();
    });
    return () => {
      unlisten();
      // Answers of a load that finishes after the view closed are dropped.
      generation.current += 1;
    };
  }, [reload, off]);

  return { files, loaded, error, reload };
}

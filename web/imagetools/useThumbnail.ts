// One thumbnail of a file; a failing one leaves the placeholder.
import { useEffect, useState } from "react";
import { handOverToken, invoke } from "../shell/bridge";

/** `version` changes when the file does (its signature), so an edited file is fetched again. */
export function useThumbnail(path: string, maxSize: number, version: string): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke("get_thumbnail", { path, maxSize, token: handOverToken(path) })
      .then((u) => live && setUrl(u))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [path, maxSize, version]);
  return url;
}

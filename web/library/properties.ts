// The library's own account of a file, for a desktop whose file manager
// shows no properties of its own: name, folder, size, pixel size and times,
// from the card's listing.
import type { CaptureEntry } from "../shell/commands";
import type { Translate } from "../shell/i18n";
import { formatSize, formatTime } from "./format";

/** The folder part of a path, up to its last separator. */
function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : path;
}

export function propertiesText(entry: CaptureEntry, t: Translate): string {
  const lines = [
    `${t("library.props.name")}: ${entry.file_name}`,
    `${t("library.props.folder")}: ${folderOf(entry.path)}`,
    `${t("library.props.size")}: ${formatSize(entry.size_bytes)} (${t("library.props.bytes", { count: entry.size_bytes.toLocaleString("en-US") })})`,
  ];
  if (entry.width > 0 && entry.height > 0) lines.push(`${t("library.props.dimensions")}: ${entry.width} × ${entry.height}`);
  lines.push(`${t("library.props.created")}: ${formatTime(entry.created_unix_ms)}`, `${t("library.props.modified")}: ${formatTime(entry.modified_unix_ms)}`);
  return lines.join("\n");
}

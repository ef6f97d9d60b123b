// The details line under a card: pixel size, file size and modified time.

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(2)} MB`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as "YYYY/MM/DD HH:mm"; "-" for an unknown time. */
export function formatTime(unixMs: number): string {
  if (unixMs === 0) return "-";
  const d = new Date(unixMs);
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function formatDetails(entry: { width: number; height: number; size_bytes: number; modified_unix_ms: number }): string {
  const parts: string[] = [];
  if (entry.width > 0 && entry.height > 0) parts.push(`${entry.width}×${entry.height}`);
  parts.push(formatSize(entry.size_bytes), formatTime(entry.modified_unix_ms));
  return parts.join(" · ");
}

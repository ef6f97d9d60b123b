// The file-name pattern as the editor sees it: tokens ("%" and one of seven
// letters) between runs of separator text; its preview, and the folder path
// shortened for a narrow field.

export const TOKENS = ["%Y", "%m", "%d", "%H", "%M", "%S", "%n"] as const;
export type Token = (typeof TOKENS)[number];
export type PatternPart = { kind: "token"; value: Token } | { kind: "separator"; value: string };

const DATE_TOKENS = new Set(["%Y", "%y", "%m", "%d"]);
const TIME_TOKENS = new Set(["%H", "%I", "%M", "%S"]);

export function parsePattern(pattern: string): PatternPart[] {
  const parts: PatternPart[] = [];
  let pending = "";
  for (let i = 0; i < pattern.length; i++) {
    const pair = pattern.slice(i, i + 2);
    if (pattern[i] === "%" && (TOKENS as readonly string[]).includes(pair)) {
      if (pending) parts.push({ kind: "separator", value: pending });
      pending = "";
      parts.push({ kind: "token", value: pair as Token });
      i += 1;
    } else {
      pending += pattern[i];
    }
  }
  if (pending) parts.push({ kind: "separator", value: pending });
  return parts;
}

const two = (n: number) => String(n).padStart(2, "0");

export function expandPattern(pattern: string, now: Date): string {
  const hour12 = now.getHours() % 12 === 0 ? 12 : now.getHours() % 12;
  return pattern
    .replaceAll("%n", "01")
    .replaceAll("%Y", String(now.getFullYear()).padStart(4, "0"))
    .replaceAll("%m", two(now.getMonth() + 1))
    .replaceAll("%d", two(now.getDate()))
    .replaceAll("%H", two(now.getHours()))
    .replaceAll("%M", two(now.getMinutes()))
    .replaceAll("%S", two(now.getSeconds()))
    .replaceAll("%y", two(now.getFullYear() % 100))
    .replaceAll("%I", two(hour12))
    .replaceAll("%p", now.getHours() < 12 ? "AM" : "PM");
}

export function previewExtension(format: string): string {
  const lower = format.toLowerCase();
  if (lower === "tiff" || lower === "tif") return "tiff";
  return ["png", "bmp", "gif", "webp"].includes(lower) ? lower : "jpg";
}

export function appendToken(pattern: string, token: Token): string {
  if (pattern === "") return token;
  const last = pattern[pattern.length - 1];
  if (!/[\p{L}\p{N}%]/u.test(last)) return pattern + token;
  const tokens = [...pattern.matchAll(/%[A-Za-z]/g)].map((m) => m[0]);
  const lastToken = tokens[tokens.length - 1];
  const separator = lastToken && DATE_TOKENS.has(lastToken) && TIME_TOKENS.has(token) ? "_" : "-";
  return pattern + separator + token;
}

/** Removes the index-th token with one separator beside it (the one before, else the one after). */
export function removeToken(pattern: string, index: number): string {
  const parts = parsePattern(pattern);
  const at = parts.map((p, i) => (p.kind === "token" ? i : -1)).filter((i) => i >= 0)[index];
  if (at === undefined) return pattern;
  let from = at;
  let to = at + 1;
  if (parts[at - 1]?.kind === "separator") from = at - 1;
  else if (parts[at + 1]?.kind === "separator") to = at + 2;
  return [...parts.slice(0, from), ...parts.slice(to)].map((p) => p.value).join("");
}

/** The characters a custom text may not bring into a file name. */
export function cleanCustomText(text: string): string {
  return text.trim().replace(/[\\/:*?"<>|%]/g, "");
}

export function shortenPath(path: string): string {
  if (path.length <= 60) return path;
  const drive = /^[A-Za-z]:[\\/]/.exec(path)?.[0] ?? "";
  return `${drive}…${path.slice(-55)}`;
}

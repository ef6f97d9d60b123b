// The document HTML: the one self-contained page that stands for a how-to
// outside the DOCX export. The Doc view shows it as its preview, saves it
// as the HTML export and hands it to the print window. It carries its own
// style sheet, the pictures as data URLs and, for print, the page spacing,
// the page number and the date stamp, so it needs no other file. The same
// inputs always give the same text.

export type FooterPos = "left" | "center" | "right";
export type PageNumFmt = "jp" | "frac" | "dash" | "plain";

export type DocumentHtmlStep = { title: string; desc: string; img: string };

export type DocumentHtmlInput = {
  /** As typed; may be empty. */
  title: string;
  accent: string;
  template: string;
  /** Today's date when the cover shows it, else null. */
  coverDate: string | null;
  steps: readonly DocumentHtmlStep[];
  pageNumbers: boolean;
  pageNumPos: FooterPos;
  pageNumFmt: PageNumFmt;
  footerDate: boolean;
  footerDatePos: FooterPos;
  /** Today's date, for the date stamp. */
  today: string;
  defaultTitle: string;
  emptyHint: string;
};

export const DEFAULT_ACCENT = "#2563eb";

const FONT_FAMILY = '"Segoe UI", "Hiragino Kaku Gothic ProN", Meiryo, system-ui, sans-serif';
const IDEOGRAPHIC_SPACE = "\u3000";

/** & first, then < > and the double quotation mark. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/** "#" and six hexadecimal digits, else the default accent. */
export function accentOrDefault(accent: string): string {
  return /^#[0-9a-fA-F]{6}$/.test(accent) ? accent : DEFAULT_ACCENT;
}

function cssString(text: string): string {
  return `"${text}"`;
}

function pageNumberContent(format: PageNumFmt): string {
  switch (format) {
    case "frac":
      return `counter(page) ${cssString(" / ")} counter(pages)`;
    case "dash":
      return `${cssString("- ")} counter(page) ${cssString(" -")}`;
    case "plain":
      return "counter(page)";
    case "jp":
      return `counter(page) ${cssString("ページ目")}`;
  }
}

function pageRules(input: DocumentHtmlInput): string {
  if (!input.pageNumbers && !input.footerDate) return "@page { margin: 0; }";
  const boxes: Record<FooterPos, string[]> = { left: [], center: [], right: [] };
  if (input.footerDate) boxes[input.footerDatePos].push(cssString(input.today.replace(/["\\]/g, "")));
  if (input.pageNumbers) boxes[input.pageNumPos].push(pageNumberContent(input.pageNumFmt));
  const joiner = ` ${cssString(IDEOGRAPHIC_SPACE)} `;
  const rules = (["left", "center", "right"] as const)
    .filter((pos) => boxes[pos].length > 0)
    .map((pos) => {
      const padding = pos === "left" ? " padding-left: 14mm;" : pos === "right" ? " padding-right: 14mm;" : "";
      return `  @bottom-${pos} { content: ${boxes[pos].join(joiner)}; font-family: ${FONT_FAMILY}; font-size: 9pt; color: #6b7280;${padding} }`;
    });
  return `@page {\n  margin: 0 0 12mm 0;\n${rules.join("\n")}\n}`;
}

function styleSheet(input: DocumentHtmlInput): string {
  const footerOn = input.pageNumbers || input.footerDate;
  return `
:root { --accent: ${accentOrDefault(input.accent)}; }
* { box-sizing: border-box; }
body { margin: 0; padding: 32px; font-family: ${FONT_FAMILY}; color: #1f2733; background: #f4f6f9; line-height: 1.6; }
.doc { max-width: 860px; margin: 0 auto; background: #fff; padding: 40px 44px; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.08); border-radius: 8px; }
.cover { border-bottom: 3px solid var(--accent); padding-bottom: 16px; margin-bottom: 28px; }
.cover h1 { margin: 0; font-size: 26px; color: #111827; }
.cover .date { margin-top: 6px; color: #6b7280; font-size: 13px; }
.step { margin: 0 0 32px; }
.step + .step { border-top: 1px solid #e5e7eb; padding-top: 24px; }
.step .head { display: flex; flex-direction: row; align-items: center; gap: 10px; margin-bottom: 10px; }
.step .num { flex: none; width: 26px; height: 26px; border-radius: 50%; background: var(--accent); color: #fff; font-weight: 700; font-size: 14px; display: flex; align-items: center; justify-content: center; }
.step h2 { margin: 0; font-size: 17px; color: #111827; }
.step .shot img { max-width: 100%; height: auto; border: 1px solid #e5e7eb; border-radius: 6px; display: block; }
.step .desc { margin: 10px 0 0; color: #374151; }
body[data-tpl="twocol"] .step { display: grid; grid-template-columns: 45% 1fr; gap: 18px; align-items: start; }
body[data-tpl="twocol"] .step .head { grid-column: 2; order: 1; }
body[data-tpl="twocol"] .step .shot { grid-column: 1; grid-row: 1 / 3; }
body[data-tpl="twocol"] .step .desc { grid-column: 2; order: 2; margin-top: 0; }
body[data-tpl="grid"] .doc { max-width: 1000px; }
body[data-tpl="grid"] .steps { display: grid; grid-template-columns: 1fr 1fr; gap: 22px; }
body[data-tpl="grid"] .step { margin: 0; }
body[data-tpl="grid"] .step + .step { border-top: none; padding-top: 0; }
body[data-tpl="grid"] .step .desc { font-size: 14px; }
.print-frame { width: 100%; border-collapse: collapse; }
.print-frame td { padding: 0; }
.print-vpad { height: 0; }
@media print {
  body { background: #fff; padding: 0; }
  .doc { box-shadow: none; border-radius: 0; max-width: none; padding: 0 14mm; }
  .print-frame thead { display: table-header-group; }
  .print-frame tfoot { display: table-footer-group; }
  .print-vpad { height: 10mm; }
  .print-vpad-bottom { height: ${footerOn ? "2mm" : "10mm"}; }
  .step { break-inside: avoid; page-break-inside: avoid; }
  .step .shot img { border-color: #ccc; }
  /* As wide as the DOCX places them (its text area), so both paginate alike. */
  body:not([data-tpl="twocol"]):not([data-tpl="grid"]) .step .shot img { max-width: 150mm; }
}
${pageRules(input)}
`;
}

function stepSection(step: DocumentHtmlStep, index: number): string {
  const title = step.title.trim() === "" ? "" : `<h2>${escapeHtml(step.title)}</h2>`;
  const desc = step.desc.trim() === "" ? "" : `<p class="desc">${escapeHtml(step.desc).replace(/\n/g, "<br>")}</p>`;
  return (
    `<section class="step"><div class="head"><span class="num">${index + 1}</span>${title}</div>` +
    `<div class="shot"><img src="${escapeHtml(step.img)}" alt=""></div>${desc}</section>`
  );
}

/** The whole document HTML of a how-to. */
export function documentHtml(input: DocumentHtmlInput): string {
  const shownTitle = escapeHtml(input.title === "" ? input.defaultTitle : input.title);
  const date = input.coverDate === null ? "" : `<div class="date">${escapeHtml(input.coverDate)}</div>`;
  const steps =
    input.steps.length === 0
      ? `<p style="color:#9ca3af">${escapeHtml(input.emptyHint)}</p>`
      : input.steps.map(stepSection).join("\n");
  return `<!doctype html>
<html lang="ja">
<head>
<meta charset="utf-8">
<title>${shownTitle}</title>
<style>${styleSheet(input)}</style>
</head>
<body data-tpl="${escapeHtml(input.template)}">
<div class="doc">
<table class="print-frame">
<thead><tr><td class="print-vpad"></td></tr></thead>
<tbody><tr><td>
<header class="cover"><h1>${shownTitle}</h1>${date}</header>
<div class="steps">
${steps}
</div>
</td></tr></tbody>
<tfoot><tr><td class="print-vpad print-vpad-bottom"></td></tr></tfoot>
</table>
</div>
</body>
</html>
`;
}

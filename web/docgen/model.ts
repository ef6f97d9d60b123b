// The Doc view's document: its state, what counts as a change, the draft
// the page keeps and reads back, and the records it sends to the back end.
import type { DocProject, DocxRequest } from "../shell/commands";
import type { Lang } from "../shell/i18n";
import { DEFAULT_ACCENT, type FooterPos, type PageNumFmt } from "./documentHtml";

export type PageStep = { id: number; path: string; fileName: string; title: string; desc: string; img: string };

export type DocState = {
  title: string;
  accent: string;
  template: string;
  showDate: boolean;
  pageNumbers: boolean;
  pageNumPos: FooterPos;
  pageNumFmt: PageNumFmt;
  footerDate: boolean;
  footerDatePos: FooterPos;
  steps: PageStep[];
  currentId: string | null;
  savedSig: string;
  nextId: number;
};

export const TEMPLATES = ["step", "twocol", "grid"] as const;
export const POSITIONS: readonly FooterPos[] = ["left", "center", "right"];
export const PAGE_NUM_FORMATS: readonly PageNumFmt[] = ["jp", "frac", "dash", "plain"];

/** A new document's page numbers: the Japanese suffix only for a Japanese interface. */
export function defaultPageNumFmt(lang: Lang): PageNumFmt {
  return lang === "ja" ? "jp" : "plain";
}

export function initialState(defaultTitle: string, lang: Lang): DocState {
  return {
    title: defaultTitle,
    accent: DEFAULT_ACCENT,
    template: "step",
    showDate: true,
    pageNumbers: true,
    pageNumPos: "center",
    pageNumFmt: defaultPageNumFmt(lang),
    footerDate: false,
    footerDatePos: "left",
    steps: [],
    currentId: null,
    savedSig: "",
    nextId: 1,
  };
}

/** What a save compares: the choices and each step's path, title and description. */
export function signature(s: DocState): string {
  const { steps, ...choices } = projectOf(s);
  return JSON.stringify({ ...choices, steps: steps.map((step) => [step.path, step.title, step.desc]) });
}

export function isPristine(s: DocState, defaultTitle: string): boolean {
  return s.currentId === null && s.steps.length === 0 && s.title.trim() === defaultTitle;
}

export function hasUnsavedChanges(s: DocState, defaultTitle: string): boolean {
  return !isPristine(s, defaultTitle) && signature(s) !== s.savedSig;
}

function position(value: unknown, fallback: FooterPos): FooterPos {
  return POSITIONS.includes(value as FooterPos) ? (value as FooterPos) : fallback;
}

function pageNumFormat(value: unknown): PageNumFmt {
  return PAGE_NUM_FORMATS.includes(value as PageNumFmt) ? (value as PageNumFmt) : "jp";
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

/** The draft the page saves: its whole state, steps with their page ids. */
export function draftOf(s: DocState): DocState {
  return { ...s, steps: s.steps.map((step) => ({ ...step })) };
}

/**
 * The state a stored draft gives, or null when the draft holds nothing worth
 * showing (no steps, no open document, the default title).
 */
export function stateFromDraft(draft: unknown, defaultTitle: string): DocState | null {
  if (typeof draft !== "object" || draft === null || Array.isArray(draft)) return null;
  const d = draft as Record<string, unknown>;
  if (!Array.isArray(d.steps)) return null;
  const title = text(d.title);
  const currentId = typeof d.currentId === "string" ? d.currentId : null;
  const hasContent = d.steps.length > 0 || currentId !== null || title.trim() !== defaultTitle;
  if (!hasContent) return null;
  const steps: PageStep[] = d.steps
    .filter((step): step is Record<string, unknown> => typeof step === "object" && step !== null)
    .map((step, index) => ({
      id: typeof step.id === "number" && Number.isInteger(step.id) ? step.id : index + 1,
      path: text(step.path),
      fileName: text(step.fileName),
      title: text(step.title),
      desc: text(step.desc),
      img: text(step.img),
    }));
  const storedNext = typeof d.nextId === "number" && Number.isInteger(d.nextId) ? d.nextId : 1;
  return {
    title: title === "" ? defaultTitle : title,
    accent: text(d.accent) || DEFAULT_ACCENT,
    template: text(d.template) || "step",
    showDate: flag(d.showDate, true),
    pageNumbers: flag(d.pageNumbers, true),
    pageNumPos: position(d.pageNumPos, "center"),
    pageNumFmt: pageNumFormat(d.pageNumFmt),
    footerDate: flag(d.footerDate, false),
    footerDatePos: position(d.footerDatePos, "left"),
    steps,
    currentId,
    savedSig: text(d.savedSig),
    nextId: Math.max(storedNext, ...steps.map((s) => s.id + 1), 1),
  };
}

/** A stored project opened: fresh page ids, unknown choices put right, saved as it stands. */
export function stateFromProject(project: DocProject, id: string, nextId: number, defaultTitle: string): DocState {
  let next = nextId;
  const steps = project.steps.map((step) => ({ ...step, id: next++ }));
  const state: DocState = {
    title: project.title === "" ? defaultTitle : project.title,
    accent: project.accent === "" ? DEFAULT_ACCENT : project.accent,
    template: project.template === "" ? "step" : project.template,
    showDate: project.showDate,
    pageNumbers: project.pageNumbers,
    pageNumPos: position(project.pageNumPos, "center"),
    pageNumFmt: pageNumFormat(project.pageNumFmt),
    footerDate: project.footerDate,
    footerDatePos: position(project.footerDatePos, "left"),
    steps,
    currentId: id,
    savedSig: "",
    nextId: next,
  };
  return { ...state, savedSig: signature(state) };
}

export function projectOf(s: DocState): DocProject {
  return {
    title: s.title,
    accent: s.accent,
    template: s.template,
    showDate: s.showDate,
    pageNumbers: s.pageNumbers,
    pageNumPos: s.pageNumPos,
    pageNumFmt: s.pageNumFmt,
    footerDate: s.footerDate,
    footerDatePos: s.footerDatePos,
    steps: s.steps.map(({ path, fileName, title, desc, img }) => ({ path, fileName, title, desc, img })),
  };
}

export function docxRequestOf(s: DocState, coverDate: string | null, today: string): DocxRequest {
  return {
    title: s.title,
    accent: s.accent,
    dateStr: coverDate,
    template: s.template,
    pageNumbers: s.pageNumbers,
    pageNumPos: s.pageNumPos,
    pageNumFmt: s.pageNumFmt,
    footerDate: s.footerDate,
    footerDatePos: s.footerDatePos,
    footerDateStr: today,
    steps: s.steps.map(({ title, desc, img }) => ({ title, desc, img })),
  };
}

/** Today's date in the language's long form: "2026年12月14日", "December 14, 2026". */
export function longDate(date: Date, lang: "ja" | "en"): string {
  return date.toLocaleDateString(lang === "ja" ? "ja-JP" : "en-US", { year: "numeric", month: "long", day: "numeric" });
}

/** A listing's save time: numeric year, two-digit month, day, hour and minute. */
export function savedAt(unixMs: number, lang: "ja" | "en"): string {
  return new Date(unixMs).toLocaleString(lang === "ja" ? "ja-JP" : "en-US", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  });
}

/** Swaps the step at `index` with its neighbour; a move past either end changes nothing. */
export function moved(steps: PageStep[], index: number, by: -1 | 1): PageStep[] {
  const other = index + by;
  if (other < 0 || other >= steps.length) return steps;
  const next = [...steps];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

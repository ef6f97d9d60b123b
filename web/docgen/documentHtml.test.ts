import { describe, expect, test } from "vitest";
import { documentHtml, type DocumentHtmlInput } from "./documentHtml";

const base: DocumentHtmlInput = {
  title: "Set up mail",
  accent: "#0a7d3e",
  template: "step",
  coverDate: "December 14, 2026",
  steps: [
    { title: "Open settings", desc: "Click the gear.", img: "data:image/png;base64,AAAA" },
    { title: "Add account", desc: "", img: "data:image/png;base64,BBBB" },
  ],
  pageNumbers: true,
  pageNumPos: "center",
  pageNumFmt: "jp",
  footerDate: false,
  footerDatePos: "left",
  today: "December 14, 2026",
  defaultTitle: "How-to",
  emptyHint: "Add images.",
};

function parse(input: Partial<DocumentHtmlInput>): Document {
  return new DOMParser().parseFromString(documentHtml({ ...base, ...input }), "text/html");
}

function css(input: Partial<DocumentHtmlInput>): string {
  return parse(input).querySelector("style")!.textContent!;
}

describe("document HTML", () => {
  test("the page: cover, numbered steps in the print frame, no script", () => {
    const html = documentHtml(base);
    expect(html.startsWith("<!doctype html>\n")).toBe(true);
    const doc = parse({});
    expect(doc.documentElement.lang).toBe("ja");
    expect(doc.title).toBe("Set up mail");
    expect(doc.body.dataset.tpl).toBe("step");
    const frame = doc.querySelector(".doc > table.print-frame")!;
    expect(frame.querySelector("thead td.print-vpad")).not.toBeNull();
    expect(frame.querySelector("tfoot td.print-vpad.print-vpad-bottom")).not.toBeNull();
    expect(frame.querySelector("tbody .cover h1")!.textContent).toBe("Set up mail");
    expect(frame.querySelector(".cover .date")!.textContent).toBe("December 14, 2026");
    const steps = [...doc.querySelectorAll(".steps > section.step")];
    expect(steps.map((s) => s.querySelector(".num")!.textContent)).toEqual(["1", "2"]);
    expect(steps.map((s) => s.querySelector("h2")?.textContent)).toEqual(["Open settings", "Add account"]);
    expect(steps[0].querySelector(".desc")!.textContent).toBe("Click the gear.");
    expect(steps[1].querySelector(".desc")).toBeNull();
    expect(steps[1].querySelector(".shot img")!.getAttribute("src")).toBe("data:image/png;base64,BBBB");
    expect(doc.querySelector("script")).toBeNull();
    expect(documentHtml(base)).toBe(html);
  });

  test("outside text shows as text", () => {
    const doc = parse({
      title: 'A & <b>B</b> "C"',
      steps: [{ title: "   ", desc: "1 < 2\nnext line", img: "" }],
    });
    expect(doc.title).toBe('A & <b>B</b> "C"');
    expect(doc.querySelector(".cover h1")!.textContent).toBe('A & <b>B</b> "C"');
    expect(doc.querySelector(".cover h1 b")).toBeNull();
    const step = doc.querySelector(".step")!;
    expect(step.querySelector(".head")!.children.length).toBe(1);
    const desc = step.querySelector(".desc")!;
    expect(desc.innerHTML).toBe("1 &lt; 2<br>next line");
    expect(step.querySelector(".shot img")!.getAttribute("src")).toBe("");
  });

  test("an empty title shows the default and an empty list the hint", () => {
    const doc = parse({ title: "", steps: [], coverDate: null });
    expect(doc.title).toBe("How-to");
    expect(doc.querySelector(".cover .date")).toBeNull();
    const hint = doc.querySelector(".steps > p")!;
    expect(hint.textContent).toBe("Add images.");
    expect(hint.getAttribute("style")).toBe("color:#9ca3af");
    expect(doc.querySelector(".step")).toBeNull();
  });

  test("the accent is a six-digit colour or the default", () => {
    expect(css({ accent: "#0A7D3E" })).toContain("--accent: #0A7D3E;");
    for (const accent of ["#abc", "red", "", "0a7d3e", "#0a7d3e0"]) expect(css({ accent })).toContain("--accent: #2563eb;");
  });

  test("the layouts apply by the body's template", () => {
    const sheet = css({ template: "grid" });
    expect(sheet).toContain('body[data-tpl="grid"] .steps { display: grid; grid-template-columns: 1fr 1fr; gap: 22px; }');
    expect(sheet).toContain('body[data-tpl="grid"] .step + .step { border-top: none; padding-top: 0; }');
    expect(sheet).toContain('body[data-tpl="twocol"] .step .shot { grid-column: 1; grid-row: 1 / 3; }');
    expect(parse({ template: 'x" onload="y' }).body.dataset.tpl).toBe('x" onload="y');
  });

  test("the footer's page rules", () => {
    const cases: [Partial<DocumentHtmlInput>, string[], string[]][] = [
      [{ pageNumbers: false, footerDate: false }, ["@page { margin: 0; }", ".print-vpad-bottom { height: 10mm; }"], ["@bottom"]],
      [
        { pageNumbers: true, pageNumPos: "right", pageNumFmt: "frac", footerDate: true, footerDatePos: "right" },
        ["margin: 0 0 12mm 0;", '@bottom-right { content: "December 14, 2026" "\u3000" counter(page) " / " counter(pages);', ".print-vpad-bottom { height: 2mm; }"],
        ["@bottom-left", "@bottom-center"],
      ],
      [
        { pageNumbers: true, pageNumPos: "left", pageNumFmt: "dash", footerDate: true, footerDatePos: "center", today: 'Dec "14" \\ x' },
        ['@bottom-left { content: "- " counter(page) " -";', "padding-left: 14mm;", '@bottom-center { content: "Dec 14  x";'],
        ["@bottom-right"],
      ],
      [{ pageNumbers: true, pageNumPos: "center", pageNumFmt: "jp" }, ['@bottom-center { content: counter(page) "ページ目";'], []],
      [{ pageNumbers: true, pageNumPos: "right", pageNumFmt: "plain" }, ["@bottom-right { content: counter(page);", "padding-right: 14mm;"], []],
    ];
    for (const [input, holds, lacks] of cases) {
      const sheet = css(input);
      for (const text of holds) expect(sheet).toContain(text);
      for (const text of lacks) expect(sheet).not.toContain(text);
      expect(sheet.trimEnd().endsWith("}")).toBe(true);
      expect(sheet.lastIndexOf("@page")).toBeGreaterThan(sheet.lastIndexOf("@media print"));
    }
  });
});

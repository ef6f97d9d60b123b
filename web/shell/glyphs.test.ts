// Pages draw their icons as SVG: a character that neither DejaVu Sans nor
// IPA P Gothic (the fonts installed with the program) holds shows as an
// empty box on a fresh machine, and such icons (pause, mute, stop) looked
// all alike. These are the blocks of them the pages reached for: emoji, the
// media controls, and the technical marks the two fonts lack.
const missing = /[\u{1F000}-\u{1FAFF}\u{FE0F}\u{23E9}-\u{23FA}\u{2315}\u{29C9}\u{2912}\u{2913}]/u;

const sources = import.meta.glob(["../**/*.{ts,tsx,css,html}", "!../**/*.test.{ts,tsx}", "!../node_modules/**", "!../dist/**"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

test("no page or catalogue draws a character the installed fonts lack", () => {
  expect(Object.keys(sources).length).toBeGreaterThan(100);
  const found = Object.entries(sources).flatMap(([file, text]) =>
    text
      .split("\n")
      .map((line, i) => [line, i + 1] as const)
      .filter(([line]) => missing.test(line))
      .map(([line, n]) => `${file}:${n}: ${line.trim()}`),
  );
  expect(found).toEqual([]);
});

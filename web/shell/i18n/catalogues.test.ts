/// <reference types="vite/client" />
// Every namespace of one language has its counterpart in the other, with the
// same keys carrying the same placeholders, and keys stay in their namespace.
const modules = {
  ja: import.meta.glob<{ default: Record<string, string> }>("./ja/*.ts", { eager: true }),
  en: import.meta.glob<{ default: Record<string, string> }>("./en/*.ts", { eager: true }),
};

const namespaceOf = (path: string) => path.replace(/^.*\/(.*)\.ts$/, "$1");
const byNamespace = (lang: "ja" | "en") =>
  new Map(Object.entries(modules[lang]).map(([path, mod]) => [namespaceOf(path), mod.default]));
// A plural block "{count, plural, one {# item} other {# items}}" counts as the
// placeholder "{count}"; the texts of its forms are not placeholders.
const placeholders = (text: string) => [
  ...new Set(
    [...text.matchAll(/(?<!(?:zero|one|two|few|many|other|=\d+) *)\{([A-Za-z0-9_]+)(?:\}|, *plural,)/g)].map((m) => `{${m[1]}}`),
  ),
].sort();

const ja = byNamespace("ja");
const en = byNamespace("en");

test("both languages hold the same namespaces", () => {
  expect([...en.keys()].sort()).toEqual([...ja.keys()].sort());
  expect(ja.size).toBeGreaterThan(0);
});

describe.each([...ja.keys()])("namespace %s", (namespace) => {
  const jaTable = ja.get(namespace)!;
  const enTable = en.get(namespace) ?? {};

  test("both languages hold the same keys, all inside the namespace", () => {
    expect(Object.keys(enTable).sort()).toEqual(Object.keys(jaTable).sort());
    for (const key of Object.keys(jaTable)) expect(key.startsWith(`${namespace}.`), key).toBe(true);
  });

  test("the English texts call the machine a computer, not a PC", () => {
    for (const [key, text] of Object.entries(enTable)) expect(text ?? "", key).not.toMatch(/\bPCs?\b/);
  });

  test("the two texts of a key carry the same placeholders", () => {
    for (const [key, text] of Object.entries(jaTable)) {
      expect(placeholders(enTable[key] ?? ""), key).toEqual(placeholders(text));
    }
  });
});

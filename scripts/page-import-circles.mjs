#!/usr/bin/env node
// Fails when the pages' imports go round in a circle anywhere under web/: a
// circle leaves no order in which its files can be read, tested or split one
// at a time, and what ties them belongs in a module of its own below them.
// Type-only imports count, since they tie the files together as well.
// Usage: page-import-circles.mjs [web folder]
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const web = resolve(process.argv[2] ?? join(dirname(new URL(import.meta.url).pathname), "..", "web"));
const SKIPPED = new Set(["node_modules", "dist"]);
const SOURCE = /\.(ts|tsx|js|jsx|mjs)$/;
// `import … from "x"`, `export … from "x"`, `import "x"` and `import("x")`.
const SPECIFIER = /\bfrom\s*["']([^"']+)["']|\bimport\s*\(?\s*["']([^"']+)["']/g;

function sourcesUnder(folder) {
  const found = [];
  for (const name of readdirSync(folder)) {
    if (SKIPPED.has(name)) continue;
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...sourcesUnder(path));
    else if (SOURCE.test(name)) found.push(path);
  }
  return found;
}

const files = sourcesUnder(web);
const known = new Set(files);

function resolveSpecifier(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  const candidates = [base, ...[".ts", ".tsx", ".js", ".jsx", ".mjs"].map((ext) => base + ext), join(base, "index.ts"), join(base, "index.tsx")];
  return candidates.find((candidate) => known.has(candidate)) ?? null;
}

const imports = new Map(
  files.map((file) => {
    const targets = [...readFileSync(file, "utf8").matchAll(SPECIFIER)]
      .map((match) => resolveSpecifier(file, match[1] ?? match[2]))
      .filter((target) => target !== null);
    return [file, targets];
  }),
);

// Tarjan's strongly connected components, iterative so deep chains cannot
// overflow the stack.
function circles() {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  for (const start of files) {
    if (index.has(start)) continue;
    const work = [[start, 0]];
    index.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const [node, next] = frame;
      const targets = imports.get(node);
      if (next < targets.length) {
        frame[1]++;
        const target = targets[next];
        if (!index.has(target)) {
          index.set(target, counter);
          low.set(target, counter++);
          stack.push(target);
          onStack.add(target);
          work.push([target, 0]);
        } else if (onStack.has(target)) {
          low.set(node, Math.min(low.get(node), index.get(target)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) !== index.get(node)) continue;
      const component = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        component.push(member);
      } while (member !== node);
      if (component.length > 1 || imports.get(node).includes(node)) found.push(component);
    }
  }
  return found;
}

const shown = (file) => relative(join(web, ".."), file);

// One way round a circle, from its first file back to it, so the message
// names the imports to cut and not only the files caught in it.
function wayRound(component) {
  const members = new Set(component);
  const start = [...component].sort()[0];
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift();
    for (const target of imports.get(node)) {
      if (target === start) {
        const way = [start];
        for (let at = node; at !== null; at = cameFrom.get(at)) way.unshift(at);
        return way;
      }
      if (!members.has(target) || cameFrom.has(target)) continue;
      cameFrom.set(target, node);
      queue.push(target);
    }
  }
  return [start];
}

const found = circles();
for (const component of found) {
  console.log(`Page imports going round in a circle (${component.length} ${component.length === 1 ? "file" : "files"}):`);
  for (const file of component.map(shown).sort()) console.log(`  ${file}`);
  console.log(`  one way round: ${wayRound(component).map(shown).join(" -> ")}`);
}
if (found.length > 0) {
  console.log("Move what ties them (a type, a small helper) into a module of its own that they both import.");
  process.exit(1);
}

// scripts/check-seams over small trees: a seam that code uses fails the check
// unless some file besides its own header gives it a value.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const script = path.resolve(import.meta.dirname, "../../scripts/check-seams");

const header = `#pragma once
#include <functional>
struct PingSeams {
    // Called before a capture.
    std::function<void()> ping;
    std::function<int()> answer = [] { return 1; };
};
`;
const caller = `#include "a/seams.h"
void run(const PingSeams& seams) { if (seams.ping) seams.ping(); (void)seams.answer(); }
`;

// Runs the check over a tree holding the seam's header, its caller and `filler`.
function check(filler) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "check-seams-"));
  fs.mkdirSync(path.join(root, "src/a"), { recursive: true });
  fs.mkdirSync(path.join(root, "src/b"), { recursive: true });
  fs.writeFileSync(path.join(root, "src/a/seams.h"), header);
  fs.writeFileSync(path.join(root, "src/a/run.cpp"), caller);
  fs.writeFileSync(path.join(root, "src/b/module.cpp"), filler);
  const run = spawnSync(script, [root], { encoding: "utf8" });
  fs.rmSync(root, { recursive: true, force: true });
  return run;
}

const cases = [
  { name: "filled by a peer's module", filler: "void fill(PingSeams& s) { s.ping = [] {}; }", passes: true },
  { name: "filled by a designated initializer", filler: "PingSeams s { .ping = [] {} };", passes: true },
  { name: "filled through a pointer", filler: "void fill(PingSeams* s) { s->ping = [] {}; }", passes: true },
  { name: "filled nowhere", filler: "int unrelated = 0;", passes: false },
  { name: "set empty only", filler: "PingSeams s { .ping = {} };", passes: false },
  { name: "compared, not assigned", filler: "bool set(const PingSeams& s) { return s.ping == nullptr; }", passes: false },
  { name: "assigned only in a comment", filler: "// s.ping = [] {};", passes: false },
  { name: "assigned only in a string", filler: 'const char* text = "s.ping = go";', passes: false },
];

for (const c of cases)
  test(c.name, () => {
    const run = check(c.filler);
    assert.equal(run.status, c.passes ? 0 : 1, run.stdout + run.stderr);
    if (!c.passes) assert.match(run.stdout, /src\/a\/seams\.h:5: PingSeams::ping is used but filled nowhere/);
    // The member with a value of its own never counts as unfilled.
    assert.doesNotMatch(run.stdout, /answer/);
  });

test("a seam nothing uses is not reported", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "check-seams-"));
  fs.mkdirSync(path.join(root, "src/a"), { recursive: true });
  fs.writeFileSync(path.join(root, "src/a/seams.h"), header);
  const run = spawnSync(script, [root], { encoding: "utf8" });
  fs.rmSync(root, { recursive: true, force: true });
  assert.equal(run.status, 0, run.stdout);
});

test("the checkout passes", () => {
  const run = spawnSync(script, [], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});

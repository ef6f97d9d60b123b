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

// Runs the check over a tree of `files` (path under src/ to text).
function checkTree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "check-seams-"));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, "src", name)), { recursive: true });
    fs.writeFileSync(path.join(root, "src", name), text);
  }
  const run = spawnSync(script, [root], { encoding: "utf8" });
  fs.rmSync(root, { recursive: true, force: true });
  return run;
}

const slots = `#pragma once
template<class S> struct Slot { const char* name; };
inline constexpr Slot<void(int level)> apply_level { "apply_level" };
`;
const saver = `#include "settings/effects.h"
void save(const Table& effects) { effects.call(effect::apply_level, 3); }
`;
const actions = `#pragma once
enum class HotkeyAction : unsigned char {
    region = 0,
    video_pause,
};
`;
// A slot called by the save, and a hotkey action, each with its fill.
const slotTree = (filler) => ({ "settings/effects.h": slots, "settings/save.cpp": saver, "b/module.cpp": filler });
const actionTree = (filler) => ({ "input/hotkey_actions.h": actions, "app/hotkey_actions.cpp": filler });
const slotUnfilled = /src\/settings\/effects\.h:3: slot apply_level is called but filled nowhere/;
const actionUnfilled = /src\/input\/hotkey_actions\.h:4: hotkey action video_pause has no body/;
const treeCases = [
  { name: "a slot a module fills", files: slotTree("void fill_module(Fill& fill) { fill.effect(settings::effect::apply_level, body); }") },
  { name: "a slot filled straight into its table", files: slotTree("void fill_module(Table& t) { (void)t.fill(effect::apply_level, body); }") },
  { name: "a slot filled nowhere", files: slotTree("int unrelated = 0;"), fails: slotUnfilled },
  { name: "a slot filled only in a comment", files: slotTree("// fill.effect(settings::effect::apply_level, body);"), fails: slotUnfilled },
  { name: "a slot nothing calls", files: { "settings/effects.h": slots } },
  { name: "every hotkey action has a body", files: actionTree("void f() { set(HotkeyAction::region, a); set(input::HotkeyAction::video_pause, b); }") },
  { name: "a body stored in the action table", files: actionTree("void f() { set(HotkeyAction::region, a); actions.run[std::size_t(HotkeyAction::video_pause)] = b; }") },
  { name: "a hotkey action without a body", files: actionTree("void f() { set(HotkeyAction::region, a); }"), fails: actionUnfilled },
  { name: "a hotkey action only compared", files: actionTree("bool f(HotkeyAction x) { set(HotkeyAction::region, a); return x == HotkeyAction::video_pause; }"), fails: actionUnfilled },
];
for (const c of treeCases)
  test(c.name, () => {
    const run = checkTree(c.files);
    assert.equal(run.status, c.fails ? 1 : 0, run.stdout + run.stderr);
    if (c.fails) assert.match(run.stdout, c.fails);
    assert.doesNotMatch(run.stdout, /action region/);
  });

#!/usr/bin/env node
// Generates the command layer's code from src/commands/command_table.txt:
//   --cpp DIR  command_table.generated.h (argument records, the Bodies table)
//              and command_table.generated.inc (decoders and the lookup table)
//   --ts FILE  the pages' types: command names, argument records, results
// The TypeScript file is only rewritten when its text changed, so the page
// build's watchers stay quiet; the C++ files are always written, so the build's
// dependency check sees them newer than the table.
import { readFileSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const argv = process.argv.slice(2);
const option = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
};
const tablePath = option("--table") ?? resolve(root, "src/commands/command_table.txt");

function fail(line, message) {
    console.error(`${tablePath}:${line}: ${message}`);
    process.exit(1);
}

// ---- parsing --------------------------------------------------------------

const scalarArgKinds = new Set([
    "text", "borrowed_text", "flag", "u8", "i32", "u32", "u64", "i64", "f64", "index",
    "text[]", "u32[]", "map", "f64x4", "i32x4", "json", "channel",
]);
const resultKinds = new Set([
    "null", "flag", "u32", "u64", "text", "text?", "text[]", "map", "flag2", "text[]+flag",
    "text3[]", "i32[]", "i32x4[]", "json", "json?", "never",
]);
const injectedKeys = new Set(["app", "state", "window", "webviewWindow"]);
const commandKinds = new Set(["sync", "async", "inline", "offmain"]);

function parseKind(text) {
    let rest = text;
    const kind = { secret: false, optional: false, list: false, record: null, base: null };
    while (rest.endsWith("!") || rest.endsWith("?")) {
        if (rest.endsWith("!")) kind.secret = true;
        else kind.optional = true;
        rest = rest.slice(0, -1);
    }
    if (scalarArgKinds.has(rest)) {
        kind.base = rest;
        return kind;
    }
    if (rest.endsWith("[]")) {
        kind.list = true;
        rest = rest.slice(0, -2);
    }
    if (!/^[A-Z][A-Za-z0-9]*$/.test(rest)) return null;
    kind.record = rest;
    kind.base = "record";
    return kind;
}

const records = new Map();
const commands = [];
let owner = null;
readFileSync(tablePath, "utf8").split("\n").forEach((raw, index) => {
    const line = raw.replace(/#.*/, "").trim();
    const lineNo = index + 1;
    if (!line) return;
    if (line.startsWith("==")) {
        const m = /^==\s+(\d+)\s+(.+)$/.exec(line);
        if (!m) fail(lineNo, "owner line must read '== N title'");
        owner = { number: Number(m[1]), title: m[2] };
        return;
    }
    const words = line.split(/\s+/);
    if (words[0] === "record") {
        const [, name, ...fields] = words;
        const open = fields.at(-1) === "...";
        if (open) fields.pop();
        records.set(name, {
            name,
            open,
            fields: fields.map((f) => {
                const [key, kind] = f.split(":");
                return { key, kind: kind ?? null };
            }),
        });
        return;
    }
    if (!owner) fail(lineNo, "a command row before the first owner line");
    const [name, kind, ...rest] = words;
    if (!/^[a-z][a-z0-9_]*$/.test(name)) fail(lineNo, `bad command name ${name}`);
    if (!commandKinds.has(kind)) fail(lineNo, `bad kind ${kind}`);
    const arrow = rest.indexOf("->");
    if (arrow < 0 || arrow !== rest.length - 2) fail(lineNo, "a row ends with '-> result'");
    const result = rest[arrow + 1];
    const inputs = rest.slice(0, arrow).map((token) => {
        if (token.startsWith("@")) {
            const key = token.slice(1);
            if (!injectedKeys.has(key)) fail(lineNo, `unknown injected input ${token}`);
            return { key, injected: true };
        }
        const [key, kindText] = token.split(":");
        const k = kindText && parseKind(kindText);
        if (!k) fail(lineNo, `bad argument ${token}`);
        return { key, injected: false, ...k };
    });
    commands.push({ name, kind, owner: owner.number, inputs, result, line: lineNo });
});

// ---- checks ---------------------------------------------------------------

const seen = new Set();
for (const c of commands) {
    if (seen.has(c.name)) fail(c.line, `${c.name} appears twice`);
    seen.add(c.name);
    const resultBase = c.result.replace(/(\[\]|\?)$/, "");
    if (!resultKinds.has(c.result) && !records.has(resultBase)) fail(c.line, `unknown result ${c.result}`);
    for (const i of c.inputs) {
        if (i.record && !records.has(i.record)) fail(c.line, `unknown record ${i.record}`);
    }
    let injectedDone = false;
    for (const i of c.inputs) {
        if (!i.injected) injectedDone = true;
        else if (injectedDone) fail(c.line, "injected inputs come before payload keys");
    }
}
for (const r of records.values()) {
    for (const f of r.fields) {
        if (!f.kind) continue;
        const base = f.kind.replace(/(\[\]|\?)+$/, "");
        if (!scalarArgKinds.has(base) && !records.has(base) && base !== "f32") {
            console.error(`record ${r.name}: unknown field kind ${f.kind}`);
            process.exit(1);
        }
    }
}

// ---- helpers --------------------------------------------------------------

const pascal = (snake) => snake.split("_").map((w) => w[0].toUpperCase() + w.slice(1)).join("");
const cppKeywords = new Set(["template", "delete", "new", "default", "private", "public", "class", "register", "auto", "union", "export"]);
function member(key) {
    if (key === "webviewWindow") return "window";
    const snake = key.replace(/([a-z0-9])([A-Z])/g, "$1_$2").replace(/([A-Z])([A-Z][a-z])/g, "$1_$2").toLowerCase();
    return cppKeywords.has(snake) ? `${snake}_` : snake;
}
const cstr = (s) => JSON.stringify(s);

const cppScalar = {
    text: "std::string", borrowed_text: "std::string", flag: "bool", u8: "std::uint8_t", i32: "std::int32_t",
    u32: "std::uint32_t", u64: "std::uint64_t", i64: "std::int64_t", f64: "double", index: "std::size_t",
    "text[]": "std::vector<std::string>", "u32[]": "std::vector<std::uint32_t>", map: "std::map<std::string, std::string>",
    f64x4: "std::array<double, 4>", i32x4: "std::array<std::int32_t, 4>", json: "json::Value", channel: "PageChannel",
};
function cppArgType(i) {
    if (i.injected) {
        if (i.key === "app") return "AppHandle";
        if (i.key === "state") return "settings::SettingsState&";
        return "CallingWindow";
    }
    let t = i.record ? "RecordArg" : cppScalar[i.base];
    if (i.list) t = `std::vector<${t}>`;
    if (i.optional) t = `std::optional<${t}>`;
    return t;
}
// The reader's decoder for each argument kind; see commands/arg_reader.h.
function cppDecode(i) {
    if (i.injected) {
        if (i.key === "app") return "r.app()";
        if (i.key === "state") return `r.state(${cstr(i.key)})`;
        return `r.window()`;
    }
    const spec = `{${cstr(i.key)}, ${i.secret ? "Secrecy::secret" : "Secrecy::none"}}`;
    const opt = i.optional ? "optional_" : "";
    if (i.record) {
        return `r.${opt}record${i.list ? "_list" : ""}(${spec}, ${cstr(i.record)})`;
    }
    const fn = {
        text: "text", borrowed_text: "borrowed_text", flag: "flag", u8: "u8", i32: "i32", u32: "u32", u64: "u64",
        i64: "i64", f64: "f64", index: "index", "text[]": "text_list", "u32[]": "u32_list", map: "text_map",
        f64x4: "f64x4", i32x4: "i32x4", json: "any_json", channel: "channel",
    }[i.base];
    return `r.${opt}${fn}(${spec})`;
}
function cppResultType(result) {
    const map = {
        null: "void", never: "void", flag: "bool", u32: "std::uint32_t", u64: "std::uint64_t", text: "std::string",
        "text?": "std::optional<std::string>", "text[]": "std::vector<std::string>", map: "std::map<std::string, std::string>",
        flag2: "std::array<bool, 2>", "text[]+flag": "std::pair<std::vector<std::string>, bool>",
        "text3[]": "std::vector<std::array<std::string, 3>>", "i32[]": "std::vector<std::int32_t>",
        "i32x4[]": "std::vector<std::array<std::int32_t, 4>>",
    };
    return map[result] ?? "Json";
}
const kindEnum = { sync: "sync", async: "async", inline: "inline_", offmain: "offmain" };

function write(path, text, { onlyIfChanged = false } = {}) {
    mkdirSync(dirname(path), { recursive: true });
    if (onlyIfChanged && existsSync(path) && readFileSync(path, "utf8") === text) return;
    writeFileSync(path, text);
}

// ---- C++ ------------------------------------------------------------------

function generateCpp(dir) {
    const banner = "// Generated by scripts/gen-commands.mjs from src/commands/command_table.txt; do not edit.\n";
    let h = `${banner}#pragma once\n\n#include "commands/command_types.h"\n\n#include <array>\n#include <cstdint>\n#include <functional>\n#include <map>\n#include <optional>\n#include <string>\n#include <utility>\n#include <vector>\n\n`;
    h += "namespace orvane::settings {\nclass SettingsState;\n}\n\nnamespace orvane::commands {\n\n";
    h += `inline constexpr std::size_t command_count = ${commands.length};\n\n`;
    h += "// The decoded inputs of each command that takes any, in decoding order.\n";
    for (const c of commands) {
        if (!c.inputs.length) continue;
        h += `struct ${pascal(c.name)}Args {\n`;
        for (const i of c.inputs) h += `    ${cppArgType(i)} ${member(i.key)};\n`;
        h += "};\n";
    }
    h += "\n// One body per command. An empty entry answers \"not available yet: <name>\" after\n";
    h += "// the arguments were decoded; each owner fills its rows when it is built.\n";
    h += "// Sync and inline bodies run on the calling thread, async and offmain ones on the\n// worker pool.\n";
    h += "struct Bodies {\n";
    let owner = null;
    for (const c of commands) {
        if (c.owner !== owner) {
            owner = c.owner;
            h += `    // owner ${owner}\n`;
        }
        const params = c.inputs.length ? `${pascal(c.name)}Args&&` : "";
        h += `    std::function<Result<${cppResultType(c.result)}>(${params})> ${c.name};\n`;
    }
    h += "};\n\n}\n";
    write(resolve(dir, "command_table.generated.h"), h);

    let inc = `${banner}// Included by src/commands/command_table.cpp inside namespace orvane::commands.\n\n`;
    for (const c of commands) {
        inc += `static Reply run_${c.name}([[maybe_unused]] ArgReader& r, const Bodies& b)\n{\n`;
        c.inputs.forEach((i, n) => {
            inc += `    auto a${n} = ${cppDecode(i)};\n    if (!a${n})\n        return Reply::failure(std::move(a${n}.error()));\n`;
        });
        inc += `    if (!b.${c.name})\n        return not_available(${cstr(c.name)});\n`;
        if (c.inputs.length) {
            const values = c.inputs.map((i, n) => (i.key === "state" ? `*a${n}.value()` : `std::move(*a${n})`));
            inc += `    return encode_result(b.${c.name}(${pascal(c.name)}Args { ${values.join(", ")} }));\n`;
        } else {
            inc += `    return encode_result(b.${c.name}());\n`;
        }
        inc += "}\n\n";
    }
    for (const c of commands) {
        inc += `static constexpr ArgInfo args_${c.name}[] = {\n`;
        for (const i of c.inputs) {
            const kind = i.injected ? "@" + i.key : (i.record ?? i.base) + (i.list && i.record ? "[]" : "");
            inc += `    { ${cstr(i.key)}, ${cstr(kind)}, ${i.injected ? "Input::injected" : i.optional ? "Input::optional" : "Input::required"}, ${i.secret ? "Secrecy::secret" : "Secrecy::none"} },\n`;
        }
        if (!c.inputs.length) inc += "    { {}, {}, Input::none, Secrecy::none },\n";
        inc += "};\n";
    }
    // Sorted by length, then bytes: the lookup scans only the names of the
    // asked length (see find_command).
    const sorted = [...commands].sort((a, b) => a.name.length - b.name.length || (a.name < b.name ? -1 : 1));
    inc += "\nstatic constexpr CommandEntry command_entries[] = {\n";
    for (const c of sorted) {
        const n = c.inputs.length;
        inc += `    { ${cstr(c.name)}, CommandKind::${kindEnum[c.kind]}, ${c.owner}, ${cstr(c.result)}, std::span<const ArgInfo>(args_${c.name}, ${n}), &run_${c.name} },\n`;
    }
    inc += "};\n";
    write(resolve(dir, "command_table.generated.inc"), inc);
}

// ---- TypeScript -------------------------------------------------------------

const tsScalar = {
    text: "string", borrowed_text: "string", flag: "boolean", u8: "number", i32: "number", u32: "number",
    u64: "number", i64: "number", f64: "number", f32: "number", index: "number", "text[]": "string[]",
    "u32[]": "number[]", map: "Record<string, string>", f64x4: "[number, number, number, number]",
    i32x4: "[number, number, number, number]", json: "unknown", channel: "string",
};
function tsFieldType(kind) {
    let rest = kind;
    let optional = false;
    if (rest.endsWith("?")) {
        optional = true;
        rest = rest.slice(0, -1);
    }
    let list = false;
    if (rest.endsWith("[]") && !tsScalar[rest]) {
        list = true;
        rest = rest.slice(0, -2);
    }
    let t = tsScalar[rest] ?? rest;
    if (list) t = `${t}[]`;
    return optional ? `${t} | null` : t;
}
function tsResult(result) {
    const map = {
        null: "null", never: "never", flag: "boolean", u32: "number", u64: "number", text: "string",
        "text?": "string | null", "text[]": "string[]", map: "Record<string, string>", flag2: "[boolean, boolean]",
        "text[]+flag": "[string[], boolean]", "text3[]": "[string, string, string][]", "i32[]": "number[]",
        "i32x4[]": "[number, number, number, number][]", json: "unknown", "json?": "unknown",
    };
    if (map[result]) return map[result];
    if (result.endsWith("[]")) return `${result.slice(0, -2)}[]`;
    if (result.endsWith("?")) return `${result.slice(0, -1)} | null`;
    return result;
}

function generateTs(file) {
    let ts = "// Generated by scripts/gen-commands.mjs from src/commands/command_table.txt; do not edit.\n\n";
    for (const r of records.values()) {
        if (!r.fields.length) {
            ts += `export type ${r.name} = { [key: string]: unknown };\n\n`;
            continue;
        }
        ts += `export interface ${r.name} {\n`;
        for (const f of r.fields) {
            // A field whose kind the owner has not written yet may be left out.
            ts += f.kind ? `  ${f.key}: ${tsFieldType(f.kind)};\n` : `  ${f.key}?: unknown;\n`;
        }
        if (r.open) ts += "  [key: string]: unknown;\n";
        ts += "}\n\n";
    }
    ts += "/** The payload keys of each command; injected inputs are not sent by pages. */\n";
    ts += "export interface CommandArgs {\n";
    for (const c of commands) {
        const keys = c.inputs.filter((i) => !i.injected);
        if (!keys.length) {
            ts += `  ${c.name}: Record<string, never>;\n`;
            continue;
        }
        const fields = keys.map((i) => {
            let t = i.record ? i.record : tsScalar[i.base];
            if (i.list) t = `${t}[]`;
            // A record also comes as the array of its fields in order.
            if (i.record) t = i.list ? `(${i.record} | unknown[])[]` : `${i.record} | unknown[]`;
            return i.optional ? `${i.key}?: ${t} | null` : `${i.key}: ${t}`;
        });
        ts += `  ${c.name}: { ${fields.join("; ")} };\n`;
    }
    ts += "}\n\n/** The success value of each command. */\nexport interface CommandResults {\n";
    for (const c of commands) ts += `  ${c.name}: ${tsResult(c.result)};\n`;
    ts += "}\n\nexport type CommandName = keyof CommandArgs;\n\n";
    ts += "export type CommandKind = \"sync\" | \"async\" | \"inline\" | \"offmain\";\n\n";
    ts += "export const commandKinds: { readonly [K in CommandName]: CommandKind } = {\n";
    for (const c of commands) ts += `  ${c.name}: ${cstr(c.kind)},\n`;
    ts += "};\n";
    write(file, ts, { onlyIfChanged: true });
}

const cppDir = option("--cpp");
const tsFile = option("--ts");
if (!cppDir && !tsFile) {
    console.error("usage: gen-commands.mjs [--table FILE] [--cpp DIR] [--ts FILE]");
    process.exit(2);
}
if (cppDir) generateCpp(resolve(cppDir));
if (tsFile) generateTs(resolve(tsFile));

#!/usr/bin/env node
// Generates the command layer's code from src/commands/command_table.txt:
//   --cpp DIR  command_table.generated.h (argument records, the Bodies table)
//              and command_table.generated.inc (decoders and the lookup table)
//   --ts FILE  the pages' types: command names, argument records, results,
//              and which commands and shell services have no body yet
// A file is only rewritten when its text changed, so the page build's watchers
// stay quiet and a row change recompiles only the C++ files it touches (the
// build tracks the generator's run by generated.stamp).
import { readFileSync, writeFileSync, mkdirSync, existsSync, readdirSync } from "node:fs";
import { dirname, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const argv = process.argv.slice(2);
const option = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
};
const tablePath = option("--table") ?? resolve(root, "src/commands/command_table.txt");
// The back end's sources, read for the commands its modules fill.
const srcDir = resolve(option("--src") ?? resolve(root, "src"));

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

// A record whose C++ type its owner defines:
//   record Name = ns::Type header.h:FIELDS_MACRO encode=ns::fn [decode=ns::fn] [include=other.h]
// The fields, for the pages' types, are read from the owner's X-macro key
// table in the header: X(member, type, ...) rows, or X(member, "default") rows
// of texts.
function ownedRecord(name, words, lineNo) {
    const [cppType, source, ...options] = words;
    const m = /^([a-z_/]+\.h):([A-Z0-9_]+)$/.exec(source ?? "");
    if (!cppType || !m) fail(lineNo, "an owned record reads 'record Name = ns::Type header.h:MACRO encode=...'");
    const named = Object.fromEntries(options.map((o) => o.split("=")));
    if (!named.encode) fail(lineNo, `record ${name} names no encode=`);
    const [, header, macro] = m;
    const text = readFileSync(resolve(root, "src", header), "utf8").replace(/\\\n/g, " ");
    const define = new RegExp(`#define ${macro}\\(X\\)(.*)`).exec(text);
    if (!define) fail(lineNo, `${header} has no #define ${macro}(X)`);
    return {
        name,
        open: false,
        owned: { cppType, header, encode: named.encode, decode: named.decode ?? null, include: named.include ?? null },
        fields: macroRows(define[1]).map((args) => ({
            key: args[0],
            kind: null,
            cppKind: args.length === 2 ? "std::string" : args[1],
        })),
    };
}

// The argument lists of the X(...) rows of one macro body, split at top-level commas.
function macroRows(body) {
    const rows = [];
    let at = 0;
    while ((at = body.indexOf("X(", at)) >= 0) {
        let depth = 0;
        let i = at + 1;
        const args = [];
        let start = i + 1;
        let quoted = false;
        for (; i < body.length; ++i) {
            const c = body[i];
            if (quoted) {
                if (c === "\\") ++i;
                else if (c === '"') quoted = false;
                continue;
            }
            if (c === '"') quoted = true;
            else if ("({[".includes(c)) ++depth;
            else if (")}]".includes(c)) {
                if (--depth === 0) break;
            } else if (c === "," && depth === 1) {
                args.push(body.slice(start, i).trim());
                start = i + 1;
            }
        }
        args.push(body.slice(start, i).trim());
        rows.push(args);
        at = i;
    }
    return rows;
}

const records = new Map();
const commands = [];
const events = [];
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
        if (fields[0] === "=") {
            records.set(name, ownedRecord(name, fields.slice(1), lineNo));
            return;
        }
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
    if (words[0] === "event") {
        const [, name, arrow, payload, ...extra] = words;
        if (!/^[a-z][a-z0-9-]*$/.test(name ?? "")) fail(lineNo, `bad event name ${name}`);
        if (arrow !== "->" || !payload || extra.length) fail(lineNo, "an event row reads 'event name -> payload'");
        events.push({ name, payload, owner: owner.number, line: lineNo });
        return;
    }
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

// The pages' type of each C++ type in an owner's key table.
const ownedTs = {
    "std::string": "string", bool: "boolean", "std::uint8_t": "number", "std::uint16_t": "number", float: "number", "std::uint32_t": "number",
    "std::uint64_t": "number", "std::int32_t": "number", "std::int64_t": "number", double: "number",
    OptionalFolder: "string | null", OptionalRegion: "[number, number, number, number] | null",
    TextList: "string[]", TextListMap: "Record<string, string[]>", TextMap: "Record<string, string>",
};

// The pages' type of an owned record's field: a C++ type of the table above,
// a record of the table, a list of one (std::vector<Record>) or an optional
// value (std::optional<T>, null when absent); none when it has no page type.
function ownedTsType(cppKind) {
    if (ownedTs[cppKind]) return ownedTs[cppKind];
    if (records.has(cppKind)) return cppKind;
    const list = /^std::vector<([A-Za-z0-9]+)>$/.exec(cppKind);
    if (list && records.has(list[1])) return `${list[1]}[]`;
    const optional = /^std::optional<(.+)>$/.exec(cppKind);
    if (optional) {
        const inner = ownedTsType(optional[1]);
        return inner && `${inner} | null`;
    }
    return null;
}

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
// An event's payload: a scalar the pages read as JSON, or a record of the table.
const eventScalars = new Set(["null", "flag", "u32", "u64", "text", "text?", "text[]", "json"]);
const seenEvents = new Set();
for (const e of events) {
    if (seenEvents.has(e.name)) fail(e.line, `event ${e.name} appears twice`);
    seenEvents.add(e.name);
    const record = records.get(e.payload);
    if (!eventScalars.has(e.payload) && (!record || record.owned))
        fail(e.line, `event payload ${e.payload} is not a scalar or a record of the table`);
}
for (const r of records.values()) {
    for (const f of r.fields) {
        if (r.owned && !ownedTsType(f.cppKind)) {
            console.error(`record ${r.name}: no page type for ${f.key}'s ${f.cppKind}`);
            process.exit(1);
        }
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
// The C++ type of a record: the owner's, or the generated struct.
const cppRecord = (name) => records.get(name).owned?.cppType ?? name;
function cppArgType(i) {
    if (i.injected) {
        if (i.key === "app") return "AppHandle";
        if (i.key === "state") return "settings::SettingsState&";
        return "CallingWindow";
    }
    let t = i.record ? cppRecord(i.record) : cppScalar[i.base];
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
        const t = i.list ? `std::vector<${cppRecord(i.record)}>` : cppRecord(i.record);
        return `r.${opt}record<${t}>(${spec})`;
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
        "i32x4[]": "std::vector<std::array<std::int32_t, 4>>", json: "Json", "json?": "Json",
    };
    if (map[result]) return map[result];
    if (result.endsWith("[]")) return `std::vector<${cppRecord(result.slice(0, -2))}>`;
    if (result.endsWith("?")) return `std::optional<${cppRecord(result.slice(0, -1))}>`;
    return cppRecord(result);
}
const kindEnum = { sync: "sync", async: "async", inline: "inline_", offmain: "offmain" };

// The C++ type of a field of a generated record; an untyped field stays JSON.
const cppField = {
    ...cppScalar, f32: "float", borrowed_text: "std::string", json: "Json",
};
// A field kind split into its base, a list mark and an optional mark; a
// scalar of `scalars` that ends in "[]" (text[]) stays whole.
function splitFieldKind(kind, scalars) {
    let base = kind;
    const optional = base.endsWith("?");
    if (optional) base = base.slice(0, -1);
    const list = base.endsWith("[]") && !scalars[base];
    if (list) base = base.slice(0, -2);
    return { base, list, optional };
}
function cppFieldType(kind) {
    if (!kind) return "Json";
    const { base, list, optional } = splitFieldKind(kind, cppField);
    let t = cppField[base] ?? cppRecord(base);
    if (list) t = `std::vector<${t}>`;
    return optional ? `std::optional<${t}>` : t;
}
// The owned records a command's argument or result names.
function ownedRecordsOf(c) {
    const names = new Set();
    for (const i of c.inputs) if (i.record && records.get(i.record).owned) names.add(i.record);
    const base = c.result.replace(/(\[\]|\?)$/, "");
    if (records.get(base)?.owned) names.add(base);
    return [...names];
}

function write(path, text) {
    mkdirSync(dirname(path), { recursive: true });
    if (existsSync(path) && readFileSync(path, "utf8") === text) return;
    writeFileSync(path, text);
}

// ---- C++ ------------------------------------------------------------------

const banner = "// Generated by scripts/gen-commands.mjs from src/commands/command_table.txt; do not edit.\n";
const owners = [...new Set(commands.map((c) => c.owner))];
const ownerFile = (n) => `owner_${n}.generated`;

// The table's own records: structs with their decoders (commands::decode_value)
// and their JSON writers (to_json, which nlohmann finds).
function generateRecords(dir) {
    let h = `${banner}#pragma once\n\n#include "commands/arg_reader.h"\n#include "commands/command_types.h"\n\n`;
    h += "#include <array>\n#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n#include <vector>\n\n";
    const ownedOnes = [...records.values()].filter((r) => r.owned);
    if (ownedOnes.length) {
        // Names only: a field of a generated record never holds an owned one.
        for (const r of ownedOnes) {
            const [ns, type] = splitType(r.owned.cppType);
            h += `namespace orvane::${ns} {\nstruct ${type};\n}\n`;
        }
        h += "\n";
    }
    h += "namespace orvane::commands {\n\n";
    const own = [...records.values()].filter((r) => !r.owned);
    // Declaration order: a record before the records holding it.
    const done = new Set();
    const ordered = [];
    const visit = (r) => {
        if (done.has(r.name)) return;
        done.add(r.name);
        for (const f of r.fields) {
            const base = f.kind?.replace(/(\[\]|\?)+$/, "");
            if (base && records.has(base) && !records.get(base).owned) visit(records.get(base));
        }
        ordered.push(r);
    };
    own.forEach(visit);
    for (const r of ordered) {
        h += `struct ${r.name} {\n`;
        for (const f of r.fields) h += `    ${cppFieldType(f.kind)} ${member(f.key)} {};\n`;
        if (r.open) h += "    // The other keys, written after the fields.\n    Json more = Json::object();\n";
        h += "};\n";
        h += `Decoded<${r.name}> decode_value(const json::Value& value, std::type_identity<${r.name}>);\n`;
        h += `void to_json(Json& out, const ${r.name}& record);\n`;
        h += `Result<std::string> encode(const ${r.name}& record);\n\n`;
    }
    h += "}\n";
    write(resolve(dir, "records.generated.h"), h);

    let cpp = `${banner}#include "commands/records.generated.h"\n\n#include "commands/reply.h"\n\nnamespace orvane::commands {\n\n`;
    for (const r of ordered) {
        cpp += `Decoded<${r.name}> decode_value(const json::Value& value, std::type_identity<${r.name}>)\n{\n`;
        cpp += `    auto fields = RecordFieldReader::open(value, ${cstr(r.name)});\n    if (!fields)\n        return std::unexpected(std::move(fields.error()));\n`;
        cpp += `    ${r.name} out;\n`;
        r.fields.forEach((f, n) => {
            cpp += `    if (auto refused = fields->field(${n}, ${cstr(f.key)}, out.${member(f.key)}))\n        return std::unexpected(std::move(*refused));\n`;
        });
        cpp += "    return out;\n}\n\n";
        cpp += `void to_json(Json& out, const ${r.name}& record)\n{\n    out = Json::object();\n`;
        for (const f of r.fields) {
            const m = `record.${member(f.key)}`;
            if (f.kind === "f32") cpp += `    out[${cstr(f.key)}] = f32_json(${m});\n`;
            // An open record (one that keeps unknown keys, as a file's does)
            // leaves an absent value out; a closed one writes it as null.
            else if (f.kind?.endsWith("?") && r.open) cpp += `    if (${m})\n        out[${cstr(f.key)}] = *${m};\n`;
            else if (f.kind?.endsWith("?"))
                cpp += `    out[${cstr(f.key)}] = ${m} ? Json(*${m}) : Json(nullptr);\n`;
            else cpp += `    out[${cstr(f.key)}] = ${m};\n`;
        }
        if (r.open) cpp += "    for (const auto& [key, value] : record.more.items())\n        out[key] = value;\n";
        cpp += "}\n\n";
        cpp += `Result<std::string> encode(const ${r.name}& record)\n{\n    return encode(Json(record));\n}\n\n`;
    }
    cpp += "}\n";
    write(resolve(dir, "records.generated.cpp"), cpp);

    // The codec of each owned record, in its owner's namespace so the reader's
    // and the reply's templates find it.
    for (const r of ownedOnes) {
        const [ns, type] = splitType(r.owned.cppType);
        let o = `${banner}#pragma once\n\n#include "${r.owned.header}"\n`;
        if (r.owned.include) o += `#include "${r.owned.include}"\n`;
        o += `#include "commands/arg_reader.h"\n#include "commands/command_types.h"\n\nnamespace orvane::${ns} {\n\n`;
        if (r.owned.decode)
            o += `inline commands::Decoded<${type}> decode_value(const json::Value& value, std::type_identity<${type}>)\n{\n    return ${r.owned.decode.replace(`${ns}::`, "")}(value);\n}\n\n`;
        o += `inline commands::Result<std::string> encode(const ${type}& record)\n{\n    return commands::Result<std::string>(${r.owned.encode.replace(`${ns}::`, "")}(record));\n}\n\n}\n`;
        write(resolve(dir, `record_${r.name}.generated.h`), o);
    }
}

// One constant per event, typed by its payload, for commands::emit (see
// commands/events.h): the name is written once, here.
function generateEvents(dir) {
    const payloadType = (p) => (p === "null" ? "void" : p === "json" ? "Json" : cppResultType(p));
    const constant = (name) => name.replace(/-/g, "_");
    let h = `${banner}#pragma once\n\n#include "commands/events.h"\n#include "commands/records.generated.h"\n\n`;
    h += "#include <cstdint>\n#include <optional>\n#include <string>\n#include <vector>\n\n";
    h += "namespace orvane::commands::event {\n";
    let owner = null;
    for (const e of events) {
        if (e.owner !== owner) {
            owner = e.owner;
            h += `\n// owner ${owner}\n`;
        }
        h += `inline constexpr Event<${payloadType(e.payload)}> ${constant(e.name)} { ${cstr(e.name)} };\n`;
    }
    h += "\n}\n";
    write(resolve(dir, "events.generated.h"), h);
}

function splitType(cppType) {
    const at = cppType.lastIndexOf("::");
    return [cppType.slice(0, at), cppType.slice(at + 2)];
}

function generateCpp(dir) {
    generateRecords(dir);

    // The Bodies table names each owner's argument structs only, so a changed
    // argument recompiles that owner's files and not every user of the table.
    let h = `${banner}#pragma once\n\n#include "commands/command_types.h"\n#include "commands/records.generated.h"\n\n`;
    h += "#include <array>\n#include <cstdint>\n#include <functional>\n#include <map>\n#include <optional>\n#include <string>\n#include <utility>\n#include <vector>\n\n";
    h += "namespace orvane::settings {\nclass SettingsState;\n}\n\nnamespace orvane::commands {\n\n";
    h += `inline constexpr std::size_t command_count = ${commands.length};\n\n`;
    h += "// The decoded inputs of each command that takes any, in decoding order; each\n";
    h += "// owner's structs are in commands/owner_N.generated.h.\n";
    for (const c of commands) if (c.inputs.length) h += `struct ${pascal(c.name)}Args;\n`;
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
    write(resolve(dir, "bodies.generated.h"), h);
    // Every owner's argument structs, for code that fills bodies of many owners.
    let all = `${banner}#pragma once\n\n#include "commands/bodies.generated.h"\n`;
    for (const n of owners) all += `#include "commands/${ownerFile(n)}.h"\n`;
    write(resolve(dir, "command_table.generated.h"), all);

    for (const n of owners) {
        const rows = commands.filter((c) => c.owner === n);
        const owned = [...new Set(rows.flatMap(ownedRecordsOf))];
        let oh = `${banner}#pragma once\n\n#include "commands/command_types.h"\n#include "commands/records.generated.h"\n`;
        for (const name of owned) oh += `#include "commands/record_${name}.generated.h"\n`;
        oh += "\n#include <array>\n#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n#include <vector>\n\n";
        oh += "namespace orvane::settings {\nclass SettingsState;\n}\n\nnamespace orvane::commands {\n\n";
        for (const c of rows) {
            if (!c.inputs.length) continue;
            oh += `struct ${pascal(c.name)}Args {\n`;
            for (const i of c.inputs) oh += `    ${cppArgType(i)} ${member(i.key)};\n`;
            oh += "};\n";
        }
        oh += "\n}\n";
        write(resolve(dir, `${ownerFile(n)}.h`), oh);

        let oc = `${banner}#include "commands/${ownerFile(n)}.h"\n\n#include "commands/bodies.generated.h"\n#include "commands/command_table.h"\n\n`;
        oc += "namespace orvane::commands::generated {\n\n";
        for (const c of rows) {
            oc += `Reply run_${c.name}([[maybe_unused]] ArgReader& r, const Bodies& b)\n{\n`;
            c.inputs.forEach((i, k) => {
                oc += `    auto a${k} = ${cppDecode(i)};\n    if (!a${k})\n        return Reply::failure(std::move(a${k}.error()));\n`;
            });
            oc += `    if (!b.${c.name})\n        return not_available(${cstr(c.name)});\n`;
            if (c.inputs.length) {
                const values = c.inputs.map((i, k) => (i.key === "state" ? `*a${k}.value()` : `std::move(*a${k})`));
                oc += `    return encode_result(b.${c.name}(${pascal(c.name)}Args { ${values.join(", ")} }));\n`;
            } else {
                oc += `    return encode_result(b.${c.name}());\n`;
            }
            oc += "}\n\n";
        }
        oc += "}\n";
        write(resolve(dir, `${ownerFile(n)}.cpp`), oc);
    }

    let inc = `${banner}// Included by src/commands/command_table.cpp inside namespace orvane::commands.\n\n`;
    inc += "namespace generated {\n";
    for (const c of commands) inc += `Reply run_${c.name}(ArgReader& r, const Bodies& b);\n`;
    inc += "}\n\n";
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
        inc += `    { ${cstr(c.name)}, CommandKind::${kindEnum[c.kind]}, ${c.owner}, ${cstr(c.result)}, std::span<const ArgInfo>(args_${c.name}, ${n}), &generated::run_${c.name} },\n`;
    }
    inc += "};\n";
    write(resolve(dir, "command_table.generated.inc"), inc);
    generateEvents(dir);
    // The build's record that the generator ran, whatever it left unchanged.
    writeFileSync(resolve(dir, "generated.stamp"), "");
}

// ---- TypeScript -------------------------------------------------------------

const tsScalar = {
    text: "string", borrowed_text: "string", flag: "boolean", u8: "number", i32: "number", u32: "number",
    u64: "number", i64: "number", f64: "number", f32: "number", index: "number", "text[]": "string[]",
    "u32[]": "number[]", map: "Record<string, string>", f64x4: "[number, number, number, number]",
    i32x4: "[number, number, number, number]", json: "unknown", channel: "string",
};
function tsFieldType(kind) {
    const { base, list, optional } = splitFieldKind(kind, tsScalar);
    let t = tsScalar[base] ?? base;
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

// ---- what is built ---------------------------------------------------------

// The commands some module fills: every body goes through ORVANE_BODY(fill,
// name) (commands/module.h), so the sources name them all. A fill written any
// other way would leave its button switched off on the pages, so it stops the
// generator instead.
function filledCommands() {
    const filled = new Set();
    const walk = (dir) => {
        for (const entry of readdirSync(dir, { withFileTypes: true })) {
            const path = resolve(dir, entry.name);
            if (entry.isDirectory()) walk(path);
            else if (/\.(cpp|h)$/.test(entry.name)) scanBodies(path, filled);
        }
    };
    walk(srcDir);
    return filled;
}

function scanBodies(path, filled) {
    const where = relative(process.cwd(), path);
    const text = readFileSync(path, "utf8").replace(/^[ \t]*#[ \t]*define[ \t]+ORVANE_BODY\b.*$/m, "");
    const lineOf = (at) => text.slice(0, at).split("\n").length;
    const stray = /\.body\s*\(\s*"/.exec(text);
    if (stray) {
        console.error(`${where}:${lineOf(stray.index)}: a command body filled without ORVANE_BODY`);
        process.exit(1);
    }
    for (const m of text.matchAll(/\bORVANE_BODY\s*\(\s*[A-Za-z_][\w.>-]*\s*,\s*([a-z][a-z0-9_]*)\s*\)/g)) {
        if (!seen.has(m[1])) {
            console.error(`${where}:${lineOf(m.index)}: ORVANE_BODY names ${m[1]}, which is no command of the table`);
            process.exit(1);
        }
        filled.add(m[1]);
    }
}

// The shell services the back end registers without their bodies; a call to
// one answers "not available yet".
function pendingServices() {
    const file = resolve(srcDir, "app/service_commands.cpp");
    const m = /k_pending_services\[\]\s*=\s*\{([^}]*)\}/.exec(readFileSync(file, "utf8"));
    if (!m) {
        console.error(`${relative(process.cwd(), file)}: no k_pending_services list`);
        process.exit(1);
    }
    return [...m[1].matchAll(/"([^"]+)"/g)].map((q) => q[1]);
}

function generateTs(file) {
    let ts = "// Generated by scripts/gen-commands.mjs from src/commands/command_table.txt; do not edit.\n\n";
    for (const r of records.values()) {
        if (r.owned) {
            ts += `/** ${r.owned.cppType}, field by field from its key table (src/${r.owned.header}). */\n`;
            ts += `export interface ${r.name} {\n`;
            for (const f of r.fields) ts += `  ${f.key}: ${ownedTsType(f.cppKind)};\n`;
            ts += "}\n\n";
            continue;
        }
        if (!r.fields.length) {
            ts += `export type ${r.name} = { [key: string]: unknown };\n\n`;
            continue;
        }
        ts += `export interface ${r.name} {\n`;
        for (const f of r.fields) {
            // A field whose kind the owner has not written yet may be left out.
            if (!f.kind) ts += `  ${f.key}?: unknown;\n`;
            else if (r.open && f.kind.endsWith("?")) ts += `  ${f.key}?: ${tsFieldType(f.kind.slice(0, -1))};\n`;
            else ts += `  ${f.key}: ${tsFieldType(f.kind)};\n`;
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
    ts += "/** The payload of each event the back end sends to pages. */\nexport interface EventPayloads {\n";
    for (const e of events) ts += `  ${cstr(e.name)}: ${e.payload === "null" ? "null" : tsResult(e.payload)};\n`;
    ts += "}\n\nexport type EventName = keyof EventPayloads;\n\n";
    ts += "export const commandKinds: { readonly [K in CommandName]: CommandKind } = {\n";
    for (const c of commands) ts += `  ${c.name}: ${cstr(c.kind)},\n`;
    ts += "};\n\n";
    const filled = filledCommands();
    ts += "/** The commands no module fills yet: each answers \"not available yet\". */\n";
    ts += "export const unbuiltCommands: readonly CommandName[] = [\n";
    for (const c of commands) if (!filled.has(c.name)) ts += `  ${cstr(c.name)},\n`;
    ts += "];\n\n";
    ts += "/** The shell services (\"plugin:<service>|...\") registered without their bodies. */\n";
    ts += `export const pendingServices: readonly string[] = ${JSON.stringify(pendingServices())};\n`;
    write(file, ts);
}

const cppDir = option("--cpp");
const tsFile = option("--ts");
if (!cppDir && !tsFile) {
    console.error("usage: gen-commands.mjs [--table FILE] [--src DIR] [--cpp DIR] [--ts FILE]");
    process.exit(2);
}
if (cppDir) generateCpp(resolve(cppDir));
if (tsFile) generateTs(resolve(tsFile));

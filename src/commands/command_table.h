#pragma once

// The command table as data: every command's name, kind, owner, inputs and
// result kind, generated from command_table.txt, and the exact-name lookup.

#include "commands/arg_reader.h"
#include "commands/reply.h"

#include <span>
#include <string_view>

namespace orvane::commands {

struct Bodies;

enum class CommandKind {
    none,
    sync,
    async,
    inline_,
    offmain,
};

enum class Input {
    none,
    injected,
    required,
    optional,
};

struct ArgInfo {
    std::string_view key;
    // The table's kind word ("text", "u64", "BatchOpts", "@app", ...).
    std::string_view kind;
    Input input;
    Secrecy secrecy;
};

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    int owner;
    std::string_view result;
    std::span<const ArgInfo> inputs;
    // Decodes the inputs in order, runs the body and encodes the outcome. May
    // throw whatever the body throws; the dispatcher catches.
    Reply (*run)(ArgReader& reader, const Bodies& bodies);
};

// Every command, ordered by name length, then bytes.
std::span<const CommandEntry> all_commands();

// The command of exactly this name (byte for byte, case-sensitive), or nullptr.
// Allocates nothing; compares only against names of the same length.
const CommandEntry* find_command(std::string_view name);

}

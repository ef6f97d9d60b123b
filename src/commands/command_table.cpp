#include "commands/command_table.h"

#include "commands/command_table.generated.h"

#include <array>
#include <cstring>

namespace orvane::commands {

#include "commands/command_table.generated.inc"

namespace {

constexpr std::size_t longest_name = [] {
    std::size_t longest = 0;
    for (const auto& entry : command_entries)
        longest = std::max(longest, entry.name.size());
    return longest;
}();

// first[L] .. first[L + 1] is the run of names of length L in command_entries.
constexpr auto first_of_length = [] {
    std::array<std::size_t, longest_name + 2> first {};
    std::size_t at = 0;
    for (std::size_t length = 0; length <= longest_name + 1; ++length) {
        while (at < std::size(command_entries) && command_entries[at].name.size() < length)
            ++at;
        first[length] = at;
    }
    return first;
}();

static_assert(std::size(command_entries) == command_count);

}

std::span<const CommandEntry> all_commands()
{
    return command_entries;
}

const CommandEntry* find_command(std::string_view name)
{
    if (name.size() > longest_name)
        return nullptr;
    for (std::size_t i = first_of_length[name.size()]; i < first_of_length[name.size() + 1]; ++i) {
        if (std::memcmp(command_entries[i].name.data(), name.data(), name.size()) == 0)
            return &command_entries[i];
    }
    return nullptr;
}

}

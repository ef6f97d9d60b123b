#pragma once

// The record of one stored editor macro, as the "macros" folder keeps it:
// {"name":…,"createdUnixMs":…,"content":…}, compact, in that key order. The
// reader is strict: every member is required, a repeated member, a wrong type
// or anything after the value is refused with the JSON reader's text and
// position; unknown members are skipped; the positional form [name, time,
// content] reads too. Pure; any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::image::macros {

struct MacroFile {
    std::string name;
    std::int64_t created_unix_ms = 0;
    std::string content; // the page's own document, opaque here
    bool operator==(const MacroFile&) const = default;
};

std::expected<MacroFile, std::string> macro_file_from_json(std::string_view text);
std::string macro_file_to_json(const MacroFile& macro);

}

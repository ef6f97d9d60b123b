#pragma once

// Small readers for hand-written record decoders: the next value's first
// byte, and a string value, each failing with the reader's exact texts (end
// of input where a value belongs; a value of another type).

#include "json/errors.h"
#include "json/reader.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::json {

// The first byte of the next value after any whitespace; fails at the end of
// the input. Consumes nothing.
Result<int> next_value_byte(Reader& reader);

// The next value, which must be a string.
Result<std::string> read_string_value(Reader& reader);

// The members of an object whose '{' the reader has passed, read against a
// table of keys: a key met twice fails with "duplicate field", an unknown
// key's value is skipped, and each of the first `required` keys must be
// there ("missing field", placed after the closing '}').
// `read_field(index)` reads the value of keys[index].
template<std::size_t N, class ReadField>
Result<void> read_keyed_members(
    Reader& reader, const std::array<std::string_view, N>& keys, std::size_t required, ReadField&& read_field)
{
    std::array<bool, N> seen {};
    auto walked = reader.for_each_member([&](std::string_view key) -> Result<void> {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i] == key)
                index = i;
        if (index && seen[*index])
            return std::unexpected(reader.place({ duplicate_field(keys[*index]) }));
        if (auto colon = reader.read_colon(); !colon)
            return colon;
        if (!index)
            return reader.skip_value();
        seen[*index] = true;
        return read_field(*index);
    });
    if (!walked)
        return walked;
    if (auto closed = reader.end_object(); !closed)
        return closed;
    for (std::size_t i = 0; i < required; ++i)
        if (!seen[i])
            return std::unexpected(reader.place({ missing_field(keys[i]) }));
    return {};
}

}

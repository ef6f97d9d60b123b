#pragma once

// One fuzz input through the JSON reader, the value model and both record
// decoders, with the properties that must hold for any text. Shared by the
// libFuzzer target and by the test that replays tests/fixtures/json_fuzz/,
// where every input that ever failed is kept.

#include "settings/hotkeys_decode.h"
#include "settings/settings_decode.h"
#include "json/reader.h"
#include "json/value.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane::fuzz {

// Aborts with a message when a property does not hold.
inline void require(bool holds, const char* what, std::string_view detail = {})
{
    if (!holds) {
        std::fprintf(
            stderr, "fuzz property failed: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
        std::abort();
    }
}

// Whether a message ends with " at line L column C".
inline bool ends_with_position(std::string_view message)
{
    auto digits_before = [&](std::size_t end) {
        std::size_t start = end;
        while (start > 0 && message[start - 1] >= '0' && message[start - 1] <= '9')
            --start;
        return start < end ? start : std::string_view::npos;
    };
    std::size_t column = digits_before(message.size());
    constexpr std::string_view column_word = " column ";
    if (column == std::string_view::npos || column < column_word.size()
        || message.substr(column - column_word.size(), column_word.size()) != column_word)
        return false;
    std::size_t line = digits_before(column - column_word.size());
    constexpr std::string_view line_word = " at line ";
    return line != std::string_view::npos && line >= line_word.size()
        && message.substr(line - line_word.size(), line_word.size()) == line_word;
}

inline void check_json_input(std::string_view text)
{
    // Parsing into a value and skipping agree on what is well-formed and on
    // the error text.
    auto value = json::parse(text);
    json::Reader skipper(text);
    auto skipped = skipper.skip_value();
    if (skipped)
        skipped = skipper.end_of_text();
    std::string skip_error = skipped ? std::string() : skipped.error().text;
    require(value.has_value() == skipped.has_value(), "parse and skip agree", text);
    if (!value) {
        require(value.error() == skip_error, "parse and skip report the same error", value.error());
        require(ends_with_position(value.error()), "reader errors carry a position", value.error());
    }

    if (value) {
        (void)json::describe(*value);
        for (const auto* member : value->sorted_members())
            require(value->find(member->key) == &member->value, "each key once", member->key);
        auto record = settings::appsettings_deserialize_value(*value);
        if (!record)
            require(!ends_with_position(record.error()), "value errors carry no position", record.error());
        auto hotkeys = settings::hotkeys_deserialize_value(*value);
        if (!hotkeys)
            require(!ends_with_position(hotkeys.error()), "value errors carry no position", hotkeys.error());
    }

    auto record = settings::appsettings_deserialize_text(text);
    if (record) {
        require(value.has_value(), "a decoded text is well-formed JSON", text);
        // What was decoded is written and read back unchanged.
        auto written = settings::settings_to_json(*record);
        require(written.has_value(), "a decoded record can be written", text);
        auto again = settings::appsettings_deserialize_text(*written);
        require(again.has_value() && *again == *record, "write and read back", *written);
    } else {
        require(ends_with_position(record.error()), "text errors carry a position", record.error());
    }

    json::Reader reader(text);
    auto hotkeys = settings::hotkeys_deserialize_text(reader);
    if (!hotkeys)
        require(
            ends_with_position(hotkeys.error().text), "text errors carry a position", hotkeys.error().text);
}

}

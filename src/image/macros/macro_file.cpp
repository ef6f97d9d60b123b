#include "image/macros/macro_file.h"

#include "json/errors.h"
#include "json/reader.h"
#include "json/record_fields.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <optional>

namespace orvane::image::macros {

namespace {

    using json::Reader;
    template<class T> using Read = json::Result<T>;

    constexpr std::string_view record_name = "struct MacroFile";
    constexpr std::string_view record_length = "struct MacroFile with 3 elements";
    constexpr std::array<std::string_view, 3> keys = { "name", "createdUnixMs", "content" };

    Read<std::int64_t> read_time(Reader& reader)
    {
        auto c = json::next_value_byte(reader);
        if (!c)
            return std::unexpected(c.error());
        if (*c != '-' && (*c < '0' || *c > '9'))
            return std::unexpected(reader.invalid_type_here(json::expected::i64));
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(number.error());
        switch (number->kind) {
        case json::NumberKind::u64:
            if (number->u64 <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::int64_t(number->u64);
            return std::unexpected(
                reader.place({ json::invalid_value(json::kind_integer(number->u64), json::expected::i64) }));
        case json::NumberKind::i64:
            return number->i64;
        default:
            return std::unexpected(
                reader.place({ json::invalid_type(json::kind_float(number->f64), json::expected::i64) }));
        }
    }

    Read<void> read_field(Reader& reader, std::size_t index, MacroFile& out)
    {
        if (index == 1) {
            auto time = read_time(reader);
            if (!time)
                return std::unexpected(time.error());
            out.created_unix_ms = *time;
            return {};
        }
        auto text = json::read_string_value(reader);
        if (!text)
            return std::unexpected(text.error());
        (index == 0 ? out.name : out.content) = std::move(*text);
        return {};
    }

    Read<MacroFile> read_members(Reader& reader)
    {
        MacroFile out;
        auto read = json::read_keyed_members(
            reader, keys, keys.size(), [&](std::size_t index) { return read_field(reader, index, out); });
        if (!read)
            return std::unexpected(read.error());
        return out;
    }

    Read<MacroFile> read_elements(Reader& reader)
    {
        MacroFile out;
        bool first = true;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto more = reader.next_element(first);
            if (!more)
                return std::unexpected(more.error());
            if (!*more) {
                reader.advance();
                return std::unexpected(reader.place({ json::invalid_length(i, record_length) }));
            }
            if (auto read = read_field(reader, i, out); !read)
                return std::unexpected(read.error());
        }
        // A fourth element is the reader's "trailing characters".
        if (auto closed = reader.end_array(); !closed)
            return std::unexpected(closed.error());
        return out;
    }

}

std::expected<MacroFile, std::string> macro_file_from_json(std::string_view text)
{
    Reader reader(text);
    auto c = json::next_value_byte(reader);
    if (!c)
        return std::unexpected(c.error().text);
    if (*c != '{' && *c != '[')
        return std::unexpected(reader.invalid_type_here(record_name).text);
    if (auto entered = reader.enter(); !entered)
        return std::unexpected(entered.error().text);
    reader.advance();
    auto read = *c == '{' ? read_members(reader) : read_elements(reader);
    if (!read)
        return std::unexpected(reader.place(read.error()).text);
    reader.leave();
    if (auto end = reader.end_of_text(); !end)
        return std::unexpected(end.error().text);
    return std::move(*read);
}

std::string macro_file_to_json(const MacroFile& macro)
{
    nlohmann::ordered_json out;
    out["name"] = macro.name;
    out["createdUnixMs"] = macro.created_unix_ms;
    out["content"] = macro.content;
    return out.dump();
}

}

#include "settings/field_decode.h"

#include "json/errors.h"

#include <limits>

namespace orvane::settings::decode {

namespace {

    using json::Syntax;

    template<class T> TextResult<T> refuse(json::Reader& reader, std::string_view expected)
    {
        return std::unexpected(reader.invalid_type_here(expected));
    }

    // The first byte of the value, or the end-of-text error.
    TextResult<int> value_start(json::Reader& reader)
    {
        int c = reader.peek_after_whitespace();
        if (c < 0)
            return std::unexpected(reader.peek_error(Syntax::eof_value));
        return c;
    }

    TextResult<std::string> read_string(json::Reader& reader, std::string_view expected)
    {
        auto c = value_start(reader);
        if (!c)
            return std::unexpected(std::move(c.error()));
        if (*c != '"')
            return refuse<std::string>(reader, expected);
        reader.advance();
        auto text = reader.read_string_body();
        if (!text)
            return std::unexpected(std::move(text.error()));
        return std::string(*text);
    }

    template<class T> TextResult<T> read_unsigned(json::Reader& reader, std::string_view expected)
    {
        auto c = value_start(reader);
        if (!c)
            return std::unexpected(std::move(c.error()));
        if (*c != '-' && (*c < '0' || *c > '9'))
            return refuse<T>(reader, expected);
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(std::move(number.error()));
        std::string message;
        switch (number->kind) {
        case json::NumberKind::u64:
            if (number->u64 <= std::numeric_limits<T>::max())
                return static_cast<T>(number->u64);
            message = json::invalid_value(json::kind_integer(number->u64), expected);
            break;
        case json::NumberKind::i64:
            message = json::invalid_value(json::kind_integer(number->i64), expected);
            break;
        default:
            message = json::invalid_type(json::kind_float(number->f64), expected);
        }
        return std::unexpected(reader.place(json::Error { std::move(message) }));
    }

    // Reads "null" when it comes next; false when another value does.
    TextResult<bool> read_null(json::Reader& reader)
    {
        auto c = value_start(reader);
        if (!c)
            return std::unexpected(std::move(c.error()));
        if (*c != 'n')
            return false;
        reader.advance();
        if (auto ident = reader.read_ident("ull"); !ident)
            return std::unexpected(std::move(ident.error()));
        return true;
    }

    // Opens an array or object whose bracket comes next, or refuses the value.
    TextResult<void> open(json::Reader& reader, char bracket, std::string_view expected)
    {
        auto c = value_start(reader);
        if (!c)
            return std::unexpected(std::move(c.error()));
        if (*c != bracket)
            return std::unexpected(reader.invalid_type_here(expected));
        if (auto entered = reader.enter(); !entered)
            return entered;
        reader.advance();
        return {};
    }

    // Closes what open() opened. An error of the contents wins over an error
    // of the closing check; an unplaced one takes the place after that check.
    template<class T> TextResult<T> close(json::Reader& reader, char bracket, TextResult<T> contents)
    {
        reader.leave();
        auto end = bracket == '[' ? reader.end_array() : reader.end_object();
        if (!contents)
            return std::unexpected(reader.place(std::move(contents.error())));
        if (!end)
            return std::unexpected(std::move(end.error()));
        return contents;
    }

    template<class T> TextResult<std::vector<T>> read_list(json::Reader& reader, std::string_view expected)
    {
        if (auto opened = open(reader, '[', expected); !opened)
            return std::unexpected(std::move(opened.error()));
        std::vector<T> items;
        auto read = reader.for_each_element([&]() -> TextResult<void> {
            auto item = read_text(reader, Tag<T> {});
            if (!item)
                return std::unexpected(std::move(item.error()));
            items.push_back(std::move(*item));
            return {};
        });
        auto contents = read ? TextResult<std::vector<T>>(std::move(items))
                             : TextResult<std::vector<T>>(std::unexpected(std::move(read.error())));
        return close(reader, '[', std::move(contents));
    }

    template<class T> TextResult<std::map<std::string, T>> read_map(json::Reader& reader)
    {
        if (auto opened = open(reader, '{', json::expected::map); !opened)
            return std::unexpected(std::move(opened.error()));
        std::map<std::string, T> entries;
        auto read = reader.for_each_member([&](std::string_view key) -> TextResult<void> {
            std::string owned(key);
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            auto item = read_text(reader, Tag<T> {});
            if (!item)
                return std::unexpected(std::move(item.error()));
            entries.insert_or_assign(std::move(owned), std::move(*item));
            return {};
        });
        auto contents = read ? TextResult<std::map<std::string, T>>(std::move(entries))
                             : TextResult<std::map<std::string, T>>(std::unexpected(std::move(read.error())));
        return close(reader, '{', std::move(contents));
    }

    template<class T> ValueResult<T> refuse(const json::Value& value, std::string_view expected)
    {
        return std::unexpected(json::invalid_type(json::describe(value), expected));
    }

    template<class T> ValueResult<T> read_unsigned(const json::Value& value, std::string_view expected)
    {
        switch (value.kind()) {
        case json::Value::Kind::u64:
            if (value.as_u64() <= std::numeric_limits<T>::max())
                return static_cast<T>(value.as_u64());
            return std::unexpected(json::invalid_value(json::describe(value), expected));
        case json::Value::Kind::i64:
            return std::unexpected(json::invalid_value(json::describe(value), expected));
        default:
            return refuse<T>(value, expected);
        }
    }

    ValueResult<std::string> read_string(const json::Value& value, std::string_view expected)
    {
        if (!value.is_string())
            return refuse<std::string>(value, expected);
        return value.as_string();
    }

    template<class T>
    ValueResult<std::vector<T>> read_list(const json::Value& value, std::string_view expected)
    {
        if (!value.is_array())
            return refuse<std::vector<T>>(value, expected);
        std::vector<T> items;
        items.reserve(value.as_array().size());
        for (const auto& item : value.as_array()) {
            auto decoded = read_value(item, Tag<T> {});
            if (!decoded)
                return std::unexpected(std::move(decoded.error()));
            items.push_back(std::move(*decoded));
        }
        return items;
    }

    template<class T> ValueResult<std::map<std::string, T>> read_map(const json::Value& value)
    {
        if (!value.is_object())
            return refuse<std::map<std::string, T>>(value, json::expected::map);
        std::map<std::string, T> entries;
        for (const auto* member : value.sorted_members()) {
            auto decoded = read_value(member->value, Tag<T> {});
            if (!decoded)
                return std::unexpected(std::move(decoded.error()));
            entries.emplace_hint(entries.end(), member->key, std::move(*decoded));
        }
        return entries;
    }

}

TextResult<std::string> read_text(json::Reader& reader, Tag<std::string>)
{
    return read_string(reader, json::expected::string);
}

TextResult<bool> read_text(json::Reader& reader, Tag<bool>)
{
    auto c = value_start(reader);
    if (!c)
        return std::unexpected(std::move(c.error()));
    if (*c != 't' && *c != 'f')
        return refuse<bool>(reader, json::expected::boolean);
    reader.advance();
    if (auto ident = reader.read_ident(*c == 't' ? "rue" : "alse"); !ident)
        return std::unexpected(std::move(ident.error()));
    return *c == 't';
}

TextResult<std::uint16_t> read_text(json::Reader& reader, Tag<std::uint16_t>)
{
    return read_unsigned<std::uint16_t>(reader, json::expected::u16);
}

TextResult<std::uint32_t> read_text(json::Reader& reader, Tag<std::uint32_t>)
{
    return read_unsigned<std::uint32_t>(reader, json::expected::u32);
}

TextResult<std::uint64_t> read_text(json::Reader& reader, Tag<std::uint64_t>)
{
    return read_unsigned<std::uint64_t>(reader, json::expected::u64);
}

TextResult<OptionalFolder> read_text(json::Reader& reader, Tag<OptionalFolder>)
{
    auto null = read_null(reader);
    if (!null)
        return std::unexpected(std::move(null.error()));
    if (*null)
        return OptionalFolder {};
    auto text = read_string(reader, json::expected::path);
    if (!text)
        return std::unexpected(std::move(text.error()));
    return OptionalFolder(FolderPath(std::move(*text)));
}

TextResult<OptionalRegion> read_text(json::Reader& reader, Tag<OptionalRegion>)
{
    auto null = read_null(reader);
    if (!null)
        return std::unexpected(std::move(null.error()));
    if (*null)
        return OptionalRegion {};
    if (auto opened = open(reader, '[', expected_region); !opened)
        return std::unexpected(std::move(opened.error()));
    auto contents = [&]() -> TextResult<OptionalRegion> {
        Region region {};
        bool first = true;
        for (std::size_t i = 0; i < region.size(); ++i) {
            auto more = reader.next_element(first);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                return std::unexpected(json::Error { json::invalid_length(i, expected_region) });
            auto item = read_text(reader, Tag<std::uint32_t> {});
            if (!item)
                return std::unexpected(std::move(item.error()));
            region[i] = *item;
        }
        return region;
    }();
    return close(reader, '[', std::move(contents));
}

TextResult<TextList> read_text(json::Reader& reader, Tag<TextList>)
{
    return read_list<std::string>(reader, json::expected::sequence);
}

TextResult<TextListMap> read_text(json::Reader& reader, Tag<TextListMap>)
{
    return read_map<TextList>(reader);
}

TextResult<TextMap> read_text(json::Reader& reader, Tag<TextMap>)
{
    return read_map<std::string>(reader);
}

ValueResult<std::string> read_value(const json::Value& value, Tag<std::string>)
{
    return read_string(value, json::expected::string);
}

ValueResult<bool> read_value(const json::Value& value, Tag<bool>)
{
    if (value.kind() != json::Value::Kind::boolean)
        return refuse<bool>(value, json::expected::boolean);
    return value.as_bool();
}

ValueResult<std::uint16_t> read_value(const json::Value& value, Tag<std::uint16_t>)
{
    return read_unsigned<std::uint16_t>(value, json::expected::u16);
}

ValueResult<std::uint32_t> read_value(const json::Value& value, Tag<std::uint32_t>)
{
    return read_unsigned<std::uint32_t>(value, json::expected::u32);
}

ValueResult<std::uint64_t> read_value(const json::Value& value, Tag<std::uint64_t>)
{
    return read_unsigned<std::uint64_t>(value, json::expected::u64);
}

ValueResult<OptionalFolder> read_value(const json::Value& value, Tag<OptionalFolder>)
{
    if (value.is_null())
        return OptionalFolder {};
    auto text = read_string(value, json::expected::path);
    if (!text)
        return std::unexpected(std::move(text.error()));
    return OptionalFolder(FolderPath(std::move(*text)));
}

ValueResult<OptionalRegion> read_value(const json::Value& value, Tag<OptionalRegion>)
{
    if (value.is_null())
        return OptionalRegion {};
    if (!value.is_array())
        return refuse<OptionalRegion>(value, expected_region);
    const auto& items = value.as_array();
    Region region {};
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (items.size() == i)
            return std::unexpected(json::invalid_length(i, expected_region));
        auto item = read_value(items[i], Tag<std::uint32_t> {});
        if (!item)
            return std::unexpected(std::move(item.error()));
        region[i] = *item;
    }
    if (items.size() > region.size())
        return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
    return region;
}

ValueResult<TextList> read_value(const json::Value& value, Tag<TextList>)
{
    return read_list<std::string>(value, json::expected::sequence);
}

ValueResult<TextListMap> read_value(const json::Value& value, Tag<TextListMap>)
{
    return read_map<TextList>(value);
}

ValueResult<TextMap> read_value(const json::Value& value, Tag<TextMap>)
{
    return read_map<std::string>(value);
}

}

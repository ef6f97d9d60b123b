#include "clipboard/clip_item.h"

#include "json/errors.h"
#include "json/reader.h"
#include "json/record_fields.h"

#include <array>
#include <optional>

namespace orvane::clipboard {

namespace {

    using json::Reader;
    template<class T> using Read = json::Result<T>;

    constexpr std::string_view record_name = "struct ClipItem";
    constexpr std::string_view record_length = "struct ClipItem with 6 elements";
    constexpr std::array<std::string_view, 8> keys
        = { "id", "text", "created_ms", "pinned", "kind", "image_path", "text_file", "html_file" };
    constexpr std::size_t required_keys = 4;
    // The positional form holds the record's six.
    constexpr std::size_t record_keys = 6;
    enum Field : std::size_t { id, text, created_ms, pinned, kind, image_path, text_file, html_file };

    Read<std::uint64_t> read_u64(Reader& reader)
    {
        auto c = json::next_value_byte(reader);
        if (!c)
            return std::unexpected(c.error());
        if (*c != '-' && (*c < '0' || *c > '9'))
            return std::unexpected(reader.invalid_type_here(json::expected::u64));
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(number.error());
        switch (number->kind) {
        case json::NumberKind::u64:
            return number->u64;
        case json::NumberKind::i64:
            return std::unexpected(
                reader.place({ json::invalid_value(json::kind_integer(number->i64), json::expected::u64) }));
        default:
            return std::unexpected(
                reader.place({ json::invalid_type(json::kind_float(number->f64), json::expected::u64) }));
        }
    }

    Read<bool> read_bool(Reader& reader)
    {
        auto c = json::next_value_byte(reader);
        if (!c)
            return std::unexpected(c.error());
        if (*c != 't' && *c != 'f')
            return std::unexpected(reader.invalid_type_here(json::expected::boolean));
        reader.advance();
        if (auto ident = reader.read_ident(*c == 't' ? "rue" : "alse"); !ident)
            return std::unexpected(ident.error());
        return *c == 't';
    }

    Read<std::optional<std::string>> read_optional_string(Reader& reader)
    {
        auto c = json::next_value_byte(reader);
        if (!c)
            return std::unexpected(c.error());
        if (*c == 'n') {
            reader.advance();
            if (auto ident = reader.read_ident("ull"); !ident)
                return std::unexpected(ident.error());
            return std::optional<std::string>();
        }
        auto text = json::read_string_value(reader);
        if (!text)
            return std::unexpected(text.error());
        return std::optional<std::string>(std::move(*text));
    }

    template<class T, class Target> Read<void> assign(Read<T> value, Target& target)
    {
        if (!value)
            return std::unexpected(value.error());
        target = std::move(*value);
        return {};
    }

    Read<void> read_field(Reader& reader, std::size_t index, StoredClip& out)
    {
        switch (index) {
        case id:
            return assign(json::read_string_value(reader), out.item.id);
        case text:
            return assign(json::read_string_value(reader), out.item.text);
        case created_ms:
            return assign(read_u64(reader), out.item.created_ms);
        case pinned:
            return assign(read_bool(reader), out.item.pinned);
        case kind:
            return assign(json::read_string_value(reader), out.item.kind);
        case image_path:
            return assign(read_optional_string(reader), out.item.image_path);
        case text_file:
            return assign(read_optional_string(reader), out.text_file);
        default:
            return assign(read_optional_string(reader), out.html_file);
        }
    }

    StoredClip blank_item()
    {
        StoredClip clip;
        clip.item.kind = std::string(text_kind);
        return clip;
    }

    Read<StoredClip> read_members(Reader& reader)
    {
        StoredClip out = blank_item();
        auto read = json::read_keyed_members(
            reader, keys, required_keys, [&](std::size_t index) { return read_field(reader, index, out); });
        if (!read)
            return std::unexpected(read.error());
        return out;
    }

    Read<StoredClip> read_elements(Reader& reader)
    {
        StoredClip out = blank_item();
        bool first = true;
        for (std::size_t i = 0; i < record_keys; ++i) {
            auto more = reader.next_element(first);
            if (!more)
                return std::unexpected(more.error());
            if (!*more) {
                if (i >= required_keys)
                    break;
                reader.advance();
                return std::unexpected(reader.place({ json::invalid_length(i, record_length) }));
            }
            if (auto read = read_field(reader, i, out); !read)
                return std::unexpected(read.error());
        }
        // A seventh element is the reader's "trailing characters".
        if (auto closed = reader.end_array(); !closed)
            return std::unexpected(closed.error());
        return out;
    }

    Read<StoredClip> read_item(Reader& reader)
    {
        auto c = json::next_value_byte(reader);
        if (!c)
            return std::unexpected(c.error());
        if (*c != '{' && *c != '[')
            return std::unexpected(reader.invalid_type_here(record_name));
        if (auto entered = reader.enter(); !entered)
            return std::unexpected(entered.error());
        reader.advance();
        auto read = *c == '{' ? read_members(reader) : read_elements(reader);
        if (!read)
            return std::unexpected(reader.place(read.error()));
        reader.leave();
        return read;
    }

}

std::string clip_items_to_json(const std::vector<ClipItem>& items)
{
    commands::Json out = commands::Json::array();
    for (const auto& item : items)
        out.push_back(commands::Json(item));
    return out.dump();
}

std::string stored_clips_to_json(const std::vector<StoredClip>& clips)
{
    commands::Json out = commands::Json::array();
    for (const auto& clip : clips) {
        commands::Json entry(clip.item);
        if (clip.text_file)
            entry["text_file"] = *clip.text_file;
        if (clip.html_file)
            entry["html_file"] = *clip.html_file;
        out.push_back(std::move(entry));
    }
    return out.dump();
}

std::expected<std::vector<ClipItem>, std::string> clip_items_from_json(std::string_view text)
{
    auto stored = stored_clips_from_json(text);
    if (!stored)
        return std::unexpected(stored.error());
    std::vector<ClipItem> items;
    items.reserve(stored->size());
    for (auto& clip : *stored)
        items.push_back(std::move(clip.item));
    return items;
}

std::expected<std::vector<StoredClip>, std::string> stored_clips_from_json(std::string_view text)
{
    Reader reader(text);
    auto c = json::next_value_byte(reader);
    if (!c)
        return std::unexpected(c.error().text);
    if (*c != '[')
        return std::unexpected(reader.invalid_type_here(json::expected::sequence).text);
    if (auto entered = reader.enter(); !entered)
        return std::unexpected(entered.error().text);
    reader.advance();
    std::vector<StoredClip> items;
    auto walked = reader.for_each_element([&]() -> Read<void> {
        auto item = read_item(reader);
        if (!item)
            return std::unexpected(item.error());
        items.push_back(std::move(*item));
        return {};
    });
    if (!walked)
        return std::unexpected(reader.place(walked.error()).text);
    if (auto closed = reader.end_array(); !closed)
        return std::unexpected(closed.error().text);
    reader.leave();
    if (auto end = reader.end_of_text(); !end)
        return std::unexpected(end.error().text);
    return items;
}

std::string preview_text(const std::string& text)
{
    constexpr std::size_t limit = 2000;
    if (text.size() <= limit)
        return text;
    // Count characters by their lead bytes; the cut falls before the 2001st
    // lead byte, so it never splits a character.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == limit)
            return text.substr(0, i) + "…";
        ++characters;
    }
    return text;
}

std::vector<ClipItem> preview_clip_items(const std::vector<ClipItem>& items)
{
    std::vector<ClipItem> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(item);
        if (item.text.size() > 2000)
            out.back().text = preview_text(item.text);
    }
    return out;
}

}

#pragma once

// The value classes of record decoding and the per-key machinery the settings
// and hotkeys decoders share. A key's value class is the C++ type of its
// member in the record's field table (app_settings.h), so the field table is
// the one key table: its member types pick the reader below, its DecodeRule
// column the missing value. Used by settings_decode.cpp and
// hotkeys_decode.cpp only.
//
// Text readers start at the reader's position (white space allowed) and make
// the messages of the JSON reader, placed; value readers read a parsed value
// and make the same messages without a place. All are pure and thread-safe.

#include "settings/app_settings.h"
#include "json/errors.h"
#include "json/reader.h"
#include "json/value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvane::settings::decode {

template<class T> struct Tag {
};

template<class T> using TextResult = json::Result<T>;
template<class T> using ValueResult = std::expected<T, std::string>;

// Expected texts of the settings record's own classes.
inline constexpr std::string_view expected_region = "an array of length 4";
inline constexpr std::string_view expected_hotkeys = "struct Hotkeys";
inline constexpr std::string_view expected_settings = "struct AppSettings";

TextResult<std::string> read_text(json::Reader& reader, Tag<std::string>);
TextResult<bool> read_text(json::Reader& reader, Tag<bool>);
TextResult<std::uint16_t> read_text(json::Reader& reader, Tag<std::uint16_t>);
TextResult<std::uint32_t> read_text(json::Reader& reader, Tag<std::uint32_t>);
TextResult<std::uint64_t> read_text(json::Reader& reader, Tag<std::uint64_t>);
TextResult<OptionalFolder> read_text(json::Reader& reader, Tag<OptionalFolder>);
// A fifth element fails with the reader's "trailing characters".
TextResult<OptionalRegion> read_text(json::Reader& reader, Tag<OptionalRegion>);
TextResult<TextList> read_text(json::Reader& reader, Tag<TextList>);
// A key repeated inside the object: the later value wins.
TextResult<TextListMap> read_text(json::Reader& reader, Tag<TextListMap>);
TextResult<TextMap> read_text(json::Reader& reader, Tag<TextMap>);
// Defined with the hotkeys decoder.
TextResult<Hotkeys> read_text(json::Reader& reader, Tag<Hotkeys>);

ValueResult<std::string> read_value(const json::Value& value, Tag<std::string>);
ValueResult<bool> read_value(const json::Value& value, Tag<bool>);
ValueResult<std::uint16_t> read_value(const json::Value& value, Tag<std::uint16_t>);
ValueResult<std::uint32_t> read_value(const json::Value& value, Tag<std::uint32_t>);
ValueResult<std::uint64_t> read_value(const json::Value& value, Tag<std::uint64_t>);
ValueResult<OptionalFolder> read_value(const json::Value& value, Tag<OptionalFolder>);
// More than four elements: "invalid length N, expected fewer elements in array".
ValueResult<OptionalRegion> read_value(const json::Value& value, Tag<OptionalRegion>);
ValueResult<TextList> read_value(const json::Value& value, Tag<TextList>);
ValueResult<TextListMap> read_value(const json::Value& value, Tag<TextListMap>);
ValueResult<TextMap> read_value(const json::Value& value, Tag<TextMap>);
ValueResult<Hotkeys> read_value(const json::Value& value, Tag<Hotkeys>);

// One slot per key while a record is read: empty until the key is seen. For
// the optional classes a null is a seen value.
template<class Fields> struct SlotsOf;
template<class... Field> struct SlotsOf<std::tuple<Field...>> {
    using type = std::tuple<std::optional<typename Field::value_type>...>;
};
template<class Record>
using Slots = typename SlotsOf<std::remove_cvref_t<decltype(RecordFields<Record>::fields)>>::type;

// The position of a key in declaration order, compared whole and byte for
// byte; nullopt for any other text.
template<class Record> std::optional<std::size_t> field_lookup(std::string_view key)
{
    struct Entry {
        std::string_view key;
        std::size_t index;
    };
    static constexpr auto sorted = [] {
        std::array<Entry, field_count<Record>> entries {};
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = { field_keys<Record>[i], i };
        std::sort(
            entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        return entries;
    }();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
        [](const Entry& entry, std::string_view k) { return entry.key < k; });
    if (it != sorted.end() && it->key == key)
        return it->index;
    return std::nullopt;
}

// Reads the value of key I with its class into its slot. A key whose rule is
// always_true reads a flag and keeps true.
template<class Record, std::size_t I>
TextResult<void> read_slot_text(json::Reader& reader, Slots<Record>& slots)
{
    constexpr const auto& field = std::get<I>(RecordFields<Record>::fields);
    using T = typename std::remove_cvref_t<decltype(field)>::value_type;
    auto value = read_text(reader, Tag<T> {});
    if (!value)
        return std::unexpected(std::move(value.error()));
    if constexpr (field.rule == DecodeRule::always_true)
        *value = true;
    std::get<I>(slots) = std::move(*value);
    return {};
}

template<class Record, std::size_t I>
ValueResult<void> read_slot_value(const json::Value& item, Slots<Record>& slots)
{
    constexpr const auto& field = std::get<I>(RecordFields<Record>::fields);
    using T = typename std::remove_cvref_t<decltype(field)>::value_type;
    auto value = read_value(item, Tag<T> {});
    if (!value)
        return std::unexpected(std::move(value.error()));
    if constexpr (field.rule == DecodeRule::always_true)
        *value = true;
    std::get<I>(slots) = std::move(*value);
    return {};
}

// Tables of the two readers by key position.
template<class Record> using TextSlotReader = TextResult<void> (*)(json::Reader&, Slots<Record>&);
template<class Record> using ValueSlotReader = ValueResult<void> (*)(const json::Value&, Slots<Record>&);

template<class Record, std::size_t... I>
constexpr std::array<TextSlotReader<Record>, sizeof...(I)> make_text_slot_readers(std::index_sequence<I...>)
{
    return std::array<TextSlotReader<Record>, sizeof...(I)> { &read_slot_text<Record, I>... };
}

template<class Record, std::size_t... I>
constexpr std::array<ValueSlotReader<Record>, sizeof...(I)> make_value_slot_readers(std::index_sequence<I...>)
{
    return std::array<ValueSlotReader<Record>, sizeof...(I)> { &read_slot_value<Record, I>... };
}

template<class Record>
inline constexpr std::array<TextSlotReader<Record>, field_count<Record>> text_slot_readers
    = make_text_slot_readers<Record>(std::make_index_sequence<field_count<Record>> {});
template<class Record>
inline constexpr std::array<ValueSlotReader<Record>, field_count<Record>> value_slot_readers
    = make_value_slot_readers<Record>(std::make_index_sequence<field_count<Record>> {});

// Moves every seen slot into `record`; `missing(field, member)` is called for
// every key that was not seen.
template<class Record, class Missing>
void fill_record(Record& record, Slots<Record>& slots, Missing&& missing)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (
            [&] {
                const auto& field = std::get<I>(RecordFields<Record>::fields);
                auto& slot = std::get<I>(slots);
                if (slot)
                    record.*(field.member) = std::move(*slot);
                else
                    missing(field, record.*(field.member));
            }(),
            ...);
    }
    (std::make_index_sequence<field_count<Record>> {});
}

// The object form over text, after the opening brace and up to (not
// including) the closing one: each key looked up once; a key of the record
// seen before fails with an unplaced "duplicate field" before its colon;
// other keys' values are checked and skipped.
template<class Record> TextResult<void> visit_map_text(json::Reader& reader, Slots<Record>& slots)
{
    std::array<bool, field_count<Record>> seen {};
    return reader.for_each_member([&](std::string_view key) -> TextResult<void> {
        auto index = field_lookup<Record>(key);
        if (index && seen[*index])
            return std::unexpected(json::Error { json::duplicate_field(field_keys<Record>[*index]) });
        if (auto colon = reader.read_colon(); !colon)
            return colon;
        if (!index)
            return reader.skip_value();
        seen[*index] = true;
        return text_slot_readers<Record>[*index](reader, slots);
    });
}

// The array form over text, after the opening bracket: up to one element per
// key in declaration order; the closing bracket (and any element beyond the
// last key) is left to the caller.
template<class Record> TextResult<void> visit_seq_text(json::Reader& reader, Slots<Record>& slots)
{
    bool first = true;
    for (auto read_slot : text_slot_readers<Record>) {
        auto more = reader.next_element(first);
        if (!more)
            return std::unexpected(std::move(more.error()));
        if (!*more)
            return {};
        if (auto read = read_slot(reader, slots); !read)
            return read;
    }
    return {};
}

// A record in text, object or array, at the reader's position; consumes it
// whole and takes one nesting level. Anything else fails with
// "invalid type: ..., expected <expected>". Errors are placed.
template<class Record, class Assemble>
TextResult<Record> read_record_text(json::Reader& reader, std::string_view expected, Assemble&& assemble)
{
    int c = reader.peek_after_whitespace();
    if (c < 0)
        return std::unexpected(reader.peek_error(json::Syntax::eof_value));
    if (c != '[' && c != '{')
        return std::unexpected(reader.invalid_type_here(expected));
    if (auto entered = reader.enter(); !entered)
        return std::unexpected(std::move(entered.error()));
    reader.advance();
    Slots<Record> slots;
    auto contents = c == '[' ? visit_seq_text<Record>(reader, slots) : visit_map_text<Record>(reader, slots);
    reader.leave();
    // The closing check runs even after a failure: an unplaced error (a
    // repeated key) takes the place where it stopped.
    auto end = c == '[' ? reader.end_array() : reader.end_object();
    if (!contents)
        return std::unexpected(reader.place(std::move(contents.error())));
    if (!end)
        return std::unexpected(std::move(end.error()));
    return assemble(slots);
}

// The object form over a value: members in ascending byte order of their
// keys; other keys' values are not looked at.
template<class Record> ValueResult<void> visit_map_value(const json::Value& object, Slots<Record>& slots)
{
    for (const auto* member : object.sorted_members()) {
        if (auto index = field_lookup<Record>(member->key)) {
            if (auto read = value_slot_readers<Record>[*index](member->value, slots); !read)
                return read;
        }
    }
    return {};
}

// The array form over a value: items in declaration order; more items than
// keys fail, after the keys were read, with the array's length.
template<class Record> ValueResult<void> visit_seq_value(const json::Value& array, Slots<Record>& slots)
{
    const auto& items = array.as_array();
    for (std::size_t i = 0; i < items.size() && i < field_count<Record>; ++i) {
        if (auto read = value_slot_readers<Record>[i](items[i], slots); !read)
            return read;
    }
    if (items.size() > field_count<Record>)
        return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
    return {};
}

}

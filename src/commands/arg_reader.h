#pragma once

// Decoding of command inputs: one decoder per argument kind, each giving the
// decoded value or the refusal text the page receives. The generated wrappers
// call them in the command's order and stop at the first refusal.
//
// Refusals of payload keys read "invalid args `<key>` for command `<name>`:
// <reason>"; injected inputs and page channels fail with plain texts. A secret
// argument's value never appears in a refusal: only its JSON kind is named.
//
// One reader serves one call on one thread.

#include "commands/command_types.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvane::settings {
class SettingsState;
}

namespace orvane::commands {

enum class Secrecy {
    none,
    secret,
};

struct ArgSpec {
    std::string_view key;
    Secrecy secrecy = Secrecy::none;
};

enum class PayloadForm {
    none,
    // JSON text, normally an object keyed by argument name.
    json,
    // Raw bytes: every payload key read is refused.
    bytes,
};

// Decoders of one JSON value into each C++ type a record field or argument
// has: the value, or the reason of the refusal ("invalid type: ...", "missing
// field `x`", ...). The generated record decoders add an overload per record,
// found by argument-dependent lookup; a record whose type its owner defines
// gets one in the owner's namespace.
template<class T>
using Decoded = std::expected<T, std::string>;

Decoded<std::string> decode_value(const json::Value& value, std::type_identity<std::string>);
Decoded<bool> decode_value(const json::Value& value, std::type_identity<bool>);
Decoded<std::uint8_t> decode_value(const json::Value& value, std::type_identity<std::uint8_t>);
Decoded<std::int32_t> decode_value(const json::Value& value, std::type_identity<std::int32_t>);
Decoded<std::uint32_t> decode_value(const json::Value& value, std::type_identity<std::uint32_t>);
Decoded<std::uint64_t> decode_value(const json::Value& value, std::type_identity<std::uint64_t>);
Decoded<std::int64_t> decode_value(const json::Value& value, std::type_identity<std::int64_t>);
Decoded<double> decode_value(const json::Value& value, std::type_identity<double>);
Decoded<float> decode_value(const json::Value& value, std::type_identity<float>);
Decoded<std::map<std::string, std::string>> decode_value(
    const json::Value& value, std::type_identity<std::map<std::string, std::string>>);
Decoded<std::array<double, 4>> decode_value(const json::Value& value, std::type_identity<std::array<double, 4>>);
Decoded<std::array<std::int32_t, 4>> decode_value(
    const json::Value& value, std::type_identity<std::array<std::int32_t, 4>>);
// A field the owner has not typed yet: kept as it came.
Decoded<Json> decode_value(const json::Value& value, std::type_identity<Json>);

// "invalid type: <kind>, expected <expected>" for a value of the wrong kind.
std::string wrong_kind(const json::Value& value, std::string_view expected);

template<class T>
Decoded<std::vector<T>> decode_value(const json::Value& value, std::type_identity<std::vector<T>>)
{
    if (value.kind() != json::Value::Kind::array)
        return std::unexpected(wrong_kind(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) {
        auto decoded = decode_value(item, std::type_identity<T> {});
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out.push_back(std::move(*decoded));
    }
    return out;
}

// Null reads absent, as a missing field does.
template<class T>
Decoded<std::optional<T>> decode_value(const json::Value& value, std::type_identity<std::optional<T>>)
{
    if (value.kind() == json::Value::Kind::null)
        return std::optional<T>();
    auto decoded = decode_value(value, std::type_identity<T> {});
    if (!decoded)
        return std::unexpected(std::move(decoded.error()));
    return std::optional<T>(std::move(*decoded));
}

// The fields of one record as it came: an object keyed by field, or the array
// of its fields in order. Used by the generated record decoders.
class RecordFieldReader {
public:
    // Fails with "invalid type: ..., expected struct <record>" for anything else.
    static Decoded<RecordFieldReader> open(const json::Value& value, std::string_view record);

    // Decodes field `key` (position `index` in the array form) into `out`. A
    // missing field leaves an optional or untyped field as it is and fails any
    // other with "missing field `<key>`". Returns the refusal, if any.
    template<class T>
    std::optional<std::string> field(std::size_t index, std::string_view key, T& out) const
    {
        const json::Value* found = find(index, key);
        if (!found) {
            if constexpr (is_optional<T>::value || std::is_same_v<T, Json>)
                return std::nullopt;
            else
                return missing(key);
        }
        auto decoded = decode_value(*found, std::type_identity<T> {});
        if (!decoded)
            return std::move(decoded.error());
        out = std::move(*decoded);
        return std::nullopt;
    }

private:
    template<class T>
    struct is_optional : std::false_type { };
    template<class T>
    struct is_optional<std::optional<T>> : std::true_type { };

    explicit RecordFieldReader(const json::Value& value)
        : m_value(&value)
    {
    }
    const json::Value* find(std::size_t index, std::string_view key) const;
    static std::string missing(std::string_view key);

    const json::Value* m_value;
};

struct CallInputs {
    std::string_view command;
    PayloadForm form = PayloadForm::json;
    // The payload text; parsed on the first key read, never for a command
    // that reads no key.
    std::string_view payload;
    std::string_view window_label;
    StateRegistry* states = nullptr;
    ChannelSink* channels = nullptr;
};

class ArgReader {
public:
    explicit ArgReader(const CallInputs& inputs);
    ~ArgReader();

    // Injected inputs.
    Result<AppHandle> app();
    Result<settings::SettingsState*> state(std::string_view key);
    Result<CallingWindow> window();

    Result<std::string> text(ArgSpec spec);
    Result<std::string> borrowed_text(ArgSpec spec);
    Result<std::optional<std::string>> optional_text(ArgSpec spec);
    Result<bool> flag(ArgSpec spec);
    Result<std::optional<bool>> optional_flag(ArgSpec spec);
    Result<std::uint8_t> u8(ArgSpec spec);
    Result<std::int32_t> i32(ArgSpec spec);
    Result<std::uint32_t> u32(ArgSpec spec);
    Result<std::optional<std::uint32_t>> optional_u32(ArgSpec spec);
    Result<std::uint64_t> u64(ArgSpec spec);
    Result<std::optional<std::uint64_t>> optional_u64(ArgSpec spec);
    Result<std::optional<std::size_t>> optional_index(ArgSpec spec);
    Result<std::int64_t> i64(ArgSpec spec);
    Result<std::optional<std::int64_t>> optional_i64(ArgSpec spec);
    Result<double> f64(ArgSpec spec);
    Result<std::vector<std::string>> text_list(ArgSpec spec);
    Result<std::optional<std::vector<std::string>>> optional_text_list(ArgSpec spec);
    Result<std::optional<std::vector<std::uint32_t>>> optional_u32_list(ArgSpec spec);
    Result<std::map<std::string, std::string>> text_map(ArgSpec spec);
    Result<std::optional<std::array<double, 4>>> optional_f64x4(ArgSpec spec);
    Result<std::optional<std::array<std::int32_t, 4>>> optional_i32x4(ArgSpec spec);
    // A record argument, or a list of them: T is the record's type (or a
    // vector of it), decoded by its decode_value.
    template<class T>
    Result<T> record(ArgSpec spec)
    {
        return required<T>(spec, [](const json::Value& v) { return decode_value(v, std::type_identity<T> {}); });
    }
    template<class T>
    Result<std::optional<T>> optional_record(ArgSpec spec)
    {
        return optional<T>(spec, [](const json::Value& v) { return decode_value(v, std::type_identity<T> {}); });
    }
    Result<json::Value> any_json(ArgSpec spec);
    Result<PageChannel> channel(ArgSpec spec);

private:
    // nullptr when the key is absent.
    Result<const json::Value*> lookup(ArgSpec spec, bool required);
    std::string refuse(ArgSpec spec, std::string_view reason) const;

    template<class T, class Decode>
    Result<T> required(ArgSpec spec, Decode decode)
    {
        auto found = lookup(spec, true);
        if (!found)
            return std::unexpected(std::move(found.error()));
        Decoded<T> decoded = decode(**found);
        if (!decoded)
            return std::unexpected(refuse(spec, decoded.error()));
        return std::move(*decoded);
    }

    template<class T, class Decode>
    Result<std::optional<T>> optional(ArgSpec spec, Decode decode)
    {
        auto found = lookup(spec, false);
        if (!found)
            return std::unexpected(std::move(found.error()));
        if (!*found || (*found)->kind() == json::Value::Kind::null)
            return std::optional<T>();
        Decoded<T> decoded = decode(**found);
        if (!decoded)
            return std::unexpected(refuse(spec, decoded.error()));
        return std::optional<T>(std::move(*decoded));
    }

    CallInputs m_inputs;
    // The parsed payload, once a key was read.
    std::optional<std::expected<json::Value, std::string>> m_parsed;
};

// "invalid args `<key>` for command `<command>`: <reason>"
std::string refusal(std::string_view key, std::string_view command, std::string_view reason);

}

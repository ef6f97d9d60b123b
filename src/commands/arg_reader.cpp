#include "commands/arg_reader.h"

#include "commands/channels.h"
#include "commands/state_registry.h"
#include "json/errors.h"
#include "json/value.h"

#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace orvane::commands {

namespace {

// The kind text of a found value; for a secret only its JSON kind, so that a
// PIN sent as a number is not written back into the refusal.
std::string describe(const json::Value& value, Secrecy secrecy)
{
    if (secrecy == Secrecy::none)
        return json::describe(value);
    switch (value.kind()) {
    case json::Value::Kind::boolean:
        return "boolean";
    case json::Value::Kind::u64:
    case json::Value::Kind::i64:
        return "integer";
    case json::Value::Kind::f64:
        return "floating point";
    case json::Value::Kind::string:
        return "string";
    default:
        return json::describe(value);
    }
}

template<class T>
std::expected<T, std::string> wrong_type(const json::Value& value, Secrecy secrecy, std::string_view expected)
{
    return std::unexpected(json::invalid_type(describe(value, secrecy), expected));
}

std::expected<std::string, std::string> decode_string(const json::Value& value, Secrecy secrecy, std::string_view expected)
{
    if (value.kind() != json::Value::Kind::string)
        return wrong_type<std::string>(value, secrecy, expected);
    return std::string(value.as_string());
}

std::expected<bool, std::string> decode_bool(const json::Value& value, Secrecy secrecy)
{
    if (value.kind() != json::Value::Kind::boolean)
        return wrong_type<bool>(value, secrecy, json::expected::boolean);
    return value.as_bool();
}

// Integers only as JSON integers: 1.5 and 1e3 are the wrong type even where
// the value would fit; values outside the range are invalid values.
template<class T>
std::expected<T, std::string> decode_integer(const json::Value& value, Secrecy secrecy, std::string_view expected)
{
    switch (value.kind()) {
    case json::Value::Kind::u64:
        if (value.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(value.as_u64());
        break;
    case json::Value::Kind::i64:
        if constexpr (std::is_signed_v<T>) {
            if (value.as_i64() >= static_cast<std::int64_t>(std::numeric_limits<T>::min()))
                return static_cast<T>(value.as_i64());
        }
        break;
    default:
        return wrong_type<T>(value, secrecy, expected);
    }
    return std::unexpected(json::invalid_value(describe(value, secrecy), expected));
}

std::expected<double, std::string> decode_f64(const json::Value& value, Secrecy secrecy)
{
    switch (value.kind()) {
    case json::Value::Kind::u64:
        return static_cast<double>(value.as_u64());
    case json::Value::Kind::i64:
        return static_cast<double>(value.as_i64());
    case json::Value::Kind::f64:
        return value.as_f64();
    default:
        return wrong_type<double>(value, secrecy, json::expected::f64);
    }
}

template<class T, class Element>
std::expected<std::vector<T>, std::string> decode_list(const json::Value& value, Secrecy secrecy, Element element)
{
    if (value.kind() != json::Value::Kind::array)
        return wrong_type<std::vector<T>>(value, secrecy, json::expected::sequence);
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) {
        auto decoded = element(item);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out.push_back(std::move(*decoded));
    }
    return out;
}

// Exactly four elements; each element is checked before the length, and the
// whole array is looked at before it is accepted.
template<class T, class Element>
std::expected<std::array<T, 4>, std::string> decode_four(const json::Value& value, Secrecy secrecy, Element element)
{
    constexpr std::string_view length_4 = "an array of length 4";
    if (value.kind() != json::Value::Kind::array)
        return wrong_type<std::array<T, 4>>(value, secrecy, length_4);
    const auto& items = value.as_array();
    std::array<T, 4> out {};
    for (std::size_t i = 0; i < items.size() && i < 4; ++i) {
        auto decoded = element(items[i]);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out[i] = *decoded;
    }
    if (items.size() < 4)
        return std::unexpected(json::invalid_length(items.size(), length_4));
    if (items.size() > 4)
        return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
    return out;
}

}

namespace {

// The shell sends "" for a call without arguments.
bool payload_is_blank(std::string_view payload)
{
    return payload.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}

struct ArgReader::Lookup {
    // nullptr when the key is absent.
    const json::Value* value = nullptr;
};

std::string refusal(std::string_view key, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

ArgReader::ArgReader(const CallInputs& inputs)
    : m_inputs(inputs)
{
}

ArgReader::~ArgReader() = default;

Result<AppHandle> ArgReader::app()
{
    return AppHandle { m_inputs.states };
}

Result<settings::SettingsState*> ArgReader::state(std::string_view key)
{
    auto* state = m_inputs.states ? m_inputs.states->get<settings::SettingsState>() : nullptr;
    if (!state)
        return std::unexpected(fmt::format(
            "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
            key, m_inputs.command));
    return state;
}

Result<CallingWindow> ArgReader::window()
{
    if (m_inputs.window_label.empty())
        return std::unexpected(std::string("current webview is not a WebviewWindow"));
    return CallingWindow { std::string(m_inputs.window_label) };
}

Result<ArgReader::Lookup> ArgReader::lookup(ArgSpec spec, bool required)
{
    if (m_inputs.form == PayloadForm::bytes)
        return std::unexpected(refusal(spec.key, m_inputs.command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", m_inputs.command, spec.key)));
    if (!m_parsed)
        m_parsed = payload_is_blank(m_inputs.payload) ? json::Value(json::Value::Object {}) : json::parse(m_inputs.payload);
    if (!*m_parsed)
        return std::unexpected(refusal(spec.key, m_inputs.command, m_parsed->error()));
    const json::Value* found = (*m_parsed)->find(spec.key);
    if (!found && required)
        return std::unexpected(refusal(spec.key, m_inputs.command,
            fmt::format("command {} missing required key {}", m_inputs.command, spec.key)));
    return Lookup { found };
}

template<class T, class Decode>
Result<T> ArgReader::required(ArgSpec spec, Decode decode)
{
    auto found = lookup(spec, true);
    if (!found)
        return std::unexpected(std::move(found.error()));
    std::expected<T, std::string> decoded = decode(*found->value);
    if (!decoded)
        return std::unexpected(refusal(spec.key, m_inputs.command, decoded.error()));
    return std::move(*decoded);
}

template<class T, class Decode>
Result<std::optional<T>> ArgReader::optional(ArgSpec spec, Decode decode)
{
    auto found = lookup(spec, false);
    if (!found)
        return std::unexpected(std::move(found.error()));
    if (!found->value || found->value->kind() == json::Value::Kind::null)
        return std::optional<T>();
    std::expected<T, std::string> decoded = decode(*found->value);
    if (!decoded)
        return std::unexpected(refusal(spec.key, m_inputs.command, decoded.error()));
    return std::optional<T>(std::move(*decoded));
}

#define ORVANE_DECODE(call) [&](const json::Value& v) { return call; }

Result<std::string> ArgReader::text(ArgSpec spec)
{
    return required<std::string>(spec, ORVANE_DECODE(decode_string(v, spec.secrecy, json::expected::string)));
}

Result<std::string> ArgReader::borrowed_text(ArgSpec spec)
{
    return required<std::string>(spec, ORVANE_DECODE(decode_string(v, spec.secrecy, "a borrowed string")));
}

Result<std::optional<std::string>> ArgReader::optional_text(ArgSpec spec)
{
    return optional<std::string>(spec, ORVANE_DECODE(decode_string(v, spec.secrecy, json::expected::string)));
}

Result<bool> ArgReader::flag(ArgSpec spec)
{
    return required<bool>(spec, ORVANE_DECODE(decode_bool(v, spec.secrecy)));
}

Result<std::optional<bool>> ArgReader::optional_flag(ArgSpec spec)
{
    return optional<bool>(spec, ORVANE_DECODE(decode_bool(v, spec.secrecy)));
}

Result<std::uint8_t> ArgReader::u8(ArgSpec spec)
{
    return required<std::uint8_t>(spec, ORVANE_DECODE(decode_integer<std::uint8_t>(v, spec.secrecy, json::expected::u8)));
}

Result<std::int32_t> ArgReader::i32(ArgSpec spec)
{
    return required<std::int32_t>(spec, ORVANE_DECODE(decode_integer<std::int32_t>(v, spec.secrecy, json::expected::i32)));
}

Result<std::uint32_t> ArgReader::u32(ArgSpec spec)
{
    return required<std::uint32_t>(spec, ORVANE_DECODE(decode_integer<std::uint32_t>(v, spec.secrecy, json::expected::u32)));
}

Result<std::optional<std::uint32_t>> ArgReader::optional_u32(ArgSpec spec)
{
    return optional<std::uint32_t>(spec, ORVANE_DECODE(decode_integer<std::uint32_t>(v, spec.secrecy, json::expected::u32)));
}

Result<std::uint64_t> ArgReader::u64(ArgSpec spec)
{
    return required<std::uint64_t>(spec, ORVANE_DECODE(decode_integer<std::uint64_t>(v, spec.secrecy, json::expected::u64)));
}

Result<std::optional<std::uint64_t>> ArgReader::optional_u64(ArgSpec spec)
{
    return optional<std::uint64_t>(spec, ORVANE_DECODE(decode_integer<std::uint64_t>(v, spec.secrecy, json::expected::u64)));
}

Result<std::optional<std::size_t>> ArgReader::optional_index(ArgSpec spec)
{
    return optional<std::size_t>(spec, ORVANE_DECODE(decode_integer<std::size_t>(v, spec.secrecy, "usize")));
}

Result<std::int64_t> ArgReader::i64(ArgSpec spec)
{
    return required<std::int64_t>(spec, ORVANE_DECODE(decode_integer<std::int64_t>(v, spec.secrecy, json::expected::i64)));
}

Result<std::optional<std::int64_t>> ArgReader::optional_i64(ArgSpec spec)
{
    return optional<std::int64_t>(spec, ORVANE_DECODE(decode_integer<std::int64_t>(v, spec.secrecy, json::expected::i64)));
}

Result<double> ArgReader::f64(ArgSpec spec)
{
    return required<double>(spec, ORVANE_DECODE(decode_f64(v, spec.secrecy)));
}

Result<std::vector<std::string>> ArgReader::text_list(ArgSpec spec)
{
    return required<std::vector<std::string>>(spec, ORVANE_DECODE((decode_list<std::string>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_string(item, spec.secrecy, json::expected::string);
    }))));
}

Result<std::optional<std::vector<std::uint32_t>>> ArgReader::optional_u32_list(ArgSpec spec)
{
    return optional<std::vector<std::uint32_t>>(spec, ORVANE_DECODE((decode_list<std::uint32_t>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_integer<std::uint32_t>(item, spec.secrecy, json::expected::u32);
    }))));
}

Result<std::map<std::string, std::string>> ArgReader::text_map(ArgSpec spec)
{
    using Map = std::map<std::string, std::string>;
    return required<Map>(spec, [&](const json::Value& v) -> std::expected<Map, std::string> {
        if (v.kind() != json::Value::Kind::object)
            return wrong_type<Map>(v, spec.secrecy, json::expected::map);
        Map out;
        for (const json::Member& member : v.as_object()) {
            auto text = decode_string(member.value, spec.secrecy, json::expected::string);
            if (!text)
                return std::unexpected(std::move(text.error()));
            out.insert_or_assign(member.key, std::move(*text));
        }
        return out;
    });
}

Result<std::optional<std::array<double, 4>>> ArgReader::optional_f64x4(ArgSpec spec)
{
    return optional<std::array<double, 4>>(spec, ORVANE_DECODE((decode_four<double>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_f64(item, spec.secrecy);
    }))));
}

Result<std::optional<std::array<std::int32_t, 4>>> ArgReader::optional_i32x4(ArgSpec spec)
{
    return optional<std::array<std::int32_t, 4>>(spec, ORVANE_DECODE((decode_four<std::int32_t>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_integer<std::int32_t>(item, spec.secrecy, json::expected::i32);
    }))));
}

namespace {

// A record comes as an object keyed by field or as the array of its fields in
// order; its owner's decoder, when registered, checks the fields.
std::expected<RecordArg, std::string> decode_record(const json::Value& value, Secrecy secrecy, std::string_view record,
    const RecordDecoders* decoders)
{
    if (value.kind() != json::Value::Kind::object && value.kind() != json::Value::Kind::array)
        return wrong_type<RecordArg>(value, secrecy, fmt::format("struct {}", record));
    RecordArg out { value, {} };
    if (decoders) {
        if (auto found = decoders->find(record); found != decoders->end() && found->second) {
            auto decoded = found->second(value);
            if (!decoded)
                return std::unexpected(std::move(decoded.error()));
            out.decoded = std::move(*decoded);
        }
    }
    return out;
}

}

Result<RecordArg> ArgReader::record(ArgSpec spec, std::string_view name)
{
    return required<RecordArg>(spec, ORVANE_DECODE(decode_record(v, spec.secrecy, name, m_inputs.record_decoders)));
}

Result<std::optional<RecordArg>> ArgReader::optional_record(ArgSpec spec, std::string_view name)
{
    return optional<RecordArg>(spec, ORVANE_DECODE(decode_record(v, spec.secrecy, name, m_inputs.record_decoders)));
}

Result<std::vector<RecordArg>> ArgReader::record_list(ArgSpec spec, std::string_view name)
{
    return required<std::vector<RecordArg>>(spec, ORVANE_DECODE((decode_list<RecordArg>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_record(item, spec.secrecy, name, m_inputs.record_decoders);
    }))));
}

Result<std::optional<std::vector<RecordArg>>> ArgReader::optional_record_list(ArgSpec spec, std::string_view name)
{
    return optional<std::vector<RecordArg>>(spec, ORVANE_DECODE((decode_list<RecordArg>(v, spec.secrecy, [&](const json::Value& item) {
        return decode_record(item, spec.secrecy, name, m_inputs.record_decoders);
    }))));
}

Result<json::Value> ArgReader::any_json(ArgSpec spec)
{
    return required<json::Value>(spec, [](const json::Value& v) -> std::expected<json::Value, std::string> { return v; });
}

Result<PageChannel> ArgReader::channel(ArgSpec spec)
{
    auto found = lookup(spec, true);
    if (!found)
        return std::unexpected(std::move(found.error()));
    auto text = decode_string(*found->value, spec.secrecy, json::expected::string);
    if (!text)
        return std::unexpected(refusal(spec.key, m_inputs.command, text.error()));
    std::uint64_t id = 0;
    std::string_view digits = std::string_view(*text).substr(std::min(text->size(), channel_prefix.size()));
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (!text->starts_with(channel_prefix) || digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
        return std::unexpected(fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", *text, channel_prefix));
    // A page may only hand over its own channels: another window's number would
    // let one page read what the back end sends to another.
    if (!m_inputs.channels || !m_inputs.channels->belongs_to(m_inputs.window_label, id))
        return std::unexpected(fmt::format("channel {} does not belong to the calling window", id));
    return PageChannel(m_inputs.channels, std::string(m_inputs.window_label), id);
}

#undef ORVANE_DECODE

}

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

std::string ArgReader::refuse(ArgSpec spec, std::string_view reason) const
{
    return refusal(spec.key, m_inputs.command, reason);
}

Result<const json::Value*> ArgReader::lookup(ArgSpec spec, bool required)
{
    if (m_inputs.form == PayloadForm::bytes)
        return std::unexpected(refuse(spec,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", m_inputs.command, spec.key)));
    if (!m_parsed)
        m_parsed = payload_is_blank(m_inputs.payload) ? json::Value(json::Value::Object {}) : json::parse(m_inputs.payload);
    if (!*m_parsed)
        return std::unexpected(refuse(spec, m_parsed->error()));
    const json::Value* found = (*m_parsed)->find(spec.key);
    if (!found && required)
        return std::unexpected(refuse(spec, fmt::format("command {} missing required key {}", m_inputs.command, spec.key)));
    return found;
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

Result<std::optional<std::vector<std::string>>> ArgReader::optional_text_list(ArgSpec spec)
{
    return optional<std::vector<std::string>>(spec, ORVANE_DECODE((decode_list<std::string>(v, spec.secrecy, [&](const json::Value& item) {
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

Result<json::Value> ArgReader::any_json(ArgSpec spec)
{
    return required<json::Value>(spec, [](const json::Value& v) -> std::expected<json::Value, std::string> { return v; });
}

Result<PageChannel> ArgReader::channel(ArgSpec spec)
{
    auto found = lookup(spec, true);
    if (!found)
        return std::unexpected(std::move(found.error()));
    auto text = decode_string(**found, spec.secrecy, json::expected::string);
    if (!text)
        return std::unexpected(refuse(spec, text.error()));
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

std::string wrong_kind(const json::Value& value, std::string_view expected)
{
    return json::invalid_type(json::describe(value), expected);
}

Decoded<std::string> decode_value(const json::Value& value, std::type_identity<std::string>)
{
    return decode_string(value, Secrecy::none, json::expected::string);
}

Decoded<bool> decode_value(const json::Value& value, std::type_identity<bool>)
{
    return decode_bool(value, Secrecy::none);
}

Decoded<std::uint8_t> decode_value(const json::Value& value, std::type_identity<std::uint8_t>)
{
    return decode_integer<std::uint8_t>(value, Secrecy::none, json::expected::u8);
}

Decoded<std::int32_t> decode_value(const json::Value& value, std::type_identity<std::int32_t>)
{
    return decode_integer<std::int32_t>(value, Secrecy::none, json::expected::i32);
}

Decoded<std::uint32_t> decode_value(const json::Value& value, std::type_identity<std::uint32_t>)
{
    return decode_integer<std::uint32_t>(value, Secrecy::none, json::expected::u32);
}

Decoded<std::uint64_t> decode_value(const json::Value& value, std::type_identity<std::uint64_t>)
{
    return decode_integer<std::uint64_t>(value, Secrecy::none, json::expected::u64);
}

Decoded<std::int64_t> decode_value(const json::Value& value, std::type_identity<std::int64_t>)
{
    return decode_integer<std::int64_t>(value, Secrecy::none, json::expected::i64);
}

Decoded<double> decode_value(const json::Value& value, std::type_identity<double>)
{
    return decode_f64(value, Secrecy::none);
}

Decoded<float> decode_value(const json::Value& value, std::type_identity<float>)
{
    auto decoded = decode_f64(value, Secrecy::none);
    if (!decoded)
        return std::unexpected(std::move(decoded.error()));
    return static_cast<float>(*decoded);
}

Decoded<std::map<std::string, std::string>> decode_value(
    const json::Value& value, std::type_identity<std::map<std::string, std::string>>)
{
    using Map = std::map<std::string, std::string>;
    if (value.kind() != json::Value::Kind::object)
        return wrong_type<Map>(value, Secrecy::none, json::expected::map);
    Map out;
    for (const json::Member& member : value.as_object()) {
        auto text = decode_string(member.value, Secrecy::none, json::expected::string);
        if (!text)
            return std::unexpected(std::move(text.error()));
        out.insert_or_assign(member.key, std::move(*text));
    }
    return out;
}

Decoded<std::array<double, 4>> decode_value(const json::Value& value, std::type_identity<std::array<double, 4>>)
{
    return decode_four<double>(value, Secrecy::none, [](const json::Value& item) { return decode_f64(item, Secrecy::none); });
}

Decoded<std::array<std::int32_t, 4>> decode_value(
    const json::Value& value, std::type_identity<std::array<std::int32_t, 4>>)
{
    return decode_four<std::int32_t>(value, Secrecy::none, [](const json::Value& item) {
        return decode_integer<std::int32_t>(item, Secrecy::none, json::expected::i32);
    });
}

Decoded<Json> decode_value(const json::Value& value, std::type_identity<Json>)
{
    switch (value.kind()) {
    case json::Value::Kind::null:
        return Json();
    case json::Value::Kind::boolean:
        return Json(value.as_bool());
    case json::Value::Kind::u64:
        return Json(value.as_u64());
    case json::Value::Kind::i64:
        return Json(value.as_i64());
    case json::Value::Kind::f64:
        return Json(value.as_f64());
    case json::Value::Kind::string:
        return Json(value.as_string());
    case json::Value::Kind::array: {
        Json out = Json::array();
        for (const json::Value& item : value.as_array())
            out.push_back(*decode_value(item, std::type_identity<Json> {}));
        return out;
    }
    case json::Value::Kind::object: {
        Json out = Json::object();
        for (const json::Member& member : value.as_object())
            out[member.key] = *decode_value(member.value, std::type_identity<Json> {});
        return out;
    }
    }
    return Json();
}

Decoded<RecordFieldReader> RecordFieldReader::open(const json::Value& value, std::string_view record)
{
    if (value.kind() != json::Value::Kind::object && value.kind() != json::Value::Kind::array)
        return std::unexpected(wrong_kind(value, fmt::format("struct {}", record)));
    return RecordFieldReader(value);
}

const json::Value* RecordFieldReader::find(std::size_t index, std::string_view key) const
{
    if (m_value->kind() == json::Value::Kind::object)
        return m_value->find(key);
    const auto& items = m_value->as_array();
    return index < items.size() ? &items[index] : nullptr;
}

std::string RecordFieldReader::missing(std::string_view key)
{
    return fmt::format("missing field `{}`", key);
}

}

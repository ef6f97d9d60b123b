#include "image/adjust/adjust_params.h"

#include "json/errors.h"
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace orvane::image {

namespace {

    constexpr std::string_view record_name = "struct AdjustParams";

    std::expected<std::int32_t, std::string> read_i32(const json::Value& value)
    {
        switch (value.kind()) {
        case json::Value::Kind::u64:
            if (value.as_u64() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
                return std::unexpected(json::invalid_value(json::describe(value), json::expected::i32));
            return std::int32_t(value.as_u64());
        case json::Value::Kind::i64:
            if (value.as_i64() < std::numeric_limits<std::int32_t>::min()
                || value.as_i64() > std::numeric_limits<std::int32_t>::max())
                return std::unexpected(json::invalid_value(json::describe(value), json::expected::i32));
            return std::int32_t(value.as_i64());
        default:
            return std::unexpected(json::invalid_type(json::describe(value), json::expected::i32));
        }
    }

    std::expected<bool, std::string> read_flag(const json::Value& value)
    {
        if (value.kind() != json::Value::Kind::boolean)
            return std::unexpected(json::invalid_type(json::describe(value), json::expected::boolean));
        return value.as_bool();
    }

    std::expected<void, std::string> read_into(std::int32_t& out, const json::Value& value)
    {
        auto v = read_i32(value);
        if (!v)
            return std::unexpected(v.error());
        out = *v;
        return {};
    }

    std::expected<void, std::string> read_into(bool& out, const json::Value& value)
    {
        auto v = read_flag(value);
        if (!v)
            return std::unexpected(v.error());
        out = *v;
        return {};
    }

    using Setter = std::expected<void, std::string> (*)(AdjustParams&, const json::Value&);

    struct Field {
        std::string_view key;
        Setter set;
    };

    constexpr std::array fields = {
#define ORVANE_ADJUST_ROW(member, kind, fallback)                                                           \
    Field { #member, [](AdjustParams& p, const json::Value& v) { return read_into(p.member, v); } },
        ORVANE_ADJUST_PARAMS_FIELDS(ORVANE_ADJUST_ROW)
#undef ORVANE_ADJUST_ROW
    };

    const Field* field_for(std::string_view key)
    {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
        return it == fields.end() ? nullptr : &*it;
    }

}

bool AdjustParams::is_identity() const
{
    const bool tone = brightness == 0 && contrast == 0 && saturation == 0 && vibrance == 0 && temperature == 0
        && tint == 0 && shadows == 0 && highlights == 0;
    const bool autos = !invert && !auto_contrast && !auto_level && !auto_color;
    const bool hdr_part = exposure == 0 && (!hdr_enabled || (hdr == 0 && hdr_vibrance == 0));
    const bool rest = gamma == 0 && blacks == 0 && whites == 0 && hue == 0 && balance_cr == 0 && balance_mg == 0
        && balance_yb == 0 && dodge == 0 && burn == 0 && vivid == 0;
    const bool neighbourhood = clarity == 0 && sharpen == 0;
    return tone && autos && hdr_part && rest && neighbourhood;
}

std::expected<AdjustParams, std::string> adjust_params_from_value(const json::Value& value)
{
    if (!value.is_object())
        return std::unexpected(json::invalid_type(json::describe(value), record_name));
    AdjustParams params;
    for (const json::Member* member : value.sorted_members()) {
        const Field* field = field_for(member->key);
        if (!field)
            continue;
        if (auto set = field->set(params, member->value); !set)
            return std::unexpected(set.error());
    }
    return params;
}

std::expected<AdjustParams, std::string> adjust_params_from_text(std::string_view text)
{
    // The value model merges repeated keys, so they are found on the text:
    // the top-level keys are walked once before the value is parsed.
    json::Reader reader(text);
    if (reader.peek_after_whitespace() == '{') {
        reader.advance();
        std::array<bool, fields.size()> seen {};
        auto walked = reader.for_each_member([&](std::string_view key) -> json::Result<void> {
            if (const Field* field = field_for(key)) {
                const std::size_t index = std::size_t(field - fields.data());
                if (seen[index])
                    return std::unexpected(json::Error { json::duplicate_field(key) });
                seen[index] = true;
            }
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            return reader.skip_value();
        });
        if (!walked)
            return std::unexpected(walked.error().text);
    }
    auto parsed = json::parse(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    return adjust_params_from_value(*parsed);
}

std::string adjust_params_to_json(const AdjustParams& params)
{
    nlohmann::ordered_json out;
#define ORVANE_ADJUST_OUT(member, kind, fallback) out[#member] = params.member;
    ORVANE_ADJUST_PARAMS_FIELDS(ORVANE_ADJUST_OUT)
#undef ORVANE_ADJUST_OUT
    return out.dump();
}

}

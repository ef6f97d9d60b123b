#include "image/image_options.h"

#include "commands/arg_reader.h"
#include "json/errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace orvane::image {

namespace {

    enum class Need {
        none,
        optional,
        required,
    };

    template<class T> std::expected<void, std::string> read_into(T& out, const json::Value& value)
    {
        auto decoded = commands::decode_value(value, std::type_identity<T> {});
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out = std::move(*decoded);
        return {};
    }

    std::expected<void, std::string> read_into(AdjustParams& out, const json::Value& value)
    {
        auto decoded = adjust_params_from_value(value);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out = *decoded;
        return {};
    }

    std::expected<void, std::string> read_into(CropOpts& out, const json::Value& value)
    {
        auto decoded = crop_opts_from_value(value);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        out = *decoded;
        return {};
    }

    template<class Record> struct Field {
        std::string_view key;
        Need need;
        std::expected<void, std::string> (*set)(Record&, const json::Value&);
    };

    // Reads the fields of `fields` from an object in declaration order; a
    // wrong value fails at once, a missing required key after the others.
    template<class Record, std::size_t N>
    std::expected<Record, std::string> read_object(
        const json::Value& value, const std::array<Field<Record>, N>& fields, std::string_view record)
    {
        if (!value.is_object())
            return std::unexpected(json::invalid_type(json::describe(value), record));
        Record out;
        std::optional<std::string_view> missing;
        for (const auto& field : fields) {
            const json::Value* found = value.find(field.key);
            if (!found) {
                if (field.need == Need::required && !missing)
                    missing = field.key;
                continue;
            }
            if (auto set = field.set(out, *found); !set)
                return std::unexpected(std::move(set.error()));
        }
        if (missing)
            return std::unexpected(json::missing_field(*missing));
        return out;
    }

#define ORVANE_FIELD(Record, member, need)                                                                   \
    Field<Record> { #member, need, [](Record& r, const json::Value& v) { return read_into(r.member, v); } }

    constexpr std::array combine_fields = {
        ORVANE_FIELD(CombineOpts, direction, Need::required),
        ORVANE_FIELD(CombineOpts, size_match, Need::required),
        ORVANE_FIELD(CombineOpts, target, Need::optional),
        ORVANE_FIELD(CombineOpts, margin, Need::optional),
        ORVANE_FIELD(CombineOpts, spacing, Need::optional),
        ORVANE_FIELD(CombineOpts, overlap, Need::optional),
        ORVANE_FIELD(CombineOpts, overlap_top, Need::optional),
        ORVANE_FIELD(CombineOpts, roundness, Need::optional),
        ORVANE_FIELD(CombineOpts, bg, Need::optional),
        ORVANE_FIELD(CombineOpts, bg_opacity, Need::optional),
        ORVANE_FIELD(CombineOpts, tile_cols, Need::optional),
    };

    constexpr std::array crop_fields = {
        ORVANE_FIELD(CropOpts, enabled, Need::required),
        ORVANE_FIELD(CropOpts, left, Need::required),
        ORVANE_FIELD(CropOpts, top, Need::required),
        ORVANE_FIELD(CropOpts, right, Need::required),
        ORVANE_FIELD(CropOpts, bottom, Need::required),
    };

    constexpr std::array batch_fields = {
        ORVANE_FIELD(BatchOpts, resize_enabled, Need::required),
        ORVANE_FIELD(BatchOpts, resize_mode, Need::required),
        ORVANE_FIELD(BatchOpts, long_edge, Need::required),
        ORVANE_FIELD(BatchOpts, percent, Need::required),
        ORVANE_FIELD(BatchOpts, width, Need::required),
        ORVANE_FIELD(BatchOpts, height, Need::required),
        ORVANE_FIELD(BatchOpts, keep_aspect, Need::required),
        ORVANE_FIELD(BatchOpts, rotate, Need::required),
        ORVANE_FIELD(BatchOpts, rotate_bg, Need::optional),
        ORVANE_FIELD(BatchOpts, format, Need::required),
        ORVANE_FIELD(BatchOpts, jpeg_quality, Need::required),
        ORVANE_FIELD(BatchOpts, dest_dir, Need::required),
        ORVANE_FIELD(BatchOpts, adjust, Need::optional),
        ORVANE_FIELD(BatchOpts, crop, Need::optional),
    };

#undef ORVANE_FIELD

    constexpr std::string_view combine_record = "struct CombineOpts";

    template<class T> const T& plain(const T& value) { return value; }
    nlohmann::ordered_json plain(const AdjustParams& value)
    {
        return nlohmann::ordered_json::parse(adjust_params_to_json(value));
    }
    nlohmann::ordered_json plain(const CropOpts& value) { return nlohmann::ordered_json::parse(crop_opts_to_json(value)); }

}

AdjustParams no_adjustment()
{
    AdjustParams params;
    params.shadows_range = 0;
    params.highlights_range = 0;
    return params;
}

std::expected<CombineOpts, std::string> combine_opts_from_value(const json::Value& value)
{
    if (!value.is_array())
        return read_object(value, combine_fields, combine_record);
    // The array form: fields by position, the first two required.
    const auto& items = value.as_array();
    if (items.size() < 2)
        return std::unexpected(
            json::invalid_length(items.size(), fmt::format("{} with {} elements", combine_record, combine_fields.size())));
    if (items.size() > combine_fields.size())
        return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
    CombineOpts out;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (auto set = combine_fields[i].set(out, items[i]); !set)
            return std::unexpected(std::move(set.error()));
    return out;
}

std::expected<BatchOpts, std::string> batch_opts_from_value(const json::Value& value)
{
    return read_object(value, batch_fields, "struct BatchOpts");
}

std::expected<CropOpts, std::string> crop_opts_from_value(const json::Value& value)
{
    return read_object(value, crop_fields, "struct CropOpts");
}

std::string combine_opts_to_json(const CombineOpts& opts)
{
    nlohmann::ordered_json out;
#define ORVANE_OUT(member, type, fallback) out[#member] = plain(opts.member);
    ORVANE_COMBINE_OPTS_FIELDS(ORVANE_OUT)
    return out.dump();
}

std::string crop_opts_to_json(const CropOpts& opts)
{
    nlohmann::ordered_json out;
    ORVANE_CROP_OPTS_FIELDS(ORVANE_OUT)
    return out.dump();
}

std::string batch_opts_to_json(const BatchOpts& opts)
{
    nlohmann::ordered_json out;
    ORVANE_BATCH_OPTS_FIELDS(ORVANE_OUT)
#undef ORVANE_OUT
    return out.dump();
}

}

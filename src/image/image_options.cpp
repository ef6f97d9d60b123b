#include "image/image_options.h"

#include "commands/arg_reader.h"
#include "json/errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orvane::image {

namespace {

    enum class Need {
        none,
        optional,
        required,
    };

    // A member's value as the pages send it; the nested records by their own readers.
    template<class T> std::expected<T, std::string> decode_member(const json::Value& value)
    {
        if constexpr (std::is_same_v<T, AdjustParams>)
            return adjust_params_from_value(value);
        else if constexpr (std::is_same_v<T, CropOpts>)
            return crop_opts_from_value(value);
        else
            return commands::decode_value(value, std::type_identity<T> {});
    }

    template<class T> nlohmann::ordered_json encode_member(const T& value)
    {
        if constexpr (std::is_same_v<T, AdjustParams>)
            return nlohmann::ordered_json::parse(adjust_params_to_json(value));
        else if constexpr (std::is_same_v<T, CropOpts>)
            return nlohmann::ordered_json::parse(crop_opts_to_json(value));
        else
            return value;
    }

    template<class Record> struct Field {
        std::string_view key;
        Need need;
        std::expected<void, std::string> (*read)(Record&, const json::Value&);
        nlohmann::ordered_json (*write)(const Record&);
    };

    // One row per member of the header's field list, for the `Record` in scope.
#define ORVANE_FIELD(member, type, fallback, need)                                                           \
    Field<Record> {                                                                                          \
        #member,                                                                                             \
        Need::need,                                                                                          \
        [](Record& record, const json::Value& value) -> std::expected<void, std::string> {                   \
            auto decoded = decode_member<decltype(Record::member)>(value);                                   \
            if (!decoded)                                                                                    \
                return std::unexpected(std::move(decoded.error()));                                          \
            record.member = std::move(*decoded);                                                             \
            return {};                                                                                       \
        },                                                                                                   \
        [](const Record& record) { return encode_member(record.member); },                                   \
    },

    template<class Record> struct Layout;

    template<> struct Layout<CombineOpts> {
        using Record = CombineOpts;
        static constexpr std::string_view name = "struct CombineOpts";
        static constexpr std::array fields = { ORVANE_COMBINE_OPTS_FIELDS(ORVANE_FIELD) };
    };

    template<> struct Layout<CropOpts> {
        using Record = CropOpts;
        static constexpr std::string_view name = "struct CropOpts";
        static constexpr std::array fields = { ORVANE_CROP_OPTS_FIELDS(ORVANE_FIELD) };
    };

    template<> struct Layout<BatchOpts> {
        using Record = BatchOpts;
        static constexpr std::string_view name = "struct BatchOpts";
        static constexpr std::array fields = { ORVANE_BATCH_OPTS_FIELDS(ORVANE_FIELD) };
    };

#undef ORVANE_FIELD

    // Reads an object's fields in declaration order: a wrong value fails at
    // once, the first missing required key only after the others were read.
    template<class Record> std::expected<Record, std::string> read_object(const json::Value& value)
    {
        if (!value.is_object())
            return std::unexpected(json::invalid_type(json::describe(value), Layout<Record>::name));
        Record out;
        std::optional<std::string_view> missing;
        for (const auto& field : Layout<Record>::fields) {
            const json::Value* found = value.find(field.key);
            if (!found) {
                if (field.need == Need::required && !missing)
                    missing = field.key;
                continue;
            }
            if (auto set = field.read(out, *found); !set)
                return std::unexpected(std::move(set.error()));
        }
        if (missing)
            return std::unexpected(json::missing_field(*missing));
        return out;
    }

    template<class Record> std::string write_object(const Record& record)
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto& field : Layout<Record>::fields)
            out[std::string(field.key)] = field.write(record);
        return out.dump();
    }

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
        return read_object<CombineOpts>(value);
    // The array form: fields by position, the first two required.
    constexpr auto& fields = Layout<CombineOpts>::fields;
    const auto& items = value.as_array();
    if (items.size() < 2)
        return std::unexpected(json::invalid_length(
            items.size(), fmt::format("{} with {} elements", Layout<CombineOpts>::name, fields.size())));
    if (items.size() > fields.size())
        return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
    CombineOpts out;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (auto set = fields[i].read(out, items[i]); !set)
            return std::unexpected(std::move(set.error()));
    return out;
}

std::expected<BatchOpts, std::string> batch_opts_from_value(const json::Value& value)
{
    return read_object<BatchOpts>(value);
}

std::expected<CropOpts, std::string> crop_opts_from_value(const json::Value& value)
{
    return read_object<CropOpts>(value);
}

std::string combine_opts_to_json(const CombineOpts& opts) { return write_object(opts); }
std::string crop_opts_to_json(const CropOpts& opts) { return write_object(opts); }
std::string batch_opts_to_json(const BatchOpts& opts) { return write_object(opts); }

}

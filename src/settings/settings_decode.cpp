#include "settings/settings_decode.h"

#include "settings/field_decode.h"
#include "json/errors.h"

namespace orvane::settings {

namespace {

    using Slots = decode::Slots<AppSettings>;

    // The record default for every missing key, but false for the one-time
    // fix-up flags, so a file written before a flag existed gets its fix-up.
    AppSettings assemble(Slots& slots)
    {
        AppSettings record = app_settings_default();
        decode::fill_record(record, slots, [](const auto& field, auto& value) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, bool>) {
                if (field.rule == DecodeRule::missing_is_false)
                    value = false;
            }
        });
        return record;
    }

}

std::optional<std::size_t> appsettings_field_index(std::string_view key)
{
    return decode::field_lookup<AppSettings>(key);
}

std::expected<AppSettings, std::string> appsettings_deserialize_text(std::string_view text)
{
    json::Reader reader(text);
    auto record = decode::read_record_text<AppSettings>(reader, decode::expected_settings, assemble);
    if (!record)
        return std::unexpected(std::move(record.error().text));
    if (auto end = reader.end_of_text(); !end)
        return std::unexpected(std::move(end.error().text));
    return std::move(*record);
}

std::expected<AppSettings, std::string> appsettings_deserialize_value(const json::Value& value)
{
    Slots slots;
    if (value.is_object()) {
        if (auto read = decode::visit_map_value<AppSettings>(value, slots); !read)
            return std::unexpected(std::move(read.error()));
        return assemble(slots);
    }
    if (value.is_array()) {
        if (auto read = decode::visit_seq_value<AppSettings>(value, slots); !read)
            return std::unexpected(std::move(read.error()));
        return assemble(slots);
    }
    return std::unexpected(json::invalid_type(json::describe(value), decode::expected_settings));
}

}
